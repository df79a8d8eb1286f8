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

// 0x4E in one of its modes; true when the terminal confirmed it.
bool SendClearRecords(WindowLink& form, quint8 mode, int count, qint64 deviceId)
{
    TReplyFrame reply;
    return RunCommand(form, CmdClearRecords, ClearRecordsData(mode, quint32(std::max(count, 0))), deviceId, reply);
}

// The line of a mark (0x4E mode 1 or 2) that the terminal refused or never answered: the
// records stay new and the next read asks for them again.
QString MarkFailedText()
{
    return MessageText("MsgMarkRecordsFailed",
                       QStringLiteral("将考勤记录标记为已读失败，这些记录仍为新记录，下次读取时再次读取"));
}

// The line of a mark whose answer the program's end did not wait for: the terminal may
// have done it, so nothing is said to have failed.
QString MarkNotAwaitedText()
{
    return MessageText("MsgMarkNotAwaited",
                       QStringLiteral("停止时未等待考勤机对标记已读的答复：考勤机可能已将这些记录标记为已读，"
                                      "未标记的记录下次读取时再次读取"));
}

// The line of a mark whose answer did not come (within the reply time-out, or whole):
// the terminal may have marked them (a large mark on a busy PC outlasts the wait), so it
// is told as a given-up wait is, with its reason, never as the terminal's failure.
QString MarkUnansweredText()
{
    return FormatLangText(MessageText("MsgMarkUnanswered",
                                      QStringLiteral("考勤机未确认标记已读（%s）：考勤机可能已将这些记录标记为已读，"
                                                     "未标记的记录下次读取时再次读取")),
                          {LastFailureReason()});
}

// The same for a deletion of every record (0x4E mode 0).
QString ClearUnansweredText()
{
    return FormatLangText(MessageText("MsgClearUnanswered",
                                      QStringLiteral("考勤机未确认清除考勤记录（%s）：考勤机上的记录可能已被删除")),
                          {LastFailureReason()});
}

// The same for a deletion of every record (0x4E mode 0).
QString ClearNotAwaitedText()
{
    return MessageText("MsgClearNotAwaited",
                       QStringLiteral("停止时未等待考勤机对清除考勤记录的答复：考勤机上的记录可能已被删除"));
}

// The line of a read that came whole and was stopped (the stop button, the program's
// end) before anything on the terminal was settled: nothing is missing, and the
// terminal's records are as they were.
QString StoppedBeforeSettleText(bool all)
{
    if (all)
        return MessageText("MsgReadStoppedBeforeSettle",
                           QStringLiteral("读取已在处理考勤机上的记录之前停止：考勤机上的记录未做任何处理"));
    return MessageText("MsgReadStoppedBeforeMark",
                       QStringLiteral("读取已在标记记录为已读之前停止：这些记录仍为新记录，下次读取时再次读取"));
}

// The stop button was pressed, or the program is ending: nothing more is asked of the
// terminal that would settle or read anything.
bool Stopping(const WindowLink& form) { return !form.Busy() || LinkGivenUp(); }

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

enum class TDownload { All, New };

// How the read loop ended.
enum class TReadEnd {
    Asked,          // every batch of the count was asked for and stored (the counts tell whether all came)
    Empty,          // an empty batch under the count: the terminal had no more to send
    Repeated,       // a batch brought nothing new: the terminal went back
    LinkFailed,     // a batch got no acceptable reply
    StoreFailed,    // the database refused a batch (or a commit)
    Stopped,        // Busy was cleared
};

// What the read loop brought; its batches are committed (what came is kept) unless
// the database failed.
struct TRead {
    TReadEnd end = TReadEnd::Asked;
    int received = 0;        // records that came back, bounded by each reply's length
    int repeats = 0;         // of them, records that came before in the read
    int inserted = 0;        // of them, the rows this read added (while they are not taken back)
    int alreadyStored = 0;   // of them, the rows the database held before this read
    int unreadable = 0;      // of them, with an old-format time that names no date
    bool allStored = true;   // every record received is stored, but the unreadable ones
    int placed = 0;          // records from the start that came each once, at their place
    QString error;           // the database's message when it failed
    QString linkFailure;     // the failure line of a batch the link gave up, with its reason
    int takenBack = 0;       // rows of earlier batches that the database's failure took back

