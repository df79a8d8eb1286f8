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

// How the read loop ended.
enum class TReadEnd {
    Complete,       // every batch came whole and was stored
    Short,          // the terminal sent fewer records than it announced
    TooMany,        // the terminal sent more records than it announced
    Repeated,       // a batch brought nothing new: the terminal went back
    CameTwice,      // records came more than once: each stored once, the rest read
    LinkFailed,     // a batch got no acceptable reply
    StoreFailed,    // the database refused a batch (or a commit)
    Stopped,        // Busy was cleared
};

// What the read loop brought; its batches are committed (what came is kept) unless
// the database failed.
struct TRead {
    TReadEnd end = TReadEnd::Complete;
    int received = 0;        // records that came back, bounded by each reply's length
    int repeats = 0;         // of them, records that came before in the read
    int stored = 0;          // of the others, inserted now or found stored already
    int unreadable = 0;      // of them, with an old-format time that names no date
    bool allStored = true;   // every record received is stored, but the unreadable ones
    int placed = 0;          // records from the start that came each once, at their place
    QString error;           // the database's message when it failed
    int takenBack = 0;       // rows of earlier batches that the database's failure took back
};

// The read loop: the batches of the total, each stored as it comes while the terminal
// works on the next request. It ends at the first batch that is refused, empty or holds
// nothing new (TReadGuard), or when Busy is cleared; a batch shorter than asked is kept
// and the read goes on, and a record that came before in the read is not stored again.
// It never asks for more batches than the total needs, so repeats cannot make it longer.
// Commits what it stored before it returns.
TRead ReadBatches(WindowLink& form, qint64 deviceId, bool all, int total)
{
    TRead read;
    form.SetProgressPosition(0);
    form.SetProgressMax(total);
    TRecordStore store(form);
    // Every record must come once, or nothing may be settled; a repeat is read on (a
    // terminal may truly hold a record twice), the batches asked for bound them. The
    // guard also bounds the trace to the first and the last frames of the read and a
    // count of those between (declared before the reader, so that the reader's held
    // lines reach the file first).
    TReadGuard guard(AttRecordSize, TRepeatRule::StoredOnce, total);
    // The next batch's request goes out as soon as the reply in hand is checked: the
    // terminal works on it while the reply is stored.
    TBatchReader reader(form, CmdReadRecords, deviceId);
    const int batches = (total + RecordBatchSize - 1) / RecordBatchSize;
    auto batchCount = [&](int i) { return std::min(RecordBatchSize, total - RecordBatchSize * i); };
    auto send = [&](int i) {
        const quint8 control = i > 0 ? BatchNext : all ? BatchFirst : BatchFirstNew;
        return reader.Send(control, quint8(batchCount(i)));
    };
    if (!send(0)) {
        read.end = TReadEnd::Stopped;
        return read;
    }
    TReplyFrame reply;
    for (int i = 0; i < batches; ++i) {
        const int count = batchCount(i);
        if (reader.Receive(reply) != TBatchResult::Ok) {
            read.end = TReadEnd::LinkFailed;
            break;
        }
        const TBatchCheck check = guard.Check(reply.DataBytes(), ReplyRecordCount(reply), count);
        read.placed = guard.Placed();
        // An empty batch under the count: the terminal announced more than it holds.
        if (check == TBatchCheck::Empty) {
            read.end = TReadEnd::Short;
            break;
        }
        if (check == TBatchCheck::GoesBack) {
            read.end = TReadEnd::Repeated;
            break;
        }
        // Busy clear: this batch is still stored, then the read ends.
        const bool last = i + 1 == batches;
        const bool stopped = !last && !send(i + 1);
        if (last) reader.TraceReply();
        const TStoreResult batch = store.Store(reply, count, guard.Repeats());
        if (batch.Failed) {
            // The terminal keeps every record: the next download asks for them again.
            read.end = TReadEnd::StoreFailed;
            read.error = batch.Error;
            read.takenBack = batch.TakenBack;
            return read;
        }
        LogUnreadableRecords(form, batch);
        read.received += batch.Received;
        read.repeats += batch.Repeats;
        read.stored += batch.Inserted + batch.Duplicates;
        read.unreadable += batch.Unreadable;
        read.allStored = read.allStored && batch.AllReadableStored();
        form.SetProgressPosition(form.ProgressPosition() + count);
        if (stopped) {
            read.end = TReadEnd::Stopped;
            break;
        }
    }
    // Records that came twice, more or fewer than announced, whatever the batch sizes
    // were: nothing may be settled.
    if (read.end == TReadEnd::Complete) {
        if (read.repeats > 0)
            read.end = TReadEnd::CameTwice;
        else if (read.received > total)
            read.end = TReadEnd::TooMany;
        else if (read.received < total)
            read.end = TReadEnd::Short;
    }
    const int uncommitted = store.Uncommitted();
    if (!store.Commit(&read.error)) {
        read.end = TReadEnd::StoreFailed;
        read.takenBack = uncommitted;
    }
    return read;
}

