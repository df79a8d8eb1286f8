#include "terminal/OperationLog.h"
#include "terminal/CommandRoutine.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/DeviceClock.h"
#include "terminal/formats/DeviceLog.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include <algorithm>

std::vector<TUserCtrlLogRow> DeviceLogBlockRows(const std::vector<TDeviceLogEntry>& entries,
                                                const std::vector<bool>& repeats, qint64 deviceId,
                                                const QString& newestStored)
{
    std::vector<TUserCtrlLogRow> rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i < repeats.size() && repeats[i]) continue;
        const TDeviceLogEntry& e = entries[i];
        // Times compare as their text: "yyyy-MM-dd HH:mm:ss" sorts as time, to the second.
        const QString time = DeviceSecondsText(e.Seconds);
        if (time <= newestStored) continue;
        rows.push_back({QString::number(deviceId), QString::number(e.UserId), time, Utf8ToAnsiText(e.Text)});
    }
    return rows;
}

namespace {
bool Download(WindowLink& form, const QString& name, qint64 deviceId)
{
    const QString failText = MessageText("Msg189", QStringLiteral("下载日志失败"));
    auto fail = [&](const QString& detail = {}, const QString& line = {}) {
        LogLine(form, name, line.isEmpty() ? failText : line);
        if (!detail.isEmpty()) LogLine(form, name, detail);
        form.SetStatusText(failText);
        return false;
    };
    form.SetProgressPosition(0);
    form.SetProgressMax(100);
    // The newest entry stored before this download; it does not move while blocks are stored.
    QString newest, error;
    if (!NewestUserCtrlLogTime(*DM, QString::number(deviceId), &newest, &error)) return fail(error);

    int received = 0;
    int stored = 0;          // rows this download added
    int alreadyStored = 0;   // entries as old as the newest stored one, or older: the table holds them
    // A log announces no count, and a terminal may hold an entry twice: a repeated entry
    // is stored once and the read goes on. It ends at a short block, at a block with
    // nothing new (the terminal went back: that block's place in the log is in doubt,
    // and a later entry stored would raise the newest stored time over entries that
    // never came, so it is not stored), or at its bound.
    TReadGuard guard(DeviceLogEntrySize, TRepeatRule::StoredOnce, ReadBounds.DeviceLog);
    // A log announces no count: every entry that came, what this download added to the
    // table and what the table held already.
    auto countsText = [&] {
        return FormatLangText(
            MessageText("MsgLogNotWhole", QStringLiteral("日志读取不完整，收到：%d ，本次保存：%d ，数据库中原有：%d")),
            {QString::number(received), QString::number(stored), QString::number(alreadyStored)});
    };
    // Entries that came twice in the blocks received are stored once: their line makes
    // the counts add up. (A block that goes back is not received: it ends the read.)
    int repeated = 0;
    auto tellRepeats = [&] {
        if (repeated > 0)
            LogLine(form, name,
                    FormatLangText(MessageText("MsgLogEntriesCameTwice",
                                               QStringLiteral("其中 %d 条日志终端重复发送，每条只保存了一次")),
                                   {QString::number(repeated)}));
    };
    auto notWhole = [&](TReadReason reason) {
        LogReadNotWhole(form, name, "Msg189", failText, countsText(), reason);
        tellRepeats();
        form.SetStatusText(failText);
        return false;
    };
    for (int batch = 0;; ++batch) {
        TReplyFrame reply;
        const quint8 control = batch == 0 ? BatchFirst : BatchNext;
        switch (ReadBatch(form, CmdReadDeviceLog, deviceId, control, DeviceLogBlockEntries, {}, reply)) {
        case TBatchResult::Stopped:
            // What the stopped download stored stays; the memo says how much it was.
            LogLine(form, name, FormatLangText(MessageText("MsgLogStopped", QStringLiteral("下载日志已停止，已保存：%d 条")),
                                               {QString::number(stored)}));
            tellRepeats();
            return false;
        case TBatchResult::Failed:
        case TBatchResult::Refused: {
            // Ended by the terminal after blocks came: what came and what of it was stored.
            const QString why = WithFailureReason(failText);
            if (received == 0) return fail({}, why);
            fail(countsText(), why);
            tellRepeats();
            return false;
        }
        case TBatchResult::Ok: break;
        }
        const std::vector<TDeviceLogEntry> block = DecodeDeviceLogBlock(reply.DataBytes());
        const int entries = int(block.size());
        if (guard.Check(reply.DataBytes(), entries) == TBatchCheck::GoesBack) return notWhole(TReadReason::RepeatedLog);
        const auto rows = DeviceLogBlockRows(block, guard.Repeats(), deviceId, newest);
        received += entries;
        repeated = guard.Repeated();
        if (!InsertUserCtrlLog(*DM, rows, &error)) {
            // The block came and none of it is stored: its failure line, the counts, and
            // the database's reason.
            LogLine(form, name, failText);
            LogLine(form, name, countsText());
            tellRepeats();
            LogLine(form, name, error);
            form.SetStatusText(failText);
            return false;
        }
        stored += int(rows.size());
        const int fresh = int(std::count(guard.Repeats().begin(), guard.Repeats().end(), false));
        alreadyStored += fresh - int(rows.size());
        if (form.ProgressPosition() >= 100) form.SetProgressPosition(0);
        form.SetProgressPosition(form.ProgressPosition() + 1);
        if (entries < DeviceLogBlockEntries) break;
        // A log announces no count: at its bound it has only outgrown every terminal.
        if (guard.AtBound()) return notWhole(TReadReason::Bound);
    }
    // Told whole only with the link proven in step: a block taken for another would have
    // left entries out.
    if (const TInStep step = ProveInStep(form, deviceId); step != TInStep::Proven) {
        if (LastExchangeGivenUp() != TGiveUp::None) {
            LogLine(form, name, FormatLangText(MessageText("MsgLogStopped", QStringLiteral("下载日志已停止，已保存：%d 条")),
                                               {QString::number(stored)}));
        } else {
            fail(countsText(), WithReason(failText, step == TInStep::Doubt ? SurplusReason() : LastFailureReason()));
        }
        tellRepeats();
        return false;
    }
    const QString done = FormatLangText(MessageText("Msg190", QStringLiteral("下载日志记录完成，记录总数：%d ，读取成功：%d ")),
                                        {QString::number(received), QString::number(guard.Distinct())});
    LogLine(form, name, done);
    tellRepeats();
    form.SetStatusText(done.trimmed());
    form.SetProgressPosition(100);
    return true;
}
}

bool DownloadDeviceLog(WindowLink& form, const QString& name, qint64 deviceId)
{
    form.SetBusy(true);
    const bool ok = Download(form, name, deviceId);
    form.SetBusy(false);
    return ok;
}