    // Every announced record came, once each, and was stored (but those with an unreadable time).
    bool Whole(int total) const { return end == TReadEnd::Asked && received == total && repeats == 0; }
    // More records came than announced: the terminal's count cannot be trusted, nothing is settled.
    bool TooMany(int total) const { return received > total; }
    // Fewer records came than announced, although every batch of the count was asked for.
    bool Fewer(int total) const { return end == TReadEnd::Asked && received < total; }
    // A read of new records that met a repeat marks read the records before the first
    // one, each of which came once, at its place; one ended by an empty batch, or by a
    // terminal that sent more than it announced, marks nothing.
    bool MarksBeforeRepeat(int total) const
    {
        return !TooMany(total) && (end == TReadEnd::Repeated || (end == TReadEnd::Asked && repeats > 0));
    }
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
        if (const TBatchResult batch = reader.Receive(reply); batch != TBatchResult::Ok) {
            read.end = batch == TBatchResult::Stopped ? TReadEnd::Stopped : TReadEnd::LinkFailed;
            // Why, taken now: the steps after the read exchange again.
            read.linkFailure = WithFailureReason(MessageText("Msg15", QStringLiteral("读取考勤记录失败")));
            break;
        }
        const TBatchCheck check = guard.Check(reply.DataBytes(), ReplyRecordCount(reply), count);
        read.placed = guard.Placed();
        // An empty batch under the count: the terminal announced more than it holds. The
        // read is judged as a whole: once as many records came as were announced (a batch
        // brought more than it asked for), the empty batch only shows that the terminal
        // has no more, and tells nothing of fewer.
        if (check == TBatchCheck::Empty) {
            read.end = read.received >= total ? TReadEnd::Asked : TReadEnd::Empty;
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
            read.received += batch.Received;
            read.error = batch.Error;
            read.takenBack = batch.TakenBack;
            read.inserted = std::max(0, read.inserted - batch.TakenBack);
            // The next batch was asked for before this one was stored: its records came
            // as well, and the counts say so (none of them is stored).
            if (!stopped && !last && reader.Receive(reply) == TBatchResult::Ok) read.received += ReplyRecordCount(reply);
            return read;
        }
        LogUnreadableRecords(form, batch);
        read.received += batch.Received;
        read.repeats += batch.Repeats;
        read.inserted += batch.Inserted;
        read.alreadyStored += batch.Duplicates;
        read.unreadable += batch.Unreadable;
        read.allStored = read.allStored && batch.AllReadableStored();
        form.SetProgressPosition(form.ProgressPosition() + count);
        if (stopped) {
            read.end = TReadEnd::Stopped;
            break;
        }
    }
    const int uncommitted = store.Uncommitted();
    if (!store.Commit(&read.error)) {
        read.end = TReadEnd::StoreFailed;
        read.takenBack = uncommitted;
        read.inserted = std::max(0, read.inserted - uncommitted);
    }
    // The stop button may come while the last batch (or one that went back) is on its
    // way, when no request is left to test Busy: the read is then stopped like any other,
    // what came stays stored, and nothing on the terminal is settled. A read that came
    // whole is told so: its settle step sees the stop and says that nothing was settled.
    if (Stopping(form) && (read.end == TReadEnd::Asked || read.end == TReadEnd::Repeated) && !read.Whole(total))
        read.end = TReadEnd::Stopped;
    return read;
}

// The memo line of a read of new records whose marks the terminal confirmed after a
// repeat: how many came twice (when they were stored), and how many are marked read,
// the rest being read again.
QString MarkedBeforeRepeatText(bool cameTwice, int repeats, int marked)
{
    if (cameTwice)
        return FormatLangText(MessageText("MsgNewRecordsCameTwice",
                                          QStringLiteral("终端重复发送的记录：%d 条，每条只保存了一次；第一条重复记录之前的 %d "
                                                         "条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取")),
                              {QString::number(repeats), QString::number(marked)});
    return FormatLangText(MessageText("MsgMarkedBeforeRepeat",
                                      QStringLiteral("第一条重复记录之前的 %d 条记录已标记为已读，其余记录仍为新记录，"
                                                     "下次读取时再次读取")),
                          {QString::number(marked)});
}

// Records that came twice, beside a line that says what became of the terminal's records.
QString RecordsRepeatedText(int repeats)
{
    return FormatLangText(MessageText("MsgRecordsRepeated", QStringLiteral("终端重复发送的记录：%d 条，每条只保存了一次")),
                          {QString::number(repeats)});
}