// The memo line of a read of new records that met a repeat: how many came twice (when
// they were stored), and how many are marked read, the rest being read again.
void LogMarkedBeforeRepeat(WindowLink& form, const QString& name, bool cameTwice, int repeats, int marked)
{
    if (cameTwice)
        LogLine(form, name,
                FormatLangText(MessageText("MsgNewRecordsCameTwice",
                                           QStringLiteral("终端重复发送的记录：%d 条，每条只保存了一次；第一条重复记录之前的 %d "
                                                          "条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取")),
                               {QString::number(repeats), QString::number(marked)}));
    else
        LogLine(form, name,
                FormatLangText(MessageText("MsgMarkedBeforeRepeat",
                                           QStringLiteral("第一条重复记录之前的 %d 条记录已标记为已读，其余记录仍为新记录，"
                                                          "下次读取时再次读取")),
                               {QString::number(marked)}));
}

// The memo's lines for how the read ended; true when every announced record came. A
// read that is not whole says so, with its counts and its reason; while monitoring runs
// only the reasons of a terminal that lies are written.
bool ReportRead(WindowLink& form, const QString& name, bool logs, bool all, int total, const TRead& read)
{
    // The read's two counts, in a line that calls the read complete only when it was.
    auto counts = [&](bool complete, int stored) {
        LogLine(form, name,
                FormatLangText(complete ? MessageText("Msg16", QStringLiteral("读取考勤记录完成，记录总数：%d ，读取成功：%d "))
                                        : MessageText("MsgReadIncomplete",
                                                      QStringLiteral("读取考勤记录未完成，记录总数：%d ，读取成功：%d")),
                               {QString::number(total), QString::number(stored)}));
    };
    auto failed = [&](int stored) {
        LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        counts(false, stored);
    };
    switch (read.end) {
    case TReadEnd::Complete:
        if (logs) counts(true, read.stored);
        LogUnreadableCount(form, name, read.unreadable);
        return true;
    case TReadEnd::Stopped:
        // What the stopped read stored stays; the memo says how much it was.
        if (logs) counts(false, read.stored);
        return false;
    case TReadEnd::LinkFailed:
        // Its failure line is the reason: the terminal's reply did not come or was refused.
        if (logs) LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        return false;
    case TReadEnd::StoreFailed:
        failed(std::max(0, read.stored - read.takenBack));
        LogLine(form, name, read.error);
        if (read.takenBack > 0)
            LogLine(form, name,
                    FormatLangText(MessageText("MsgRecordsTakenBack",
                                               QStringLiteral("数据库撤销了本次读取中尚未提交的 %d 条记录，它们仍留在考勤机上")),
                                   {QString::number(read.takenBack)}));
        return false;
    case TReadEnd::Short:
    case TReadEnd::TooMany:
    case TReadEnd::Repeated:
    case TReadEnd::CameTwice:
        break;
    }
    if (logs) failed(read.stored);
    LogUnreadableCount(form, name, read.unreadable);
    switch (read.end) {
    case TReadEnd::Short: LogReadReason(form, name, TReadReason::Short); break;
    case TReadEnd::TooMany: LogReadReason(form, name, TReadReason::TooMany); break;
    case TReadEnd::Repeated:
        LogReadReason(form, name, TReadReason::Repeated);
        if (!all) LogMarkedBeforeRepeat(form, name, false, 0, read.placed);
        break;
    case TReadEnd::CameTwice:
        if (!all) {
            LogMarkedBeforeRepeat(form, name, true, read.repeats, read.placed);
            break;
        }
        // A terminal that holds a record twice is told apart from one that lies only by
        // hand: the site clears it once the database holds its records.
        LogLine(form, name,
                FormatLangText(MessageText("MsgRecordsCameTwice",
                                           QStringLiteral("终端重复发送的记录：%d 条，每条只保存了一次；考勤机上的记录均未标记或删除。"
                                                          "如果考勤机确实存有重复的记录，请在数据库保存了全部记录后手工清除考勤机上的记录")),
                               {QString::number(read.repeats)}));
        break;
    default: break;
    }
    return false;
}

