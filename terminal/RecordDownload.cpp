#include "terminal/RecordDownload.h"
#include "terminal/CommLog.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/RecordRepair.h"
#include "terminal/RecordStore.h"
#include "terminal/formats/AttRecord.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/Clock.h"
#include "platform/LangFormat.h"

namespace {

QByteArray ClearRecordsData(quint8 mode, quint32 count)
{
    QByteArray data(4, '\0');
    data[0] = char(mode);
    WriteBigEndian(reinterpret_cast<quint8*>(data.data()) + 1, count & 0xFFFFFF, 3);
    return data;
}

// Before a terminal deletes or un-marks records, what was stored must be on disk.
bool StoredRecordsDurable(WindowLink& form, const QString& name)
{
    QString error;
    if (DM->MakeDurable(&error)) return true;
    LogLine(form, name, error);
    return false;
}

// A record whose old-format time names no date is left on the terminal: one line for
// each in the day's log, with its user id and its bytes, so that it can be recovered by hand.
void LogUnreadableRecords(WindowLink& form, const TStoreResult& result)
{
    for (const QByteArray& bytes : result.UnreadableRecords) {
        const TAttRecord record = DecodeAttRecord(reinterpret_cast<const quint8*>(bytes.constData()));
        const QString text = FormatLangText(
            MessageText("MsgUnreadableRecord", QStringLiteral("记录时间无法读取，记录留在考勤机上：用户 %s，数据 %s")),
            {QString::number(record.UserId), QString::fromLatin1(bytes.toHex(' ').toUpper())});
        WriteCommLog(currentClock().now().time().toString("HH:mm:ss") + QLatin1Char(' ') + text + "\r\n");
    }
    ReportCommLogFailure(form);
}

// The memo's one line for the unreadable records of a download.
void LogUnreadableCount(WindowLink& form, const QString& name, int unreadable)
{
    if (unreadable == 0) return;
    LogLine(form, name,
            FormatLangText(MessageText("MsgUnreadableRecords",
                                       QStringLiteral("%d 条记录的时间无法读取，已留在考勤机上（见当天的日志）")),
                           {QString::number(unreadable)}));
}

enum class TDownload { All, New };

// The records an accepted 0x40 reply holds, as bytes.
QByteArray ReplyRecords(const TReplyFrame& reply)
{
    return QByteArray(reinterpret_cast<const char*>(reply.Data()) + 1, ReplyRecordCount(reply) * AttRecordSize);
}

bool Download(WindowLink& form, const QString& name, qint64 deviceId, TDownload kind)
{
    const bool all = kind == TDownload::All;
    // ReadAllRecords always logs (it also runs during monitoring for unrepaired terminals).
    const bool logs = all || !form.MonitoringOn();

    TRecordCounts before;
    if (!GetRecordCounts(form, name, before, deviceId)) return false;
    const int total = all ? before.AllRecords : before.NewRecords;
    if (total == 0) {
        if (all && !CurMachine.RepairDone) RestoreRepairedRecords(form, false);
        if (all)
            LogMessage(form, name, "Msg48", QStringLiteral("没有记录"));
        else if (logs)
            LogMessage(form, name, "Msg47", QStringLiteral("没有新记录"));
        return true;
    }

    form.SetProgressPosition(0);
    form.SetProgressMax(total);
    int received = 0;      // records that came back, bounded by each reply's length
    int stored = 0;        // of them, inserted now or found stored already
    int unreadable = 0;    // of them, with an old-format time that names no date
    bool allStored = true; // every record received is stored, but the unreadable ones
    QByteArray previousRecords;
    bool shortRead = false; // the terminal stopped sending before its count
    {
        TRecordStore store(form);
        // The next batch's request goes out as soon as the reply in hand is checked:
        // the terminal works on it while the reply is stored.
        TBatchReader reader(form, CmdReadRecords, deviceId);
        const int batches = (total + RecordBatchSize - 1) / RecordBatchSize;
        auto batchCount = [&](int i) { return std::min(RecordBatchSize, total - RecordBatchSize * i); };
        auto send = [&](int i) {
            const quint8 control = i > 0 ? BatchNext : all ? BatchFirst : BatchFirstNew;
            return reader.Send(control, quint8(batchCount(i)));
        };
        if (!send(0)) return false;
        TReplyFrame reply;
        for (int i = 0; i < batches; ++i) {
            const int count = batchCount(i);
            const TBatchResult batch = reader.Receive(reply);
            // A terminal that answers a batch with the one before it (or, asked for fewer,
            // with its first records) has lost its place: settling after it would mark
            // records read that never came.
            const QByteArray records = batch == TBatchResult::Ok ? ReplyRecords(reply) : QByteArray();
            const bool repeated = !records.isEmpty() && previousRecords.startsWith(records);
            if (batch != TBatchResult::Ok || repeated) {
                if (logs) LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
                return false;
            }
            // An empty batch under the count: the terminal announced more than it holds.
            // What came is kept (committed below); nothing is settled on the terminal.
            if (records.isEmpty()) {
                shortRead = true;
                break;
            }
            previousRecords = records;
            // Busy clear: this batch is still stored, then the download ends.
            const bool last = i + 1 == batches;
            const bool stopped = !last && !send(i + 1);
            if (last) reader.TraceReply();
            const TStoreResult batchResult = store.Store(reply, count);
            if (batchResult.Failed) {
                // The terminal keeps every record: the next download asks for them again.
                LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
                LogLine(form, name, batchResult.Error);
                return false;
            }
            LogUnreadableRecords(form, batchResult);
            received += batchResult.Received;
            stored += batchResult.Inserted + batchResult.Duplicates;
            unreadable += batchResult.Unreadable;
            allStored = allStored && batchResult.AllReadableStored();
            form.SetProgressPosition(form.ProgressPosition() + count);
            if (stopped) return false;
        }
        QString error;
        if (!store.Commit(&error)) {
            LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
            LogLine(form, name, error);
            return false;
        }
    }
    if (logs)
        LogLine(form, name, FormatLangText(MessageText("Msg16", QStringLiteral("读取考勤记录完成，记录总数：%d ，读取成功：%d ")),
                                           {QString::number(total), QString::number(stored)}));
    LogUnreadableCount(form, name, unreadable);
    if (shortRead) {
        LogShortRead(form, name);
        return false;
    }

    // Only a download that holds every record of the total settles anything: the
    // repair samples it, and the terminal deletes or un-marks what it counted. A record
    // with an unreadable time does not hold the rest back, but it must stay on the
    // terminal: the records are then only marked read, never deleted.
    const bool complete = allStored && received == total;
    if (!complete) return true;
    // A repair that could not finish leaves the terminal as it is (it said why).
    if (all && !CurMachine.RepairDone && !RestoreRepairedRecords(form, true)) return true;

    if (SysParam.AutoDelRec && unreadable == 0 && (all || !form.MonitoringOn())) {
        TRecordCounts after;
        if (!GetRecordCounts(form, name, after, deviceId)) return true;
        if (!StoredRecordsDurable(form, name)) return true;
        // Both counters unchanged: no record was taken (or overwrote an old one) meanwhile.
        if (after.AllRecords == before.AllRecords && after.NewRecords == before.NewRecords)
            ClearAllRecords(form, name, deviceId);
        else if (!all || before.NewRecords > 0)
            ClearRecordFlags(form, name, before.NewRecords, deviceId);
        return true;
    }
    const int marks = all ? before.NewRecords : total;
    if (marks > 0 && StoredRecordsDurable(form, name)) ClearRecordFlags(form, name, marks, deviceId);
    return true;
}

}