// The memo's one line for the unreadable records of a download.
QString UnreadableCountText(int unreadable)
{
    return FormatLangText(
        MessageText("MsgUnreadableRecords", QStringLiteral("%d 条记录的时间无法读取，已留在考勤机上（见当天的日志）")),
        {QString::number(unreadable)});
}

// What a line of a read that is not whole tells, whatever its counts and however the
// read ended: a terminal that sends repeats says so at the pass that ends at a batch
// with nothing new as at the pass that reads on through them. A settle step that failed
// tells so apart, so that a terminal that refuses it every pass says it once; so does a
// mark the terminal confirmed, which a line of repeats alone must not silence.
enum class TTells { Repeats, Fewer, More, Unreadable, Link, MarkFailed, DeleteFailed, SettleFailed, Marked, Unanswered };

// The lines of a download, and what they tell.
struct TReportLines {
    QStringList texts;
    QStringList tells;
    void Add(const QString& text) { texts << text; }
    void Add(TTells what, const QString& text) { Add(QString::number(int(what)), text); }
    void Add(const QString& what, const QString& text)
    {
        if (!text.isEmpty()) texts << text;
        if (!tells.contains(what)) tells << what;
    }
};

// Writes the lines. While monitoring, what the terminal told last is not written again,
// whatever its counts (TSaidReasons).
void WriteLines(WindowLink& form, const QString& name, qint64 deviceId, TReportLines lines)
{
    if (TSaidReasons* said = form.MonitoringReasons()) {
        lines.tells.sort();
        if (!said->Say(deviceId, lines.tells.join(QLatin1Char('\n')))) return;
    }
    for (const QString& text : lines.texts) LogLine(form, name, text);
}

// A stop is the user's, not the terminal's: what the terminal told last has no part in
// its lines, nor do they change it.
void WriteStoppedLines(WindowLink& form, const QString& name, const TReportLines& lines)
{
    for (const QString& text : lines.texts) LogLine(form, name, text);
}

// Before a terminal deletes or un-marks records, what was stored must be on disk.
bool StoredRecordsDurable(TReportLines& lines)
{
    QString error;
    if (DM->MakeDurable(&error)) return true;
    lines.Add(TTells::SettleFailed, error);
    return false;
}

// The counts of a read that is not whole, each under the label of what it counts:
// what the terminal announced, what came (every record, stored or not), what this read
// added to the database and what the database held already.
QString NotWholeText(int total, int received, int inserted, int alreadyStored)
{
    return FormatLangText(
        MessageText("MsgRecordsNotWhole",
                    QStringLiteral("读取考勤记录不完整，终端声明：%d ，收到：%d ，本次保存：%d ，数据库中原有：%d")),
        {QString::number(total), QString::number(received), QString::number(inserted), QString::number(alreadyStored)});
}
QString NotWholeText(int total, const TRead& read)
{
    return NotWholeText(total, read.received, read.inserted, read.alreadyStored);
}

// Why a read that is not whole ended, with every reason that applies: an empty batch or
// a batch with nothing new that ended it, more or fewer records than announced, and the
// records that came twice. A read of new records that marks the records before the first
// repeat says so only once the terminal answered the mark (MarkBeforeRepeat).
void AddReasons(TReportLines& lines, bool all, int total, const TRead& read)
{
    if (read.end == TReadEnd::Empty) lines.Add(TTells::Fewer, ReadReasonText(TReadReason::Short));
    if (read.end == TReadEnd::Repeated) lines.Add(TTells::Repeats, ReadReasonText(TReadReason::Repeated));
    if (read.TooMany(total)) lines.Add(TTells::More, ReadReasonText(TReadReason::TooMany));
    if (read.Fewer(total)) lines.Add(TTells::Fewer, ReadReasonText(TReadReason::Fewer));
    if (!all && read.MarksBeforeRepeat(total)) return;
    if (read.repeats > 0 && all && read.end == TReadEnd::Asked && read.received == total) {
        // Repeats alone: a terminal that holds a record twice is told apart from one
        // that lies only by hand; the site clears it once the database holds its records.
        lines.Add(TTells::Repeats,
                  FormatLangText(MessageText("MsgRecordsCameTwice",
                                             QStringLiteral("终端重复发送的记录：%d 条，每条只保存了一次；考勤机上的记录均未标记或删除。"
                                                            "如果考勤机确实存有重复的记录，请在数据库保存了全部记录后手工清除考勤机上的记录")),
                                 {QString::number(read.repeats)}));
    } else if (read.repeats > 0) {
        // Beside another reason, which says what became of the terminal's records.
        lines.Add(TTells::Repeats, RecordsRepeatedText(read.repeats));
    }
}