// The settle step, after a read that brought every record of the total: the repair
// samples it, and the terminal deletes or un-marks what it counted. A record with an
// unreadable time does not hold the rest back, but it must stay on the terminal: the
// records are then only marked read, never deleted. Its results do not change the
// download's.
void Settle(WindowLink& form, const QString& name, qint64 deviceId, bool all, const TRecordCounts& before, int total,
            int unreadable)
{
    // A repair that could not finish leaves the terminal as it is (it said why).
    if (all && !CurMachine.RepairDone && !RestoreRepairedRecords(form, true)) return;

    if (SysParam.AutoDelRec && unreadable == 0 && (all || !form.MonitoringOn())) {
        TRecordCounts after;
        if (!GetRecordCounts(form, name, after, deviceId)) return;
        if (!StoredRecordsDurable(form, name)) return;
        // Both counters unchanged: no record was taken (or overwrote an old one) meanwhile.
        if (after.AllRecords == before.AllRecords && after.NewRecords == before.NewRecords)
            ClearAllRecords(form, name, deviceId);
        else if (!all || before.NewRecords > 0)
            ClearRecordFlags(form, name, before.NewRecords, deviceId);
        return;
    }
    const int marks = all ? before.NewRecords : total;
    if (marks > 0 && StoredRecordsDurable(form, name)) ClearRecordFlags(form, name, marks, deviceId);
}

// The download: the counters, the read loop, its report, and the settle step when
// every announced record arrived once, at its own place, and is stored. A read of new
// records that met a repeat marks read the records before the first one, so that the
// next read goes on from there: a terminal that truly holds a record twice is then read
// whole by the next download. A read of all records marks by counter, never by place,
// and settles nothing after a repeat.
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

    const TRead read = ReadBatches(form, deviceId, all, total);
    if (ReportRead(form, name, logs, all, total, read)) {
        if (read.allStored) Settle(form, name, deviceId, all, before, total, read.unreadable);
        return true;
    }
    const bool repeatEnd = read.end == TReadEnd::CameTwice || read.end == TReadEnd::Repeated;
    if (!all && repeatEnd && read.allStored && read.placed > 0 && StoredRecordsDurable(form, name))
        ClearRecordFlags(form, name, read.placed, deviceId);
    return false;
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
    // A record twice in the batch is stored once; the records marked read are those
    // before it, each at the place it was asked for, so that none is marked that never came.
    TReadGuard guard(AttRecordSize, TRepeatRule::StoredOnce, n);
    guard.Check(reply.DataBytes(), n, RecordBatchSize);
    const TStoreResult stored = StoreRecords(form, reply, n, guard.Repeats());
    if (stored.Failed) {
        LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        LogLine(form, name, stored.Error);
        return false;
    }
    LogUnreadableRecords(form, stored);
    LogUnreadableCount(form, name, stored.Unreadable);
    if (stored.Repeats > 0) LogMarkedBeforeRepeat(form, name, true, stored.Repeats, guard.Placed());
    // An empty reply un-marks nothing: mode 1 would clear every new-mark unread.
    if (guard.Placed() == 0 || !stored.AllReadableStored()) return true;
    if (!StoredRecordsDurable(form, name)) return false;
    return ClearRecordFlags(form, name, guard.Placed(), deviceId);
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