bool GetRecordCounts(WindowLink& form, const QString& name, TRecordCounts& counts, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetRecordCounts, {}, deviceId, reply)) {
        if (!form.MonitoringOn())
            LogMessage(form, name, "Msg119", QStringLiteral("读取考勤机上的记录数信息失败"));
        return false;
    }
    // The counters are read whatever length the reply announces (bytes past it are 0).
    const quint8* d = reply.Data();
    counts.Staff = qint32(ReadBigEndian(d, 3));
    counts.Fingerprints = qint32(ReadBigEndian(d + 3, 3));
    counts.Passwords = qint32(ReadBigEndian(d + 6, 3));
    counts.Cards = qint32(ReadBigEndian(d + 9, 3));
    counts.AllRecords = qint32(ReadBigEndian(d + 12, 3));
    counts.NewRecords = qint32(ReadBigEndian(d + 15, 3));
    return true;
}

bool ReadAllRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    return Download(form, name, deviceId, TDownload::All);
}

bool ReadNewRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    return Download(form, name, deviceId, TDownload::New);
}

bool ClearRecordFlags(WindowLink& form, const QString& /*name*/, int count, qint64 deviceId)
{
    TReplyFrame reply;
    const QByteArray data = count > 0 ? ClearRecordsData(2, quint32(count)) : ClearRecordsData(1, 0);
    return RunCommand(form, CmdClearRecords, data, deviceId, reply);
}

bool ClearAllRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdClearRecords, ClearRecordsData(0, 0), deviceId, reply)) {
        LogMessage(form, name, "Msg117", QStringLiteral("清除考勤记录失败"));
        return false;
    }
    if (!form.MonitoringOn()) LogMessage(form, name, "Msg116", QStringLiteral("清除考勤记录成功"));
    return true;
}

bool ReadNewRecordsBatch(WindowLink& form, const QString& name, qint64 deviceId)
{
    const bool logs = !form.MonitoringOn();
    Rs485Pause();
    TRecordCounts counts;
    if (!GetRecordCounts(form, name, counts, deviceId)) return false;
    if (counts.NewRecords == 0) {
        if (logs) LogMessage(form, name, "Msg47", QStringLiteral("没有新记录"));
        return true;
    }
    TReplyFrame reply;
    const QByteArray data = QByteArray().append(char(BatchFirstNew)).append(char(RecordBatchSize));
    if (!RunCommand(form, CmdReadRecords, data, deviceId, reply)) {
        if (logs) LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        return false;
    }
    const int n = ReplyRecordCount(reply);
    const TStoreResult stored = StoreRecords(form, reply, n);
    if (stored.Failed) {
        LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        LogLine(form, name, stored.Error);
        return false;
    }
    LogUnreadableRecords(form, stored);
    LogUnreadableCount(form, name, stored.Unreadable);
    // An empty reply un-marks nothing: mode 1 would clear every new-mark unread.
    if (n == 0 || !stored.AllReadableStored()) return true;
    if (!StoredRecordsDurable(form, name)) return false;
    return ClearRecordFlags(form, name, n, deviceId);
}

bool DownloadNewRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    if (ModelHasFeature(CurMachine.Model, mfNewTimeFormat)) {
        CurMachine.RepairDone = true;
        return ReadNewRecords(form, name, deviceId);
    }
    // A database that refused the repair's move: better no download than a half repair.
    if (!MoveRecordsForRepair(form)) return false;
    return CurMachine.RepairDone ? ReadNewRecords(form, name, deviceId) : ReadAllRecords(form, name, deviceId);
}

bool DownloadAllRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    if (ModelHasFeature(CurMachine.Model, mfNewTimeFormat))
        CurMachine.RepairDone = true;
    else if (!MoveRecordsForRepair(form))
        return false;
    return ReadAllRecords(form, name, deviceId);
}