// The lines of a read that is not whole: its failure line, its counts, and why each
// record that came is not stored now (the database's refusal, which took the batch on its
// way too, an unreadable time, a repeat) or why the read ended. A stop is the user's: it
// has no failure line. While monitoring runs, a read of new records writes only the
// reasons of a terminal that lies, and a database's refusal with its whole account. One
// that the terminal's silence or refusal, or the stop button, ended writes nothing, as
// monitoring's failures are silent: none of its records is marked, so the next pass
// reads them all again and gives their account.
TReportLines NotWholeLines(bool logs, bool all, int total, const TRead& read)
{
    TReportLines lines;
    if (!logs && (read.end == TReadEnd::LinkFailed || read.end == TReadEnd::Stopped)) return lines;
    const QString failed = MessageText("Msg15", QStringLiteral("读取考勤记录失败"));
    const bool storeFailed = read.end == TReadEnd::StoreFailed;
    if (logs || storeFailed) {
        // A link's failure line says why the terminal's reply did not come, or that it was refused.
        if (read.end == TReadEnd::LinkFailed)
            lines.Add(TTells::Link, read.linkFailure);
        else if (read.end != TReadEnd::Stopped)
            lines.Add(failed);
        lines.Add(NotWholeText(total, read));
    }
    if (storeFailed) lines.Add(read.error, read.error);
    if (read.unreadable > 0) lines.Add(TTells::Unreadable, UnreadableCountText(read.unreadable));
    if (read.end == TReadEnd::Stopped || read.end == TReadEnd::LinkFailed || storeFailed) {
        // Stored once each before the read ended, whatever became of the rows after.
        if (read.repeats > 0) lines.Add(TTells::Repeats, RecordsRepeatedText(read.repeats));
    } else {
        AddReasons(lines, all, total, read);
    }
    if (read.takenBack > 0)
        lines.Add(FormatLangText(
            MessageText("MsgRecordsTakenBack",
                        QStringLiteral("数据库撤销了本次读取中尚未提交的 %d 条记录，它们仍留在考勤机上")),
            {QString::number(read.takenBack)}));
    return lines;
}

// How a settle step, or one 0x4E of it, ended.
enum class TSettled {
    Done,         // confirmed by the terminal (or nothing needed settling)
    Failed,       // refused, not answered, or a database step failed: its line says why
    Stopped,      // nothing sent that settles: the stop button, or the program's end
    NotAwaited,   // sent, and the program's end gave its answer up: it may be done
    Unanswered,   // sent, and its answer did not come within the time-out: it may be done
};

// How a request that failed failed: the program's end is a stop, not the terminal's refusal.
TSettled FailedAs()
{
    switch (LastExchangeGivenUp()) {
    case TGiveUp::NotSent: return TSettled::Stopped;
    case TGiveUp::ReplyNotAwaited: return TSettled::NotAwaited;
    case TGiveUp::None: break;
    }
    return LastRequestUnanswered() ? TSettled::Unanswered : TSettled::Failed;
}

// Every 0x4E that settles a read (a deletion, a mark) goes out here. After the stop
// button, or once the program is ending, nothing is settled, whenever it came (the last
// batch or the second count on its way): what was stored stays stored, the terminal
// keeps its records as they are, and the next read judges them. A stop is the user's:
// it has no failure line.
TSettled SendSettle(WindowLink& form, quint8 mode, int count, qint64 deviceId)
{
    if (Stopping(form)) return TSettled::Stopped;
    return SendClearRecords(form, mode, count, deviceId) ? TSettled::Done : FailedAs();
}

// 0x4E mode 2 of a settle step: the memo hears of a mark the terminal refused, and of
// one whose answer was not awaited.
TSettled SettleMarks(WindowLink& form, int count, qint64 deviceId, TReportLines& lines)
{
    const TSettled sent = SendSettle(form, 2, count, deviceId);
    if (sent == TSettled::Failed) lines.Add(TTells::MarkFailed, MarkFailedText());
    if (sent == TSettled::NotAwaited) lines.Add(MarkNotAwaitedText());
    if (sent == TSettled::Unanswered) lines.Add(TTells::Unanswered, MarkUnansweredText());
    return sent;
}

// The settle step, after a read that brought every record of the total: the repair
// samples it, and the terminal deletes or un-marks what it counted. A record with an
// unreadable time does not hold the rest back, but it must stay on the terminal: the
// records are then only marked read, never deleted. Its lines follow the terminal's
// answers: a deletion is told done only once the terminal confirmed it, and a refused
// mark or deletion says so. A step refused or failed ends the run as a run with a
// failed step; a stop before it, or one that left its answer unawaited, as a stop.
TSettled Settle(WindowLink& form, const QString& name, qint64 deviceId, bool all, const TRecordCounts& before,
                int total, int unreadable, TReportLines& lines)
{
    if (all && !CurMachine.RepairDone) {
        if (Stopping(form)) return TSettled::Stopped;
        // A repair that could not finish leaves the terminal as it is (it said why).
        if (!RestoreRepairedRecords(form, true)) return TSettled::Failed;
    }

    if (SysParam.AutoDelRec && unreadable == 0 && (all || !form.MonitoringOn())) {
        if (Stopping(form)) return TSettled::Stopped;
        TRecordCounts after;
        // Its own line (while monitoring is off) says why nothing was settled; a count
        // the program's end gave up is a stop, and has none.
        if (!GetRecordCounts(form, name, after, deviceId)) {
            if (LastExchangeGivenUp() != TGiveUp::None) return TSettled::Stopped;
            lines.Add(TTells::SettleFailed, QString());
            return TSettled::Failed;
        }
        if (!StoredRecordsDurable(lines)) return TSettled::Failed;
        // Both counters unchanged: no record was taken (or overwrote an old one) meanwhile.
        if (after.AllRecords == before.AllRecords && after.NewRecords == before.NewRecords) {
            const TSettled sent = SendSettle(form, 0, 0, deviceId);
            if (sent == TSettled::Failed)
                lines.Add(TTells::DeleteFailed, MessageText("Msg117", QStringLiteral("清除考勤记录失败")));
            else if (sent == TSettled::NotAwaited)
                lines.Add(ClearNotAwaitedText());
            else if (sent == TSettled::Unanswered)
                lines.Add(TTells::Unanswered, ClearUnansweredText());
            else if (sent == TSettled::Done && !form.MonitoringOn())
                lines.Add(MessageText("Msg116", QStringLiteral("清除考勤记录成功")));
            return sent;
        }
        if (!all || before.NewRecords > 0) return SettleMarks(form, before.NewRecords, deviceId, lines);
        return TSettled::Done;
    }
    const int marks = all ? before.NewRecords : total;
    if (marks <= 0) return TSettled::Done;
    if (!StoredRecordsDurable(lines)) return TSettled::Failed;
    return SettleMarks(form, marks, deviceId, lines);
}

// A read of new records that met a repeat marks read the records before the first one,
// each of which came once, at its place. The line that says they are marked follows the
// terminal's confirmation; a mark refused, or never sent, leaves the repeats told apart
// and says why.
void MarkBeforeRepeat(WindowLink& form, qint64 deviceId, const TRead& read, TReportLines& lines)
{
    if (read.placed == 0) {
        // Nothing to mark: nothing is asked of the terminal, and none of its records is read.
        lines.Add(TTells::Repeats, MarkedBeforeRepeatText(read.repeats > 0, read.repeats, 0));
        return;
    }
    // A record the database does not hold keeps every mark.
    if (!read.allStored) {
        if (read.repeats > 0) lines.Add(TTells::Repeats, RecordsRepeatedText(read.repeats));
        return;
    }
    QString error;
    const bool durable = DM->MakeDurable(&error);
    const TSettled sent = durable ? SendSettle(form, 2, read.placed, deviceId) : TSettled::Failed;
    if (sent == TSettled::Done) {
        // It tells the repeats, however the read met them, and the mark besides.
        lines.Add(TTells::Repeats, QString());
        lines.Add(TTells::Marked, MarkedBeforeRepeatText(read.repeats > 0, read.repeats, read.placed));
        return;
    }
    if (read.repeats > 0) lines.Add(TTells::Repeats, RecordsRepeatedText(read.repeats));
    if (!durable)
        lines.Add(TTells::SettleFailed, error);
    else if (sent == TSettled::Failed)
        lines.Add(TTells::MarkFailed, MarkFailedText());
    else if (sent == TSettled::NotAwaited)
        lines.Add(MarkNotAwaitedText());
    else if (sent == TSettled::Unanswered)
        lines.Add(TTells::Unanswered, MarkUnansweredText());
}

// The download: the counters, the read loop, its report, and the settle step when
// every announced record arrived once, at its own place, and is stored. A read of new
// records that met a repeat marks read the records before the first one, so that the
// next read goes on from there: a terminal that truly holds a record twice is then read
// whole by the next download. A read of all records marks by counter, never by place,
// and settles nothing after a repeat. A read that is not whole says so, with its counts
// and its reasons; while monitoring runs, a pass writes them only when they tell other
// than what the terminal told last, or the terminal was read whole and settled since
// (TSaidReasons): a terminal that no pass can settle says so once.
bool Download(WindowLink& form, const QString& name, qint64 deviceId, TDownload kind)
{
    const bool all = kind == TDownload::All;
    // ReadAllRecords always logs (it also runs during monitoring for unrepaired terminals).
    const bool logs = all || !form.MonitoringOn();
    TSaidReasons* said = form.MonitoringReasons();

    TRecordCounts before;
    if (!GetRecordCounts(form, name, before, deviceId)) return false;
    const int total = all ? before.AllRecords : before.NewRecords;
    if (total == 0) {
        // Nothing to read is a whole read: what the terminal says next is written.
        if (said) said->ReadWhole(deviceId);
        if (all && !CurMachine.RepairDone) RestoreRepairedRecords(form, false);
        if (all)
            LogMessage(form, name, "Msg48", QStringLiteral("没有记录"));
        else if (logs)
            LogMessage(form, name, "Msg47", QStringLiteral("没有新记录"));
        return true;
    }

    const TRead read = ReadBatches(form, deviceId, all, total);
    // Records committed into a file that is then found damaged (making them durable
    // meets the damage) are not stored: the file takes nothing more, and its log is not
    // kept for the backup that replaces it. Nor are those committed into a file removed or
    // replaced meanwhile. The read says so; the terminal keeps them.
    if (QString damage; read.Whole(total) && read.inserted > 0 && !DM->MakeDurable(&damage)
                        && (DM->Damaged() || !DM->StillWritesItsFile())) {
        LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        LogLine(form, name, NotWholeText(total, read.received, 0, read.alreadyStored));
        LogLine(form, name, damage);
        return false;
    }
    if (read.Whole(total)) {
        if (logs)
            LogLine(form, name,
                    FormatLangText(MessageText("Msg16", QStringLiteral("读取考勤记录完成，记录总数：%d ，读取成功：%d ")),
                                   {QString::number(total), QString::number(read.inserted + read.alreadyStored)}));
        if (read.unreadable > 0) LogLine(form, name, UnreadableCountText(read.unreadable));
        TReportLines lines;
        const TSettled settled =
            read.allStored ? Settle(form, name, deviceId, all, before, total, read.unreadable, lines) : TSettled::Done;
        switch (settled) {
        case TSettled::Done: {
            // A read is judged by the records that came, whatever batch brought them; what
            // was settled on its strength is confirmed only with the link proven in step.
            if (!ChangeConfirmed(form, name, deviceId)) return false;
            if (said) said->ReadWhole(deviceId);
            for (const QString& text : lines.texts) LogLine(form, name, text);
            return true;
        }
        case TSettled::Stopped:
            // Stopped before its settle command (the last batch or the second count was
            // on its way): every record came, and the terminal's are as they were.
            if (logs) lines.Add(StoppedBeforeSettleText(all));
            WriteStoppedLines(form, name, lines);
            return false;
        case TSettled::NotAwaited:
            WriteStoppedLines(form, name, lines);
            return false;
        case TSettled::Failed:
        case TSettled::Unanswered:   // not known to be done: the run is not complete
            WriteLines(form, name, deviceId, lines);
            return false;
        }
        return false;
    }
    TReportLines lines = NotWholeLines(logs, all, total, read);
    if (read.end == TReadEnd::Stopped) {
        WriteStoppedLines(form, name, lines);
        return false;
    }
    if (!all && read.MarksBeforeRepeat(total)) MarkBeforeRepeat(form, deviceId, read, lines);
    if (!lines.texts.isEmpty()) WriteLines(form, name, deviceId, lines);
    return false;
}

}

bool GetRecordCounts(WindowLink& form, const QString& name, TRecordCounts& counts, qint64 deviceId)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetRecordCounts, {}, deviceId, reply)) {
        // A count the program's end gave up did not fail: the reader stops without a line.
        if (!form.MonitoringOn() && LastExchangeGivenUp() == TGiveUp::None)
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
    return count > 0 ? SendClearRecords(form, 2, count, deviceId) : SendClearRecords(form, 1, 0, deviceId);
}

bool ClearAllRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    if (!SendClearRecords(form, 0, 0, deviceId)) {
        // The program's end: a deletion not sent is no failure, one not awaited may be done.
        switch (FailedAs()) {
        case TSettled::Stopped: break;
        case TSettled::NotAwaited: LogLine(form, name, ClearNotAwaitedText()); break;
        case TSettled::Unanswered: LogLine(form, name, ClearUnansweredText()); break;
        default: LogMessage(form, name, "Msg117", QStringLiteral("清除考勤记录失败")); break;
        }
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
    // A stop ends this read as it ends the others: nothing more is asked, nothing marked.
    if (Stopping(form)) return false;
    TReplyFrame reply;
    const QByteArray data = QByteArray().append(char(BatchFirstNew)).append(char(RecordBatchSize));
    if (!RunCommand(form, CmdReadRecords, data, deviceId, reply)) {
        if (logs) {
            // A batch the program's end gave up is a stop: its counts, and no failure line.
            if (LastExchangeGivenUp() == TGiveUp::None)
                LogFailureWithReason(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
            LogLine(form, name, NotWholeText(counts.NewRecords, 0, 0, 0));
        }
        return false;
    }
    const int n = ReplyRecordCount(reply);
    // A record twice in the batch is stored once; the records marked read are those
    // before it, each at the place it was asked for, so that none is marked that never came.
    TReadGuard guard(AttRecordSize, TRepeatRule::StoredOnce, n);
    guard.Check(reply.DataBytes(), n, RecordBatchSize);
    const TStoreResult stored = StoreRecords(form, reply, n, guard.Repeats());
    if (stored.Failed) {
        // The batch came and none of it is stored: the counts, and the database's reason.
        LogMessage(form, name, "Msg15", QStringLiteral("读取考勤记录失败"));
        LogLine(form, name, NotWholeText(counts.NewRecords, n, 0, 0));
        LogLine(form, name, stored.Error);
        return false;
    }
    LogUnreadableRecords(form, stored);
    if (stored.Unreadable > 0) LogLine(form, name, UnreadableCountText(stored.Unreadable));
    // An empty reply un-marks nothing: mode 1 would clear every new-mark unread.
    const bool mayMark = guard.Placed() > 0 && stored.AllReadableStored();
    QString error;
    const bool durable = !mayMark || DM->MakeDurable(&error);
    // After the stop button, or once the program is ending, the batch is not marked.
    const TSettled sent =
        mayMark && durable ? SendSettle(form, 2, guard.Placed(), deviceId) : TSettled::Failed;
    const bool marked = sent == TSettled::Done;
    // The records marked read are told once the terminal confirmed the mark.
    if (stored.Repeats > 0)
        LogLine(form, name,
                marked || guard.Placed() == 0 ? MarkedBeforeRepeatText(true, stored.Repeats, marked ? guard.Placed() : 0)
                                              : RecordsRepeatedText(stored.Repeats));
    if (!mayMark) return true;
    if (!durable) {
        LogLine(form, name, error);
        return false;
    }
    if (sent == TSettled::Stopped) {
        if (logs) LogLine(form, name, StoppedBeforeSettleText(false));
    } else if (sent == TSettled::NotAwaited) {
        LogLine(form, name, MarkNotAwaitedText());
    } else if (sent == TSettled::Unanswered) {
        LogLine(form, name, MarkUnansweredText());
    } else if (!marked) {
        LogLine(form, name, MarkFailedText());
    }
    return marked;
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
