#include "RecordsFixture.h"
#include "fakes/TestClock.h"
#include "terminal/RecordDownload.h"
#include "core/WriteGroups.h"
#include "terminal/RecordStore.h"
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <csignal>

namespace {
const QString Name = "7[Gate]";
QString Done(int total, int read)
{
    return QStringLiteral("7[Gate]读取考勤记录完成，记录总数：%1 ，读取成功：%2 ").arg(total).arg(read);
}
// A read that is not whole keeps its counts, each under the label of what it counts, in a
// line that does not call the read complete.
QString Incomplete(int announced, int received, int stored = -1, int already = 0)
{
    return QStringLiteral("7[Gate]读取考勤记录不完整，终端声明：%1 ，收到：%2 ，本次保存：%3 ，数据库中原有：%4")
        .arg(announced)
        .arg(received)
        .arg(stored < 0 ? received : stored)
        .arg(already);
}
const QString Failed = Name + "读取考勤记录失败";
const QString ShortRead = Name + ShortReadText;
const QString Fewer = Name + FewerText;
const QString RepeatedBatch = Name + "终端重复发送了已读取过的记录，读取到此结束，已读取的记录均已保留";
// A download of every record in which records came more than once: each stored once,
// nothing settled.
QString CameTwice(int repeats)
{
    return Name + QStringLiteral("终端重复发送的记录：%1 条，每条只保存了一次；考勤机上的记录均未标记或删除。"
                                 "如果考勤机确实存有重复的记录，请在数据库保存了全部记录后手工清除考勤机上的记录")
                      .arg(repeats);
}
// A download of new records that met a repeat marks the records before it read.
QString Marked(int marked)
{
    return Name + QStringLiteral("第一条重复记录之前的 %1 条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取").arg(marked);
}
QString NewCameTwice(int repeats, int marked)
{
    return Name + QStringLiteral("终端重复发送的记录：%1 条，每条只保存了一次；第一条重复记录之前的 %2 "
                                 "条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取")
                      .arg(repeats)
                      .arg(marked);
}
QStringList NewCameTwice(int total, int read, int repeats, int marked)
{
    return {Failed, Incomplete(total, read + repeats, read), NewCameTwice(repeats, marked)};
}
const QString TooMany = Name + "终端发送的记录多于它声明的数量，已读取的记录均已保留，考勤机上的记录未做任何处理";
// Records that came twice, beside another reason that says what became of the terminal's records.
QString SentTwice(int repeats) { return Name + QStringLiteral("终端重复发送的记录：%1 条，每条只保存了一次").arg(repeats); }
// A mark (0x4E mode 2) that the terminal refused.
const QString MarkFailed = Name + "将考勤记录标记为已读失败，这些记录仍为新记录，下次读取时再次读取";
const QString ClearFailed = Name + "清除考勤记录失败";
// A read that came whole and was stopped before its mark (new records) or before anything
// on the terminal was settled (every record).
const QString StoppedBeforeMark = Name + "读取已在标记记录为已读之前停止：这些记录仍为新记录，下次读取时再次读取";
const QString StoppedBeforeSettle = Name + "读取已在处理考勤机上的记录之前停止：考勤机上的记录未做任何处理";
// The counters of a terminal that announces `records` records, all of them new.
QByteArray AnnouncedCounts(int records)
{
    QByteArray counts(12, '\0');
    for (int i = 0; i < 2; ++i)
        counts.append(char(records >> 16 & 0xFF)).append(char(records >> 8 & 0xFF)).append(char(records & 0xFF));
    return counts;
}
// A terminal that refuses every record-clearing command (0x4E) with return code 1 and
// leaves its records as they were, until the handler is taken away.
void RefuseClearing(SimTerminal& sim)
{
    sim.SetHandler(CmdClearRecords, [](const QByteArray&, quint8& returnCode) {
        returnCode = 1;
        return QByteArray();
    });
}
// The 0x4E request that marks n records read.
QString MarkRequest(int n) { return "4E 02 " + QString("%1").arg(n, 6, 16, QChar('0')).toUpper().replace(QRegularExpression("(..)(..)(..)"), "\\1 \\2 \\3"); }
}

class Download : public RecordsTest {
protected:
    // Old records (already read) followed by new ones; nothing else on the terminal.
    void Terminal(int oldRecords, int newRecords)
    {
        ClearAllRecords(form, Name, TerminalId);
        for (int i = 0; i < oldRecords + newRecords; ++i) {
            TSimRecord r;
            r.userId = quint64(i % 500 + 1);
            r.seconds = 760000000u + quint32(i) * 60;
            r.isNew = i >= oldRecords;
            sim.AddRecord(r);
        }
        sim.ClearRequests();
        form.memo.clear();
    }
};

// The cases that run on both engines; those that look into the SQLite file stay SQLite's.
class DownloadOn : public Download, public ::testing::WithParamInterface<DbEngine> {
protected:
    DbEngine Engine() const override { return GetParam(); }
    // An old-firmware terminal whose first record, of user 77, has a time that names no date.
    void OldTerminalWithUnreadableFirstRecord()
    {
        CurMachine.NewTimeFormat = false;
        Terminal(0, 0);
        TSimRecord r;
        r.userId = 77;
        r.seconds = 0xFFFFFFF0u;
        sim.AddRecord(r);
    }
    // The stop button, pressed as it is (on the window's thread while the exchange waits)
    // once the terminal has a request of the command.
    // With thenTimeOut, the test clock then passes every time-out.
    void StopOnceAsked(quint8 command, bool thenTimeOut = false)
    {
        sim.SetAfterReply([this, command, thenTimeOut](SimTerminal&, const TSimRequest& request) {
            if (request.command != command) return;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, thenTimeOut] {
                form.busy = false;
                StopExchange();
                if (thenTimeOut) SimFallSilent();
            }, Qt::QueuedConnection);
        });
    }
};
HORVANE_BOTH_ENGINES(DownloadOn);

TEST_P(DownloadOn, TwentySixNewRecords)
{
    Terminal(0, 26);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01", "4E 02 00 00 1A", "30"}));
    EXPECT_EQ(form.MemoTexts(), QStringList{Done(26, 26)});
    EXPECT_EQ(Rows(), 26);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(sim.RecordCount(), 26);
    EXPECT_EQ(form.progressMax, 26);
    EXPECT_EQ(form.progressPosition, 26);
}

TEST_P(DownloadOn, AllRecordsMarkOnlyTheNewOnes)
{
    const struct { int oldRecords, newRecords; QStringList sent; } cases[] = {
        {0, 50, {"3C", "40 01 19", "40 00 19", "4E 02 00 00 32", "30"}},
        {45, 5, {"3C", "40 01 19", "40 00 19", "4E 02 00 00 05", "30"}},
        {50, 0, {"3C", "40 01 19", "40 00 19", "30"}},
    };
    for (const auto& c : cases) {
        Exec("delete from Checkinout");
        Terminal(c.oldRecords, c.newRecords);
        EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), c.sent) << c.oldRecords;
        EXPECT_EQ(form.MemoTexts(), QStringList{Done(50, 50)});
        EXPECT_EQ(Rows(), 50);
        EXPECT_EQ(sim.NewRecordCount(), 0);
        EXPECT_EQ(sim.RecordCount(), 50);
    }
}

TEST_P(DownloadOn, NothingToRead)
{
    Terminal(3, 0);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), QStringList{"3C"});
    EXPECT_EQ(form.MemoTexts(), QStringList{"7[Gate]没有新记录"});
    Terminal(0, 0);
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), QStringList{"3C"});
    EXPECT_EQ(form.MemoTexts(), QStringList{"7[Gate]没有记录"});
}

TEST_P(DownloadOn, BatchBrokenThreeTimesIsResentAndGoesOn)
{
    Terminal(0, 26);
    sim.ScriptTimes(3, TSimFault::BadCrc(), CmdReadRecords);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 10 19", "40 10 19", "40 10 19", "40 00 01", "4E 02 00 00 1A", "30"}));
    EXPECT_EQ(Rows(), 26);
}

TEST_P(DownloadOn, FailedBatchClearsNothing)
{
    const struct { const char* what; int times; TSimFault fault; int sends; QString failed; } cases[] = {
        {"broken four times", 4, TSimFault::BadCrc(), 4, Failed + "（收到的答复已损坏）"},
        {"silence", 1, TSimFault::Silent(), 1, Failed + "（在答复时限内没有收到答复）"},
        {"refused", 1, TSimFault::ReturnCode(1), 1, Failed},
    };
    SysParam.AutoDelRec = true;
    for (const auto& c : cases) {
        Terminal(0, 26);
        sim.ScriptTimes(c.times, c.fault, CmdReadRecords);
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId)) << c.what;
        EXPECT_EQ(Sent().size(), 1 + c.sends) << c.what;
        EXPECT_EQ(form.MemoTexts(), (QStringList{c.failed, Incomplete(26, 0)})) << c.what;
        EXPECT_EQ(sim.NewRecordCount(), 26) << c.what;
        sim.ClearScript();
    }
}

// A batch sent again ends the read. A read of new records marks read the batches before
// it, and the next read goes on from there; a read of every record settles nothing.
TEST_P(DownloadOn, RepeatedBatchEndsTheReadAndMarksOnlyWhatCameBefore)
{
    // The terminal answers batch n with batch n - 1 (the last, shorter one with its first records).
    const struct { bool all; int records; int repeated; QStringList sent; } cases[] = {
        {false, 60, 1, {"3C", "40 02 19", "40 00 19", "4E 02 00 00 19"}},
        {true, 60, 2, {"3C", "40 01 19", "40 00 19", "40 00 0A"}},
        {false, 26, 1, {"3C", "40 02 19", "40 00 01", "4E 02 00 00 19"}},
    };
    SysParam.AutoDelRec = true;
    for (const auto& c : cases) {
        Exec("delete from Checkinout");
        Terminal(0, c.records);
        sim.SetRepeatedBatch(c.repeated);
        EXPECT_FALSE(c.all ? ReadAllRecords(form, Name, TerminalId) : ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), c.sent) << c.records;
        const int kept = 25 * c.repeated;
        QStringList memo{Failed, Incomplete(c.records, kept), RepeatedBatch};
        if (!c.all) memo << Marked(kept);
        EXPECT_EQ(form.MemoTexts(), memo);
        EXPECT_EQ(Rows(), kept);
        EXPECT_EQ(sim.RecordCount(), c.records);
        EXPECT_EQ(sim.NewRecordCount(), c.all ? c.records : c.records - kept);
    }
    // Once the terminal answers in order again, the download reads the rest and completes.
    sim.SetRepeatedBatch(-1);
    form.memo.clear();
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Done(1, 1), Name + "清除考勤记录成功"}));
    EXPECT_EQ(Rows(), 26);
    EXPECT_EQ(sim.RecordCount(), 0);
}

TEST_P(DownloadOn, CountNeverFilledEndsTheReadKeepsWhatCameAndSettlesNothing)
{
    // The counters announce FF FF FF records; the terminal holds 30, then answers empty.
    Terminal(0, 30);
    sim.SetHandler(CmdGetRecordCounts, [](const QByteArray&, quint8&) {
        return QByteArray(12, '\0') + QByteArray::fromHex("ffffffffffff");
    });
    SysParam.AutoDelRec = true;
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 19", "40 00 19"}));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Failed, Incomplete(16777215, 30), ShortRead}));
    EXPECT_EQ(Rows(), 30);
    EXPECT_EQ(sim.RecordCount(), 30);
    EXPECT_EQ(sim.NewRecordCount(), 30);
}

// Terminals that lie about what they hold: nothing is deleted unless every announced
// record came once, and a read of every record settles nothing. A batch with nothing new
// (a batch again) ends the download; records that came before in it (a batch pointer
// off by one, batches that slide, one record of an earlier batch, a record the terminal
// truly holds twice) are read on and stored once, and the download asks for no more
// batches than its count needs. A read of new records that met a repeat marks read the
// records before the first one, each of which came once at its place, and no more.
// Either way what came is kept and committed, and the memo says why the download failed.
TEST_P(DownloadOn, LyingTerminalsSettleNothingAndKeepWhatCame)
{
    const QStringList four{"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19"};
    const QStringList fourAll{"3C", "40 01 19", "40 00 19", "40 00 19", "40 00 19"};
    const auto pairAt = [&](int before, int again, int after) {
        return [=, this] {
            Terminal(0, before);
            sim.AddRecord(sim.Records()[size_t(again)]);
            sim.GenerateRecords(after, 770000000);
        };
    };
    const struct {
        const char* what;
        bool all;
        bool autoDelete;
        int records;
        std::function<void()> lie;
        QStringList sent;   // without the marks
        QStringList memo;
        int kept;
        int marked;         // records marked read (0x4E mode 2)
    } cases[] = {
        {"A, B, A", false, false, 75, [&] { sim.SetRepeatedBatch(2, 0); }, {"3C", "40 02 19", "40 00 19", "40 00 19"},
         {Failed, Incomplete(75, 50), RepeatedBatch, Marked(50)}, 50, 50},
        {"A, B, A with automatic deletion", false, true, 75, [&] { sim.SetRepeatedBatch(2, 0); },
         {"3C", "40 02 19", "40 00 19", "40 00 19"}, {Failed, Incomplete(75, 50), RepeatedBatch, Marked(50)}, 50, 50},
        {"A, B, A of every record with automatic deletion", true, true, 75, [&] { sim.SetRepeatedBatch(2, 0); },
         {"3C", "40 01 19", "40 00 19", "40 00 19"}, {Failed, Incomplete(75, 50), RepeatedBatch}, 50, 0},
        {"A, B, C, A's start for the short last batch", false, true, 85, [&] { sim.SetRepeatedBatch(3, 0); },
         {"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 0A"}, {Failed, Incomplete(85, 75), RepeatedBatch, Marked(75)},
         75, 75},
        {"10 a batch where 25 were asked", false, false, 100, [&] { sim.SetRecordReplyLimit(10); }, four,
         {Failed, Incomplete(100, 40), Fewer}, 40, 0},
        {"10 a batch where 25 were asked, with automatic deletion", true, true, 100,
         [&] { sim.SetRecordReplyLimit(10); }, fourAll, {Failed, Incomplete(100, 40), Fewer}, 40, 0},
        {"100 records where 90 were announced", false, true, 100,
         [&] {
             sim.SetRecordReplyFull(true);
             sim.SetHandler(CmdGetRecordCounts, [](const QByteArray&, quint8&) {
                 return QByteArray(12, '\0') + QByteArray::fromHex("00005a00005a");
             });
         },
         {"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 0F"}, {Failed, Incomplete(90, 100), TooMany}, 100, 0},
        // Every reason that applies, each in its line: more than announced, and repeats;
        // fewer than announced in batches of the whole count, and repeats.
        {"100 records where 90 were announced, off by one record", false, true, 100,
         [&] {
             sim.SetRecordReplyFull(true);
             sim.SetRecordSlide(1);
             sim.SetHandler(CmdGetRecordCounts, [](const QByteArray&, quint8&) {
                 return QByteArray(12, '\0') + QByteArray::fromHex("00005a00005a");
             });
         },
         {"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 0F"}, {Failed, Incomplete(90, 100, 97), TooMany, SentTwice(3)},
         97, 0},
        {"10 a batch where 25 were asked, off by one record", false, false, 100,
         [&] {
             sim.SetRecordReplyLimit(10);
             sim.SetRecordSlide(1);
         },
         four, {Failed, Incomplete(100, 40, 37), Fewer, NewCameTwice(3, 10)}, 37, 10},
        {"off by one record", false, false, 100, [&] { sim.SetRecordSlide(1); }, four, NewCameTwice(100, 97, 3, 25), 97,
         25},
        {"off by one record, with automatic deletion", false, true, 100, [&] { sim.SetRecordSlide(1); }, four,
         NewCameTwice(100, 97, 3, 25), 97, 25},
        {"off by one record, every record with automatic deletion", true, true, 100, [&] { sim.SetRecordSlide(1); },
         fourAll, {Failed, Incomplete(100, 100, 97), CameTwice(3)}, 97, 0},
        {"slides on by one record", false, false, 100, [&] { sim.SetRecordSlide(24); }, four,
         NewCameTwice(100, 28, 72, 25), 28, 25},
        {"2 records again and 23 new", false, false, 100, [&] { sim.SetRecordSlide(2); }, four,
         NewCameTwice(100, 94, 6, 25), 94, 25},
        {"2 records again and 23 new, every record with automatic deletion", true, true, 100,
         [&] { sim.SetRecordSlide(2); }, fourAll, {Failed, Incomplete(100, 100, 94), CameTwice(6)}, 94, 0},
        {"one record of two batches before, in place of the one never sent", false, false, 100,
         [&] { sim.SetRecordReplaced(2, 10, 3); }, four, NewCameTwice(100, 99, 1, 60), 99, 60},
        {"two equal records across a boundary (the database would keep one)", false, false, 51, pairAt(25, 24, 25),
         {"3C", "40 02 19", "40 00 19", "40 00 01"}, NewCameTwice(51, 50, 1, 25), 50, 25},
        {"slides on by one record, with automatic deletion", false, true, 100, [&] { sim.SetRecordSlide(24); }, four,
         NewCameTwice(100, 28, 72, 25), 28, 25},
        {"one record of two batches before, with automatic deletion", false, true, 100,
         [&] { sim.SetRecordReplaced(2, 10, 3); }, four, NewCameTwice(100, 99, 1, 60), 99, 60},
        {"two equal records across a boundary, with automatic deletion", false, true, 51, pairAt(25, 24, 25),
         {"3C", "40 02 19", "40 00 19", "40 00 01"}, NewCameTwice(51, 50, 1, 25), 50, 25},
        {"a pair across a boundary with a record between", false, false, 75, pairAt(25, 23, 49),
         {"3C", "40 02 19", "40 00 19", "40 00 19"}, NewCameTwice(75, 74, 1, 25), 74, 25},
        {"two equal records far apart, with automatic deletion", false, true, 100, pairAt(70, 0, 29), four,
         NewCameTwice(100, 99, 1, 70), 99, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        Terminal(0, c.records);
        SysParam.AutoDelRec = c.autoDelete;
        c.lie();
        sim.ClearRequests();
        EXPECT_FALSE(c.all ? ReadAllRecords(form, Name, TerminalId) : ReadNewRecords(form, Name, TerminalId));
        sim.SetRepeatedBatch(-1);
        sim.SetRecordReplyLimit(-1);
        sim.SetRecordReplyFull(false);
        sim.SetRecordSlide(0);
        sim.SetRecordReplaced(-1, 0, 0);
        sim.SetHandler(CmdGetRecordCounts, nullptr);
        EXPECT_EQ(Sent(), c.marked > 0 ? c.sent + QStringList{MarkRequest(c.marked)} : c.sent);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(Rows(), c.kept);
        EXPECT_EQ(sim.RecordCount(), c.records);   // nothing deleted
        EXPECT_EQ(sim.NewRecordCount(), c.records - c.marked);
    }
}

// A terminal that truly holds a record twice (record 71 is record 1 again): the first
// read of new records marks the 70 records before the repeat and deletes nothing; the
// next read begins at the repeat, is whole and settles the terminal. While monitoring
// runs, the three passes read the records once and write one line.
TEST_P(DownloadOn, ATerminalThatHoldsARecordTwiceIsSettledByTheNextRead)
{
    const struct {
        const char* what;
        bool autoDelete, monitoring;
        QStringList secondSent;
        QStringList memo;
        int left;   // records on the terminal at the end
    } cases[] = {
        {"without automatic deletion", false, false, {"3C", "40 02 19", "40 00 05", "4E 02 00 00 1E", "30"},
         NewCameTwice(100, 99, 1, 70) + QStringList{Done(30, 30), Name + "没有新记录"}, 100},
        {"with automatic deletion", true, false, {"3C", "40 02 19", "40 00 05", "3C", "4E 00 00 00 00", "30"},
         NewCameTwice(100, 99, 1, 70) + QStringList{Done(30, 30), Name + "清除考勤记录成功", Name + "没有新记录"}, 0},
        {"while monitoring, three passes", true, true, {"3C", "40 02 19", "40 00 05", "4E 02 00 00 1E", "30"},
         {NewCameTwice(1, 70)}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        Terminal(0, 70);
        sim.AddRecord(sim.Records()[0]);
        sim.GenerateRecords(29, 770000000);
        sim.ClearRequests();
        SysParam.AutoDelRec = c.autoDelete;
        form.monitoring = c.monitoring;
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19", "4E 02 00 00 46"}));
        EXPECT_EQ(sim.RecordCount(), 100);
        EXPECT_EQ(sim.NewRecordCount(), 30);
        sim.ClearRequests();
        EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), c.secondSent);
        sim.ClearRequests();
        EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), QStringList{"3C"});
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(Rows(), 99);
        EXPECT_EQ(sim.RecordCount(), c.left);
        EXPECT_EQ(sim.NewRecordCount(), 0);
        form.monitoring = false;
    }
}

// A row the database refuses mid-download. On SQLite the batches before it stay (a
// savepoint there costs nothing); on a server the refusal ends the transaction, so every
// batch not yet committed goes with it and the memo says so. Either way nothing is
// settled, and nothing counts as stored that the database does not hold.
TEST_P(DownloadOn, ARefusedRowSettlesNothingAndCountsOnlyWhatTheDatabaseHolds)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 60);
    Exec("ALTER TABLE Checkinout ADD COLUMN Audited integer CHECK (Userid <> '40')");   // in the second batch
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 19", "40 00 0A"}));
    const QStringList memo = form.MemoTexts();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo[0], Failed);
    // The third batch, asked for before the second was stored, came as well.
    EXPECT_EQ(memo[1], Incomplete(60, 60, Engine() == DbEngine::SQLite ? 25 : 0));
    if (Engine() == DbEngine::SQLite) {
        EXPECT_EQ(memo.size(), 3);
        EXPECT_EQ(Rows(), 25);
    } else {
        EXPECT_EQ(memo.mid(3), QStringList{Name + "数据库撤销了本次读取中尚未提交的 25 条记录，它们仍留在考勤机上"});
        EXPECT_EQ(Rows(), 0);
    }
    EXPECT_EQ(sim.NewRecordCount(), 60);
    EXPECT_EQ(sim.RecordCount(), 60);

    // Once the database takes every row, the next download stores the rest and settles.
    Exec(Engine() == DbEngine::SQLite ? "ALTER TABLE Checkinout DROP COLUMN Audited"
                                      : "ALTER TABLE Checkinout DROP CONSTRAINT checkinout_userid_check");
    form.memo.clear();
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(form.MemoTexts().first(), Done(60, 60));
    EXPECT_EQ(Rows(), 60);
    EXPECT_EQ(sim.RecordCount(), 0);
}

// The terminal's status rule is read once per download: an edit made while one runs
// applies from the next download.
TEST_P(DownloadOn, AnEditOfTheStatusRuleAppliesFromTheNextDownload)
{
    Terminal(0, 50);
    form.onProgress = [this](FakeWindow& f) {
        if (f.progressPosition == RecordBatchSize)
            Exec(QStringLiteral("update FingerClient set RecStatus=2 where Clientid=%1").arg(TerminalId));
    };
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    form.onProgress = nullptr;
    EXPECT_EQ(Scalar("select count(*) from Checkinout where CheckType='I'").toInt(), 50);
    sim.GenerateRecords(25, 770000000);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Scalar("select count(*) from Checkinout where CheckType='O'").toInt(), 25);
}

TEST_P(DownloadOn, UnreadableOldTimeStaysOnTheTerminalAndTheRestSettles)
{
    // An old-firmware terminal: two readable records and one whose time names no date.
    const struct { bool all; bool autoDelete; QStringList sent; } cases[] = {
        {false, false, {"3C", "40 02 03", "4E 02 00 00 03", "30"}},
        {false, true, {"3C", "40 02 03", "4E 02 00 00 03", "30"}},
        {true, true, {"3C", "40 01 03", "4E 02 00 00 03", "30"}},
    };
    const QString unreadableLine = "7[Gate]1 条记录的时间无法读取，已留在考勤机上（见当天的日志）";
    for (const auto& c : cases) {
        Exec("delete from Checkinout");
        CurMachine.NewTimeFormat = false;
        // The full download of an unrepaired terminal brings its parked rows back too.
        CurMachine.RepairDone = !c.all;
        if (c.all)
            Exec("insert into T_Checkinout(Userid,CheckTime,CheckType,Sensorid) values('5','2012-06-01 08:00:00','I','7')");
        SysParam.AutoDelRec = c.autoDelete;
        Terminal(0, 0);
        for (const quint32 seconds : {OldCalendarSeconds(QDate(2020, 5, 4), 60), 0xFFFFFFF0u,
                                      OldCalendarSeconds(QDate(2020, 5, 5), 60)}) {
            TSimRecord r;
            r.userId = seconds == 0xFFFFFFF0u ? 77 : 1 + quint64(sim.RecordCount());
            r.seconds = seconds;
            sim.AddRecord(r);
        }
        sim.ClearRequests();
        EXPECT_TRUE(c.all ? ReadAllRecords(form, Name, TerminalId) : ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Sent(), c.sent) << c.all << c.autoDelete;
        EXPECT_EQ(form.MemoTexts().count(unreadableLine), 1) << form.memo.join('\n').toStdString();
        EXPECT_EQ(form.MemoTexts().mid(0, 2), QStringList({Done(3, 2), unreadableLine}));
        EXPECT_EQ(Rows(), c.all ? 3 : 2);
        EXPECT_EQ(sim.RecordCount(), 3);
        EXPECT_EQ(sim.NewRecordCount(), 0);
        EXPECT_EQ(Rows("T_Checkinout"), 0);
    }
    EXPECT_EQ(Scalar("select CheckTime from Checkinout where Userid='5'").toString(), "2012-05-31 08:00:00");
    // The day's log holds the record itself, once per download.
    QFile log(CommLogPath(currentClock().now().date()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("记录时间无法读取，记录留在考勤机上：用户 77，数据 00 00 00 00 4D FF FF FF F0 01 00 00 00 00\r\n"),
              3);
}

TEST_P(DownloadOn, UnreadableOldTimeInOneBatchOfNewRecords)
{
    OldTerminalWithUnreadableFirstRecord();
    sim.ClearRequests();
    EXPECT_TRUE(ReadNewRecordsBatch(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "4E 02 00 00 01"}));
    EXPECT_EQ(form.MemoTexts(), QStringList{"7[Gate]1 条记录的时间无法读取，已留在考勤机上（见当天的日志）"});
    EXPECT_EQ(sim.RecordCount(), 1);
    EXPECT_EQ(Rows(), 0);
}

TEST_P(DownloadOn, AutoDeleteWhenNothingWasTakenMeanwhile)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 26);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01", "3C", "4E 00 00 00 00", "30"}));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Done(26, 26), "7[Gate]清除考勤记录成功"}));
    EXPECT_EQ(sim.RecordCount(), 0);
    EXPECT_EQ(Rows(), 26);
}

TEST_P(DownloadOn, AutoDeleteOnlyMarksWhenARecordWasTakenMeanwhile)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 26);
    bool added = false;
    sim.SetAfterReply([&](SimTerminal& s, const TSimRequest& r) {
        if (r.command == CmdReadRecords && !added) {
            added = true;
            TSimRecord late;
            late.userId = 999;
            late.seconds = 900000000;
            s.AddRecord(late);
        }
    });
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    sim.SetAfterReply(nullptr);
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01", "3C", "4E 02 00 00 1A", "30"}));
    EXPECT_EQ(sim.RecordCount(), 27);
    EXPECT_EQ(sim.NewRecordCount(), 1);
}

TEST_P(DownloadOn, AutoDeleteNeedsTheNewCounterUnchangedToo)
{
    // A full terminal overwrote its oldest record: the all-records counter stays, the new one grew.
    SysParam.AutoDelRec = true;
    Terminal(0, 26);
    int counts = 0;
    sim.SetHandler(CmdGetRecordCounts, [&](const QByteArray&, quint8&) {
        return QByteArray::fromHex("000000000000000000000000" "00001A") +
               QByteArray::fromHex(++counts == 1 ? "00001A" : "00001B");
    });
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01", "3C", "4E 02 00 00 1A", "30"}));
    EXPECT_EQ(sim.RecordCount(), 26);
}

TEST_P(DownloadOn, MonitoringSilencesTheLinesAndNeverDeletesAll)
{
    form.monitoring = true;
    SysParam.AutoDelRec = true;
    Terminal(0, 26);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01", "4E 02 00 00 1A", "30"}));
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));   // nothing new
    Terminal(0, 3);
    sim.Script(TSimFault::ReturnCode(1), CmdReadRecords);
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    sim.Script(TSimFault::Silent(), CmdGetRecordCounts);
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_TRUE(form.memo.isEmpty()) << form.memo.join('\n').toStdString();
    EXPECT_EQ(form.realTime.size(), 26);
    // The full download logs and may delete all even then (it runs there for unrepaired terminals).
    Terminal(0, 3);
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    EXPECT_EQ(form.MemoTexts(), QStringList{Done(3, 3)});
    EXPECT_EQ(Sent().mid(Sent().size() - 2), (QStringList{"4E 00 00 00 00", "30"}));
}

TEST_F(Download, NothingIsClearedUntilTheStoredRecordsAreOnDisk)
{
    // A reader of another program on an old snapshot keeps the log from being copied to disk.
    Terminal(0, 26);
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "reader");
    other.setDatabaseName(dir.filePath("Att2003.db"));
    ASSERT_TRUE(other.open());
    {
        QSqlQuery read(other);
        ASSERT_TRUE(read.exec("BEGIN"));
        ASSERT_TRUE(read.exec("select count(*) from Checkinout") && read.next());
        // The read is whole, but the step that settles it failed: the download fails.
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
        read.finish();
        read.exec("COMMIT");
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("reader");
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01"}));
    EXPECT_EQ(form.MemoTexts().size(), 2);
    EXPECT_EQ(Rows(), 26);
    EXPECT_EQ(sim.NewRecordCount(), 26);
}

TEST_P(DownloadOn, StopBetweenBatches)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 60);
    form.onPump = [](FakeWindow& f) { if (f.pumps == 2) f.busy = false; };
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    // The second batch was under way when the stop came; the third never started. The
    // memo says what the stopped read stored.
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 19"}));
    EXPECT_EQ(form.MemoTexts(), QStringList{Incomplete(60, 50)});
    EXPECT_EQ(Rows(), 50);
    EXPECT_EQ(sim.NewRecordCount(), 60);
}

// The stop button, pressed while a reply is on its way, settles nothing, whenever it
// comes: with the last batch (or one that went back), or with the second count of an
// automatic deletion, or with the one batch of a single-batch read. What came stays
// stored, the terminal keeps every record as it was, and the next read judges them; a
// manual read that came whole says so and that it stopped before its mark, one that did
// not says what it stored, and a monitoring pass writes nothing.
TEST_P(DownloadOn, AStopSettlesNothingWhateverReplyIsOnItsWay)
{
    const auto plain = [&] { Terminal(0, 26); };
    // A terminal that truly holds record 1 twice, among 100: the read goes on through it.
    const auto twice = [&] {
        Terminal(0, 70);
        sim.AddRecord(sim.Records()[0]);
        sim.GenerateRecords(29, 770000000);
        sim.ClearRequests();
    };
    // A terminal that answers the second batch with the first again.
    const auto goesBack = [&] {
        Terminal(0, 26);
        sim.SetRepeatedBatch(1);
    };
    const struct {
        const char* what;
        bool all, autoDelete, monitoring;
        std::function<void()> terminal;
        quint8 stopAt;   // the command whose last request is answered after the stop
        int nth;         // ... its nth request
        QStringList sent;
        QStringList memo;
        int rows;
        bool oneBatch = false;   // ReadNewRecordsBatch
    } cases[] = {
        {"new records, last batch", false, false, false, plain, CmdReadRecords, 2,
         {"3C", "40 02 19", "40 00 01"}, {Done(26, 26), StoppedBeforeMark}, 26},
        {"new records, automatic deletion, last batch", false, true, false, plain, CmdReadRecords, 2,
         {"3C", "40 02 19", "40 00 01"}, {Done(26, 26), StoppedBeforeMark}, 26},
        {"every record, automatic deletion, last batch", true, true, false, plain, CmdReadRecords, 2,
         {"3C", "40 01 19", "40 00 01"}, {Done(26, 26), StoppedBeforeSettle}, 26},
        {"new records, automatic deletion, second count", false, true, false, plain, CmdGetRecordCounts, 2,
         {"3C", "40 02 19", "40 00 01", "3C"}, {Done(26, 26), StoppedBeforeMark}, 26},
        {"one batch of new records", false, false, false, plain, CmdReadRecords, 1, {"3C", "40 02 19"},
         {StoppedBeforeMark}, 25, true},
        {"a record held twice, last batch", false, false, false, twice, CmdReadRecords, 4,
         {"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19"}, {Incomplete(100, 100, 99), SentTwice(1)}, 99},
        {"a batch that goes back", false, true, false, goesBack, CmdReadRecords, 2,
         {"3C", "40 02 19", "40 00 01"}, {Incomplete(26, 25)}, 25},
        {"monitoring, last batch", false, true, true, plain, CmdReadRecords, 2,
         {"3C", "40 02 19", "40 00 01"}, {}, 26},
        {"monitoring, a record held twice, last batch", false, false, true, twice, CmdReadRecords, 4,
         {"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19"}, {}, 99},
        {"monitoring, every record (an old terminal's pass), second count", true, true, true, plain,
         CmdGetRecordCounts, 2, {"3C", "40 01 19", "40 00 01", "3C"}, {Done(26, 26), StoppedBeforeSettle}, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        c.terminal();
        SysParam.AutoDelRec = c.autoDelete;
        form.monitoring = c.monitoring;
        form.saidReasons.Clear();
        // The reply is held until the stop came, however loaded the machine.
        const auto gate = std::make_shared<std::atomic<bool>>(false);
        sim.ScriptTimes(c.nth - 1, TSimFault(), c.stopAt);
        sim.Script(TSimFault::HeldUntil(gate), c.stopAt);
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            int asked = 0;
            for (const TSimRequest& r : sim.Requests()) asked += r.command == c.stopAt;
            if (asked < c.nth) return;
            stopper.stop();
            form.busy = false;
            *gate = true;
        });
        stopper.start(0);
        const int onTerminal = sim.RecordCount();
        EXPECT_FALSE(c.oneBatch ? ReadNewRecordsBatch(form, Name, TerminalId)
                     : c.all    ? ReadAllRecords(form, Name, TerminalId)
                                : ReadNewRecords(form, Name, TerminalId));
        EXPECT_FALSE(stopper.isActive());
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(sim.RecordCount(), onTerminal);
        EXPECT_EQ(sim.NewRecordCount(), onTerminal);

        // The next read finds the stored records stored and stores none twice.
        form.busy = true;
        sim.SetRepeatedBatch(-1);
        sim.ClearScript();
        ReadNewRecords(form, Name, TerminalId);
        EXPECT_EQ(Rows(), c.rows == 25 ? 26 : c.rows);
        form.monitoring = false;
    }
}

// With a terminal that takes a while over every answer, the download keeps it busy:
// each batch's request is on the wire before the window is pumped, and the request for
// batch n + 1 before batch n is stored.
TEST_P(DownloadOn, NextRequestIsOnTheWireBeforeABatchIsStored)
{
    Terminal(0, 3 * RecordBatchSize);
    sim.SetReplyDelay(20);
    auto reads = [this] {
        const auto requests = sim.Requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const TSimRequest& r) { return r.command == CmdReadRecords; }));
    };
    // The terminal's thread takes a request in a moment; a request that was never sent
    // does not come however long the wait.
    auto readsOnTheWire = [&](int atLeast) {
        for (int i = 0; i < 2000 && reads() < atLeast; ++i) QThread::msleep(1);
        return reads();
    };
    std::vector<int> atPump, atStore;
    form.onPump = [&](FakeWindow& f) { atPump.push_back(readsOnTheWire(f.pumps)); };
    form.onProgress = [&](FakeWindow& f) {
        const int stored = int(f.progressPosition) / RecordBatchSize;
        if (stored > 0) atStore.push_back(readsOnTheWire(std::min(stored + 1, 3)));
    };
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    sim.SetReplyDelay(0);
    EXPECT_EQ(atPump, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(atStore, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(Rows(), 3 * RecordBatchSize);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(form.MemoTexts(), QStringList{Done(75, 75)});
}

TEST_F(Download, DatabaseReadOnlyMidwayKeepsEveryRecordOnTheTerminal)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 60);
    // The third batch's request goes out before the second is stored; then the database
    // refuses. The first batch stays stored, and the reply on its way is taken.
    form.onPump = [this](FakeWindow& f) { if (f.pumps == 3) Exec("PRAGMA query_only=ON"); };
    EXPECT_FALSE(ReadAllRecords(form, Name, TerminalId));
    Exec("PRAGMA query_only=OFF");
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 01 19", "40 00 19", "40 00 0A"}));
    ASSERT_EQ(form.MemoTexts().size(), 3);
    EXPECT_EQ(form.MemoTexts().mid(0, 2), (QStringList{Failed, Incomplete(60, 60, 25)}));
    EXPECT_EQ(Rows(), 25);
    EXPECT_EQ(sim.RecordCount(), 60);
    EXPECT_EQ(sim.NewRecordCount(), 60);
    // The next download completes and stores the rest once.
    form.onPump = nullptr;
    form.memo.clear();
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    EXPECT_EQ(Rows(), 60);
    EXPECT_EQ(sim.RecordCount(), 0);
}

// A disk that fills during a download (a small file system of its own; root may mount
// one): the memo gives the program's full-disk words with the system's reason, not
// SQLite's, naming the database file, and the terminal keeps and re-offers every record.
TEST_F(Download, AFullDiskIsToldInTheProgramsWordsAndSettlesNothing)
{
    Terminal(0, 100);
    if (!DatabaseOnAFullDisk()) GTEST_SKIP() << "no small file system can be mounted here (not root)";
    SysParam.AutoDelRec = true;
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(form.MemoTexts(),
              (QStringList{Failed, Incomplete(100, 100, 0),
                           Name + "磁盘已满，无法写入数据库文件：" + fullDisk->FilePath("Att2003.db") + "（No space left on device）",
                           Name + "数据库撤销了本次读取中尚未提交的 100 条记录，它们仍留在考勤机上"}));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19"}));
    EXPECT_EQ(sim.NewRecordCount(), 100);
}

TEST_P(DownloadOn, FewerRecordsThanAskedSettlesNothing)
{
    SysParam.AutoDelRec = true;
    Terminal(0, 26);
    sim.SetRecordReplyLimit(20);
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "40 00 01"}));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Failed, Incomplete(26, 21), Fewer}));
    EXPECT_EQ(Rows(), 21);
    EXPECT_EQ(sim.NewRecordCount(), 26);
    sim.SetRecordReplyLimit(-1);
}

TEST_P(DownloadOn, SecondDownloadStoresNothingTwice)
{
    Terminal(0, 30);
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    const QStringList first = CheckinoutRows();
    form.memo.clear();
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    EXPECT_EQ(form.MemoTexts(), QStringList{Done(30, 30)});
    EXPECT_EQ(CheckinoutRows(), first);
    EXPECT_EQ(first.size(), 30);
    // The download's checkpoint interval ends with it.
    if (Engine() == DbEngine::SQLite) {
        EXPECT_EQ(DM->SetAutoCheckpoint(1000), 1000);
    }
}

TEST_P(DownloadOn, OneBatchOfNewRecords)
{
    Terminal(0, 30);
    EXPECT_TRUE(ReadNewRecordsBatch(form, Name, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", "4E 02 00 00 19"}));
    EXPECT_EQ(Rows(), 25);
    EXPECT_EQ(sim.NewRecordCount(), 5);
    // An empty reply un-marks nothing.
    sim.ClearRequests();
    sim.SetRecordReplyLimit(0);
    EXPECT_TRUE(ReadNewRecordsBatch(form, Name, TerminalId));
    sim.SetRecordReplyLimit(-1);
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19"}));
    EXPECT_EQ(sim.NewRecordCount(), 5);
    // A refused reply: Msg15, false.
    form.memo.clear();
    sim.Script(TSimFault::ReturnCode(3), CmdReadRecords);
    EXPECT_FALSE(ReadNewRecordsBatch(form, Name, TerminalId));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Failed, Incomplete(5, 0)}));
}

// A batch that met a repeat stores each record once and marks read only the records
// before the repeat, each at the place it was asked for: a record never sent (another
// came in its place) stays new, and the next batch reads it.
TEST_P(DownloadOn, OneBatchWithARepeatMarksOnlyTheRecordsBeforeIt)
{
    const struct {
        const char* what;
        std::function<void()> terminal;
        QString mark;
        int rows, stillNew;
        int nextRows;   // after a second batch
    } cases[] = {
        {"a record the terminal holds twice",
         [&] {
             Terminal(0, 10);
             sim.AddRecord(sim.Records()[4]);
             sim.GenerateRecords(4, 770000000);
         },
         "4E 02 00 00 0A", 14, 5, 14},
        {"record 3 in place of record 10", [&] { Terminal(0, 30), sim.SetRecordReplaced(0, 9, 2); }, "4E 02 00 00 09",
         24, 21, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        c.terminal();
        sim.ClearRequests();
        EXPECT_TRUE(ReadNewRecordsBatch(form, Name, TerminalId));
        sim.SetRecordReplaced(-1, 0, 0);
        EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19", c.mark}));
        EXPECT_EQ(form.MemoTexts(), QStringList{NewCameTwice(1, c.mark.right(2).toInt(nullptr, 16))});
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(sim.NewRecordCount(), c.stillNew);
        EXPECT_TRUE(ReadNewRecordsBatch(form, Name, TerminalId));
        EXPECT_EQ(Rows(), c.nextRows);
        EXPECT_EQ(sim.NewRecordCount(), 0);
    }
}

TEST_P(DownloadOn, CountersAndClearing)
{
    sim.SetCounters(7, 8, 9, 10);
    Terminal(4, 26);
    TRecordCounts counts;
    ASSERT_TRUE(GetRecordCounts(form, Name, counts, TerminalId));
    EXPECT_EQ(std::vector<int>({counts.Staff, counts.Fingerprints, counts.Passwords, counts.Cards, counts.AllRecords,
                                counts.NewRecords}),
              std::vector<int>({7, 8, 9, 10, 30, 26}));
    sim.Script(TSimFault::WrongCode(0xBD));
    EXPECT_FALSE(GetRecordCounts(form, Name, counts, TerminalId));
    EXPECT_EQ(counts.AllRecords, 30);
    EXPECT_EQ(form.MemoTexts(), QStringList{"7[Gate]读取考勤机上的记录数信息失败"});

    EXPECT_TRUE(ClearRecordFlags(form, Name, 0, TerminalId));
    EXPECT_EQ(sim.NewRecordCount(), 0);
    sim.Script(TSimFault::ReturnCode(1));
    EXPECT_FALSE(ClearAllRecords(form, Name, TerminalId));
    form.monitoring = true;
    EXPECT_TRUE(ClearAllRecords(form, Name, TerminalId));
    // The count's answer came to another request only: before the next request the link
    // is brought back in step.
    EXPECT_EQ(Sent().mid(2), (QStringList{"30", "4E 01 00 00 00", "4E 00 00 00 00", "4E 00 00 00 00"}));
    // Failure is logged even while monitoring; success only while it is off.
    EXPECT_EQ(form.MemoTexts().mid(1), QStringList{"7[Gate]清除考勤记录失败"});
    EXPECT_EQ(sim.RecordCount(), 0);
}

// A database file removed (a copy kept aside) or replaced by a copy while the program
// runs takes the read's records into the file the connection still has open, where no one
// finds them: the read says none is stored, nothing on the terminal is marked or deleted,
// the memo names the file, and the file put back in its place gets every record from the
// next read.
TEST_F(Download, ARemovedOrReplacedDatabaseFileSettlesNothing)
{
    const QString file = dir.filePath("Att2003.db");
    const QString kept = dir.filePath("kept.db");
    const struct {
        const char* what;
        bool autoDelete;
        std::function<void()> change;
    } cases[] = {
        {"removed", false, [&] { ASSERT_TRUE(QFile::copy(file, kept) && QFile::remove(file)); }},
        {"replaced by a copy", true, [&] {
             ASSERT_TRUE(QFile::copy(file, kept) && QFile::remove(file) && QFile::rename(kept, file));
             ASSERT_TRUE(QFile::copy(file, kept));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();
        SysParam.AutoDelRec = c.autoDelete;
        Terminal(0, 5);
        ASSERT_TRUE(DM->MakeDurable());   // the copy holds what the file held
        c.change();
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
        for (const QString& request : Sent()) EXPECT_FALSE(request.startsWith("4E")) << request.toStdString();
        EXPECT_EQ(sim.RecordCount(), 5);
        EXPECT_EQ(sim.NewRecordCount(), 5);
        EXPECT_EQ(form.MemoTexts(), (QStringList{Failed, Incomplete(5, 5, 0),
                                                 Name + "数据库文件 " + file +
                                                     " 在本软件运行时被移走或替换，本软件保存的数据写不进它，"
                                                     "因此考勤机上的记录和人员保持不动。请重新启动本软件后再试。",
                                                 Name + "数据库撤销了本次读取中尚未提交的 5 条记录，它们仍留在考勤机上"}));

        DM->Close();
        QFile::remove(file);
        QFile::remove(file + "-wal");
        QFile::remove(file + "-shm");
        ASSERT_TRUE(QFile::rename(kept, file));
        ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
        EXPECT_EQ(Rows(), 5);
        EXPECT_EQ(sim.NewRecordCount(), 0);
        Exec("delete from Checkinout");
    }
}

// The file removed, moved away or replaced (a database of another lineage moved over it)
// during a read: the read goes on into the file it has open, whose log SQLite would leave
// at the path as the program ends. That log is emptied into the file it belongs to: the
// file put at the path (a copy, after the end, or the one moved over it) opens at the
// next start as it was put there, and a file moved away keeps every row committed to it.
TEST_F(Download, TheLogOfAFileMovedAwayDuringAReadReachesNoFileInItsPlace)
{
    const QString file = dir.filePath("Att2003.db");
    const QString other = dir.filePath("other.db");
    const QString away = dir.filePath("away.db");
    const auto rename = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const struct {
        const char* what;
        std::function<void()> during;   // during the read
        bool copyAfter;                 // the copy is put at the path after the end
    } cases[] = {
        {"removed", [&] { QFile::remove(file); }, true},
        {"moved away", [&] { rename(file, away); }, true},
        {"replaced", [&] { rename(other, file); }, false},
    };
    const QString fresh = dir.filePath("fresh.db");
    DM->Close();
    ASSERT_TRUE(QFile::copy(file, fresh));
    QFile::remove(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(QFile::copy(fresh, file));
        ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();
        {
            TDM copy;
            copy.SchemaFile = DM->SchemaFile;
            ASSERT_TRUE(copy.Open("Provider=QSQLITE;Data Source=" + other, &error)) << error.toStdString();
            ASSERT_TRUE(RunSql(copy.Database(), "insert into Userinfo(Userid,Name) values('copy','Copy')").Ok);
        }
        ASSERT_FALSE(QFile::exists(other + "-wal"));
        constexpr int batches = 120;
        const int total = batches * RecordBatchSize;
        Terminal(0, total);
        int reads = 0;
        sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
            if (r.command != CmdReadRecords) return;
            // Every tenth batch, between two moves, the lock has been held long enough
            // that its group commits.
            if (++reads % 10 == 5) AdvanceTestTick(TWriteGroups::HoldMs);
            if (reads == batches / 3) c.during();
        });
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
        sim.SetAfterReply(nullptr);
        ASSERT_GT(reads, batches / 3);
        EXPECT_EQ(sim.NewRecordCount(), total);
        ASSERT_TRUE(QFile::exists(file + "-wal"));

        DM->Close();   // the end
        EXPECT_EQ(QFileInfo(file + "-wal").size(), 0);
        if (c.copyAfter) {
            ASSERT_TRUE(rename(other, file));
        }
        ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();   // the next start
        EXPECT_EQ(Scalar("PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(Rows(), 0);
        EXPECT_EQ(Scalar("select group_concat(Userid) from Userinfo").toString(), "copy");
        DM->Close();
        if (QFile::exists(away)) {
            ASSERT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + away, &error)) << error.toStdString();
            EXPECT_GE(Rows(), RecordBatchSize) << "what was committed before the move";
            DM->Close();
        }
        for (const QString& f : {file, away, other})
            for (const char* side : {"", "-wal", "-shm"}) QFile::remove(f + side);
    }
}

TEST_F(Download, KilledBetweenCommitsLosesNothingAndSettlesNothingUndurable)
{
    // The program dies at the 50th batch, in another process, its groups committed as
    // the clock says.
    constexpr int killedAt = 50;
    const int batches = killedAt + 10;
    const int total = batches * RecordBatchSize;
    Terminal(0, total);
    DisconnectTerminal();   // the terminal serves one connection at a time
    QProcess child;
    std::atomic<qint64> childPid{0};
    int reads = 0;
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command != CmdReadRecords || ++reads != killedAt) return;
        for (int i = 0; i < 500 && childPid == 0; ++i) QThread::msleep(10);
        ::kill(pid_t(childPid.load()), SIGKILL);
    });
    child.start(RECORD_DOWNLOAD_PROBE, {dir.filePath("Att2003.db"), QString::number(server.Port()),
                                        QString::number(MachineNumber)});
    ASSERT_TRUE(child.waitForStarted(10000));
    childPid = child.processId();
    ASSERT_TRUE(child.waitForFinished(30000));
    sim.SetAfterReply(nullptr);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    // What was committed stays, whole batches; the rest is still on the terminal, none of it settled.
    EXPECT_EQ(Rows() % RecordBatchSize, 0);
    EXPECT_LE(Rows(), killedAt * RecordBatchSize);
    EXPECT_EQ(sim.NewRecordCount(), total);
    EXPECT_FALSE(Sent().join(',').contains("4E"));

    // The next download stores the rest once. When the terminal is told to un-mark, the
    // database file itself holds every record, and the trace every request before it.
    const QString atSettle = dir.filePath("at-settle.db");
    int tracedReads = -1;
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command != CmdClearRecords) return;
        QFile::copy(dir.filePath("Att2003.db"), atSettle);
        static const QRegularExpression readRequest("^\\d\\d:\\d\\d:\\d\\d  A5( ..){4} 40 ");
        tracedReads = int(TraceLines().filter(readRequest).size());
    });
    ASSERT_TRUE(ConnectTerminal());
    EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
    sim.SetAfterReply(nullptr);
    EXPECT_EQ(Rows(), total);
    EXPECT_EQ(Scalar("select count(distinct Userid || ' ' || CheckTime) from Checkinout").toInt(), total);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(tracedReads, batches);
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "at-settle");
        copy.setDatabaseName(atSettle);
        ASSERT_TRUE(copy.open());
        QSqlQuery q(copy);
        ASSERT_TRUE(q.exec("select count(*) from Checkinout") && q.next());
        EXPECT_EQ(q.value(0).toInt(), total);
    }
    QSqlDatabase::removeDatabase("at-settle");
}

// The download in a process of its own, which a stop signal reaches as it reaches the
// program (Busy cleared, every wait given up), on the terminal of 26 new records. The
// reply to the nth request of `held` is held until the process has ended; the signal is
// sent as that request comes. Returns the process's output.
class DownloadStopSignal : public Download {
protected:
    QString RunProbe(const QStringList& options, quint8 held = 0, int nth = 0)
    {
        ConnectTerminal();
        Exec("delete from Checkinout");
        Terminal(0, 26);
        DisconnectTerminal();   // the terminal serves one connection at a time
        const auto gate = std::make_shared<std::atomic<bool>>(false);
        std::atomic<qint64> childPid{0};
        int seen = 0;
        if (held != 0) {
            sim.ScriptTimes(nth - 1, TSimFault(), held);
            sim.Script(TSimFault::HeldUntil(gate), held);
            sim.SetAfterReply([&, held, nth](SimTerminal&, const TSimRequest& r) {
                if (r.command != held || ++seen != nth) return;
                for (int i = 0; i < 500 && childPid == 0; ++i) QThread::msleep(10);
                ::kill(pid_t(childPid.load()), SIGTERM);
            });
        }
        QProcess child;
        child.start(RECORD_DOWNLOAD_PROBE, QStringList{dir.filePath("Att2003.db"), QString::number(server.Port()),
                                                       QString::number(MachineNumber)} + options);
        EXPECT_TRUE(child.waitForStarted(10000));
        childPid = child.processId();
        EXPECT_TRUE(child.waitForFinished(30000));
        *gate = true;
        sim.SetAfterReply(nullptr);
        sim.ClearScript();
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(child.exitCode(), 1) << out.toStdString();
        return out;
    }
};

// A stop signal while the terminal's answer to a settle step is on its way (the terminal
// has done it), or while the second count is: the memo says what is known (a request whose
// answer was not awaited may have been carried out, a read stopped before its settle step
// says so), never that the terminal failed, and nothing goes out after the signal.
TEST_F(DownloadStopSignal, AWaitGivenUpIsToldAsGivenUp)
{
    const QString Probe = "probe";
    const struct {
        const char* what;
        QStringList options;
        quint8 held;
        int nth;
        QStringList sent;
        QString told, notTold;
        int left, newLeft;   // records on the terminal afterwards, and new ones among them
    } cases[] = {
        {"the mark of new records", {"new"}, CmdClearRecords, 1, {"3C", "40 02 19", "40 00 01", "4E 02 00 00 1A"},
         "停止时未等待考勤机对标记已读的答复：考勤机可能已将这些记录标记为已读，未标记的记录下次读取时再次读取",
         "将考勤记录标记为已读失败", 26, 0},
        {"the automatic deletion", {"all", "auto-delete"}, CmdClearRecords, 1,
         {"3C", "40 01 19", "40 00 01", "3C", "4E 00 00 00 00"},
         "停止时未等待考勤机对清除考勤记录的答复：考勤机上的记录可能已被删除", "清除考勤记录失败", 0, 0},
        {"the second count", {"all", "auto-delete"}, CmdGetRecordCounts, 2, {"3C", "40 01 19", "40 00 01", "3C"},
         "读取已在处理考勤机上的记录之前停止：考勤机上的记录未做任何处理", "读取考勤机上的记录数信息失败", 26, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = RunProbe(c.options, c.held, c.nth);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_TRUE(out.contains(Probe + QStringLiteral("读取考勤记录完成，记录总数：26 ，读取成功：26 "))) << out.toStdString();
        EXPECT_TRUE(out.contains(Probe + c.told)) << out.toStdString();
        EXPECT_FALSE(out.contains(c.notTold)) << out.toStdString();
        EXPECT_EQ(Rows(), 26);
        EXPECT_EQ(sim.RecordCount(), c.left);
        EXPECT_EQ(sim.NewRecordCount(), c.newLeft);
    }
}

// A stop signal that came while one batch of new records was stored, before the window's
// message loop had handled it: the batch stays stored and its mark does not go out.
TEST_F(DownloadStopSignal, NoMarkGoesOutAfterAStopSignal)
{
    RunProbe({"batch", "signal-at-store"});
    EXPECT_EQ(Sent(), (QStringList{"3C", "40 02 19"}));
    EXPECT_EQ(Rows(), 25);
    EXPECT_EQ(sim.NewRecordCount(), 26);
}

// A line that says records were marked read or deleted on the terminal comes only after
// the terminal confirmed it; a mark or a deletion the terminal refused writes its failure
// line, the records stay new, and the download fails. Each line is checked against the
// 0x4E requests the terminal had received when it was written.
TEST_P(DownloadOn, AMarkOrDeletionIsToldOnlyOnceTheTerminalConfirmedIt)
{
    enum TReadKind { All, New, OneBatch };
    const auto twice = [&](int before, int again, int after) {
        return [=, this] {
            Terminal(0, before);
            sim.AddRecord(sim.Records()[size_t(again)]);
            sim.GenerateRecords(after, 770000000);
        };
    };
    const QStringList fourNew{"3C", "40 02 19", "40 00 19", "40 00 19", "40 00 19"};
    const struct {
        const char* what;
        TReadKind read;
        bool autoDelete;
        bool refused;
        std::function<void()> terminal;
        QStringList sent;
        QStringList memo;
        std::vector<int> marksSent;   // for each memo line: the 0x4E requests the terminal had then
        int stillNew;
        int left;
        bool ok = false;
    } cases[] = {
        {"a record twice, the mark refused", New, false, true, twice(70, 0, 29), fourNew + QStringList{MarkRequest(70)},
         {Failed, Incomplete(100, 100, 99), SentTwice(1), MarkFailed}, {1, 1, 1, 1}, 100, 100},
        {"a record twice, the mark confirmed", New, false, false, twice(70, 0, 29), fourNew + QStringList{MarkRequest(70)},
         NewCameTwice(100, 99, 1, 70), {1, 1, 1}, 30, 100},
        {"a batch again, the mark refused", New, true, true, [&] { Terminal(0, 60), sim.SetRepeatedBatch(1); },
         {"3C", "40 02 19", "40 00 19", MarkRequest(25)}, {Failed, Incomplete(60, 25), RepeatedBatch, MarkFailed},
         {1, 1, 1, 1}, 60, 60},
        {"a whole read, the mark refused", New, false, true, [&] { Terminal(0, 26); },
         {"3C", "40 02 19", "40 00 01", MarkRequest(26)}, {Done(26, 26), MarkFailed}, {0, 1}, 26, 26},
        {"a whole read, the deletion refused", New, true, true, [&] { Terminal(0, 26); },
         {"3C", "40 02 19", "40 00 01", "3C", "4E 00 00 00 00"}, {Done(26, 26), ClearFailed}, {0, 1}, 26, 26},
        {"a whole read, the deletion confirmed", New, true, false, [&] { Terminal(0, 26); },
         {"3C", "40 02 19", "40 00 01", "3C", "4E 00 00 00 00", "30"}, {Done(26, 26), Name + "清除考勤记录成功"}, {0, 1}, 0,
         0, true},
        {"every record, the mark refused", All, false, true, [&] { Terminal(4, 26); },
         {"3C", "40 01 19", "40 00 05", MarkRequest(26)}, {Done(30, 30), MarkFailed}, {0, 1}, 26, 30},
        {"one batch with a record twice, the mark refused", OneBatch, false, true, twice(10, 4, 4),
         {"3C", "40 02 19", MarkRequest(10)}, {SentTwice(1), MarkFailed}, {1, 1}, 15, 15},
        {"one batch, the mark refused", OneBatch, false, true, [&] { Terminal(0, 5); }, {"3C", "40 02 19", MarkRequest(5)},
         {MarkFailed}, {1}, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        c.terminal();
        sim.ClearRequests();
        SysParam.AutoDelRec = c.autoDelete;
        if (c.refused) RefuseClearing(sim);
        std::vector<int> marksSent;
        form.onLine = [&](FakeWindow&, const QString&) {
            marksSent.push_back(int(Sent().filter(QRegularExpression("^4E")).size()));
        };
        const bool ok = c.read == All   ? ReadAllRecords(form, Name, TerminalId)
                        : c.read == New ? ReadNewRecords(form, Name, TerminalId)
                                        : ReadNewRecordsBatch(form, Name, TerminalId);
        form.onLine = nullptr;
        sim.SetHandler(CmdClearRecords, nullptr);
        sim.SetRepeatedBatch(-1);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(marksSent, c.marksSent);
        EXPECT_EQ(sim.NewRecordCount(), c.stillNew);
        EXPECT_EQ(sim.RecordCount(), c.left);
    }
}

// A mark or a deletion whose answer did not come within the reply time-out (a mark of
// many records on a busy PC, a reply cut short or damaged on its way) may well be done:
// the terminal here carried each out and its answer was lost. It is told as possibly
// done, never as the terminal's failure, and the read is not complete.
TEST_P(DownloadOn, AMarkOrDeletionWhoseAnswerDidNotComeIsToldAsPossiblyDone)
{
    const auto markUnanswered = [&](const QString& why) {
        return Name + "考勤机未确认标记已读（" + why + "）：考勤机可能已将这些记录标记为已读，未标记的记录下次读取时再次读取";
    };
    const auto clearUnanswered = [&](const QString& why) {
        return Name + "考勤机未确认清除考勤记录（" + why + "）：考勤机上的记录可能已被删除";
    };
    const QString noAnswer = "在答复时限内没有收到答复";
    enum TRun { New, OneBatch, ClearTool };
    const struct {
        const char* what;
        TRun run;
        bool autoDelete;
        TSimFault fault;
        QStringList memo;
        int stillNew;
        int left;
    } cases[] = {
        {"the mark, no answer", New, false, TSimFault::Silent(), {Done(26, 26), markUnanswered(noAnswer)}, 0, 26},
        {"the mark, an answer cut short", New, false, TSimFault::Partial(6),
         {Done(26, 26), markUnanswered("答复中途中断，未收完整")}, 0, 26},
        {"the mark, a damaged answer", New, false, TSimFault::BadCrc(),
         {Done(26, 26), markUnanswered("收到的答复已损坏")}, 0, 26},
        {"the automatic deletion, no answer", New, true, TSimFault::Silent(), {Done(26, 26), clearUnanswered(noAnswer)}, 0, 0},
        {"the single-batch mark, no answer", OneBatch, false, TSimFault::Silent(), {markUnanswered(noAnswer)}, 1, 26},
        {"the deletion tool, no answer", ClearTool, false, TSimFault::Silent(), {clearUnanswered(noAnswer)}, 0, 0},
        // Last: the connection is gone after it.
        {"the mark, the terminal closes the connection", New, false, TSimFault::CloseAfter(0),
         {Done(26, 26), markUnanswered("终端关闭了连接")}, 0, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        Terminal(0, 26);
        sim.ClearRequests();
        SysParam.AutoDelRec = c.autoDelete;
        sim.Script(c.fault, CmdClearRecords);
        const bool ok = c.run == New        ? ReadNewRecords(form, Name, TerminalId)
                        : c.run == OneBatch ? ReadNewRecordsBatch(form, Name, TerminalId)
                                            : ClearAllRecords(form, Name, TerminalId);
        sim.ClearScript();
        EXPECT_FALSE(ok);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(sim.NewRecordCount(), c.stillNew);
        EXPECT_EQ(sim.RecordCount(), c.left);
    }
    SysParam.AutoDelRec = false;
}

// The replies carry no request number: a frame that answers another request (a batch
// reply or a count sent twice, or one nobody asked for) that comes before the mark's or
// the deletion's answer is passed over, and the terminal's confirmation is taken. That
// frame is one answer more than was asked for: an answer taken may be another's, so the
// mark or deletion (which the terminal carried out) is told as not confirmed.
TEST_P(DownloadOn, AnAnswerToAnotherRequestIsNotTakenForTheMarksAnswer)
{
    const QString unconfirmed = Name + "考勤机未确认该请求（考勤机发送的答复多于所问）：它可能已执行";
    enum TRun { New, All, OneBatch };
    const TSimFault stray = TSimFault::Noise(SimReplyFrame(TerminalId, ReplyCodeOf(CmdReadRecords), 0, QByteArray(1, '\0')));
    const struct {
        const char* what;
        TRun run;
        bool autoDelete;
        std::function<void()> fault;
        QStringList memo;
        int stillNew;
        int left;
    } cases[] = {
        {"a stray frame before the mark's answer", New, false, [&] { sim.Script(stray, CmdClearRecords); },
         {Done(100, 100), unconfirmed}, 0, 100},
        {"a stray frame before the deletion's answer", All, true, [&] { sim.Script(stray, CmdClearRecords); },
         {Done(100, 100), unconfirmed}, 0, 0},
        {"a stray frame before the single batch's mark", OneBatch, false, [&] { sim.Script(stray, CmdClearRecords); },
         {}, 75, 100},
        {"the last batch reply sent twice", New, false,
         [&] {
             for (int i = 0; i < 3; ++i) sim.Script(TSimFault(), CmdReadRecords);
             sim.Script(TSimFault::Again(), CmdReadRecords);
         },
         {Done(100, 100), unconfirmed}, 0, 100},
        {"the second count sent twice", All, true,
         [&] {
             sim.Script(TSimFault(), CmdGetRecordCounts);
             sim.Script(TSimFault::Again(), CmdGetRecordCounts);
         },
         {Done(100, 100), unconfirmed}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        Terminal(0, 100);
        SysParam.AutoDelRec = c.autoDelete;
        c.fault();
        const bool ok = c.run == New ? ReadNewRecords(form, Name, TerminalId)
                        : c.run == All ? ReadAllRecords(form, Name, TerminalId)
                                       : ReadNewRecordsBatch(form, Name, TerminalId);
        sim.ClearScript();
        EXPECT_EQ(ok, c.run == OneBatch);
        if (c.run != OneBatch) {
            EXPECT_EQ(form.MemoTexts(), c.memo);
        }
        EXPECT_TRUE(form.MemoTexts().filter("失败").isEmpty()) << form.MemoTexts().join('\n').toStdString();
        EXPECT_EQ(sim.NewRecordCount(), c.stillNew);
        EXPECT_EQ(sim.RecordCount(), c.left);
    }
    SysParam.AutoDelRec = false;
}

// The stop button while the terminal answers the mark only that it is busy, or while
// nothing of its answer has come: the wait ends at once, not when the busy replies run
// past the exchange's limit nor at the reply time-out, and the mark is told as not
// awaited (the terminal may still do it), not as unanswered.
TEST_P(DownloadOn, AStopEndsTheWaitForAnAnswerAtOnce)
{
    TSimFault busy = TSimFault::Busy(30);
    busy.busyTickMs = 1000;   // 30 s of busy replies: far past the exchange's limit
    TSimFault silent = TSimFault::Silent();
    silent.holdClock = true;   // the test moves the clock past the time-out after the stop
    for (const TSimFault& fault : {busy, silent}) {
        SCOPED_TRACE(fault.silent ? "nothing of the answer came" : "only busy answers came");
        Reconnect();   // nothing goes out on a link after its stop
        form.busy = true;
        Terminal(0, 26);
        sim.Script(fault, CmdClearRecords);
        // Right after the stop the time-out passes: a wait that the stop did not end runs out.
        StopOnceAsked(CmdClearRecords, true);
        EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
        sim.SetAfterReply({});
        sim.ClearScript();
        const QStringList memo = form.MemoTexts();
        EXPECT_TRUE(memo.contains(Name + "停止时未等待考勤机对标记已读的答复：考勤机可能已将这些记录标记为已读，未标记的记录下次读取时再次读取"))
            << memo.join('\n').toStdString();
        EXPECT_TRUE(memo.filter("未确认").isEmpty()) << memo.join('\n').toStdString();
    }
}

// A batch cut short leaves the link out of step; the read-only request that brings it back
// gets only busy answers, and the stop button is pressed: the run ends there. No other
// request to bring the link back, and no resend of the batch, goes out after the stop.
TEST_P(DownloadOn, AStopWhileTheLinkIsBroughtBackInStepSendsNothingMore)
{
    Terminal(0, 100);
    sim.Script(TSimFault(), CmdReadRecords);
    sim.Script(TSimFault::Partial(12), CmdReadRecords);
    TSimFault onlyBusy = TSimFault::Busy(1);
    onlyBusy.silent = true;
    onlyBusy.holdClock = true;   // the wait lasts until the stop
    sim.Script(onlyBusy, CmdGetParams);
    StopOnceAsked(CmdGetParams);
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    sim.SetAfterReply({});
    sim.ClearScript();
    std::vector<quint8> sent;
    for (const TSimRequest& r : sim.Requests()) sent.push_back(r.command);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), CmdGetParams) << "nothing after the stop";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CmdGetParams), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CmdReadRecords), 2);
    EXPECT_EQ(sim.NewRecordCount(), 100) << "nothing settled";
    EXPECT_EQ(Rows(), 25) << "the batch that came stays stored";
}

// While monitoring, a terminal that refuses every mark says so once, however many passes
// read its records again; once a mark is confirmed, a later refusal is told again.
TEST_P(DownloadOn, MonitoringTellsARefusedMarkOnce)
{
    form.monitoring = true;
    Terminal(0, 26);
    RefuseClearing(sim);
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId)) << pass;
    EXPECT_EQ(form.MemoTexts(), QStringList{MarkFailed});
    EXPECT_EQ(sim.NewRecordCount(), 26);
    sim.SetHandler(CmdClearRecords, nullptr);
    EXPECT_TRUE(ReadNewRecords(form, Name, TerminalId));
    EXPECT_EQ(sim.NewRecordCount(), 0);
    sim.GenerateRecords(5, 770000000);
    RefuseClearing(sim);
    EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
    sim.SetHandler(CmdClearRecords, nullptr);
    EXPECT_EQ(form.MemoTexts(), (QStringList{MarkFailed, MarkFailed}));
    EXPECT_EQ(Rows(), 31);
    form.monitoring = false;
}

// While monitoring, a pass that the terminal's silence or refusal, or the stop button,
// ended mid-read writes nothing of it: none of its records is marked, and the next pass
// gives their account. A mark is then told the same way whatever ended the pass before;
// only a pass that told the same mark keeps it from being told again. The terminal holds
// 60 new records, the first one again at place 26: the pass before meets the repeat in
// its second batch, and a whole pass marks the 25 before it.
TEST_P(DownloadOn, MonitoringTellsAMarkWhateverEndedThePassBefore)
{
    const auto terminal = [&] {
        Terminal(0, 25);
        sim.AddRecord(sim.Records()[0]);
        sim.GenerateRecords(34, 770000000);
    };
    const QStringList marked{NewCameTwice(1, 25)};
    const struct {
        const char* what;
        std::function<void()> hinder;   // the pass before
        QStringList before;             // the lines of the pass before
        QStringList then;               // the lines of the pass that marks
    } cases[] = {
        {"the terminal falls silent at the third batch",
         [&] {
             sim.ScriptTimes(2, TSimFault(), CmdReadRecords);
             sim.Script(TSimFault::Silent(), CmdReadRecords);
         },
         {}, marked},
        {"the terminal refuses the third batch",
         [&] {
             sim.ScriptTimes(2, TSimFault(), CmdReadRecords);
             sim.Script(TSimFault::ReturnCode(1), CmdReadRecords);
         },
         {}, marked},
        {"the stop button after two batches", [&] { form.onPump = [](FakeWindow& f) { if (f.pumps == 2) f.busy = false; }; },
         {}, marked},
        {"the mark refused", [&] { RefuseClearing(sim); }, {SentTwice(1), MarkFailed}, marked},
        {"the same mark", [] {}, marked, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.saidReasons.Clear();
        for (int pass = 0; pass < 2; ++pass) {
            terminal();
            if (pass == 0) c.hinder();
            form.pumps = 0;
            form.monitoring = true;
            EXPECT_FALSE(ReadNewRecords(form, Name, TerminalId));
            form.monitoring = false;
            form.onPump = nullptr;
            form.busy = true;
            sim.ClearScript();
            sim.SetHandler(CmdClearRecords, nullptr);
            EXPECT_EQ(form.MemoTexts(), pass == 0 ? c.before : c.then) << pass << form.memo.join('\n').toStdString();
        }
        EXPECT_EQ(sim.NewRecordCount(), 35);
    }
}

// The counts of a read that is not whole tell what came and what the read added, and its
// reasons never contradict each other: "received" counts every record that came (also a
// batch on its way when the database refused the one before), "stored now" only the rows
// this read added, and the rows the database held already are told apart.
TEST_P(DownloadOn, CountsTellWhatCameAndWhatTheReadAdded)
{
    const struct {
        const char* what;
        bool all;
        bool monitoring;
        int records;        // on the terminal
        int announced;      // by its counters
        int storedBefore;   // of its first records, in the database before the read
        std::vector<int> batches;   // the records of each reply, whatever was asked (empty: as asked)
        QString refused;    // the user whose row the database refuses
        int stopAtPump;     // the stop button (0: never)
        bool whole;
        QStringList memo;   // the first lines
        int rows;           // in the database afterwards (on SQLite)
    } cases[] = {
        {"the database refuses the second of four batches", true, false, 100, 100, 0, {}, "40", 0, false,
         {Failed, Incomplete(100, 75, 25)}, 25},
        {"the same, while monitoring", false, true, 100, 100, 0, {}, "40", 0, false, {Failed, Incomplete(100, 75, 25)}, 25},
        {"46 records stored already, 50 announced", false, false, 46, 50, 46, {}, {}, 0, false,
         {Failed, Incomplete(50, 46, 0, 46), Fewer}, 46},
        {"20 of 46 stored already, 50 announced", true, false, 46, 50, 20, {}, {}, 0, false,
         {Failed, Incomplete(50, 46, 26, 20), Fewer}, 46},
        {"a stop after records stored already", false, false, 60, 60, 30, {}, {}, 2, false, {Incomplete(60, 50, 20, 30)},
         50},
        {"35 in the first batch where 30 were announced, then none", false, false, 35, 30, 0, {35, 0}, {}, 0, false,
         {Failed, Incomplete(30, 35), TooMany}, 35},
        {"30 in the first batch where 30 were announced, then none", false, false, 30, 30, 0, {30, 0}, {}, 0, true,
         {Done(30, 30)}, 30},
        {"20 in the first batch where 30 were announced, then none", false, false, 30, 30, 0, {20, 0}, {}, 0, false,
         {Failed, Incomplete(30, 20), ShortRead}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        Terminal(0, c.records);
        if (c.storedBefore > 0) {
            sim.SetRecordReplyLimit(c.storedBefore);
            sim.SetHandler(CmdGetRecordCounts, [n = c.storedBefore](const QByteArray&, quint8&) { return AnnouncedCounts(n); });
            ASSERT_TRUE(ReadAllRecords(form, Name, TerminalId)) << form.memo.join(QLatin1Char('\n')).toStdString();
            sim.SetRecordReplyLimit(-1);
            Terminal(0, c.records);
            ASSERT_EQ(Rows(), c.storedBefore);
        }
        sim.SetHandler(CmdGetRecordCounts, [n = c.announced](const QByteArray&, quint8&) { return AnnouncedCounts(n); });
        if (!c.batches.empty()) {
            const std::vector<TSimRecord> held = sim.Records();
            sim.SetHandler(CmdReadRecords, [held, sizes = c.batches, batch = size_t(0), next = size_t(0)](
                                               const QByteArray& data, quint8&) mutable {
                if (data[0] != char(BatchNext)) batch = next = 0;
                const size_t n = batch < sizes.size() ? size_t(sizes[batch++]) : 0;
                QByteArray reply(1, char(n));
                for (size_t i = 0; i < n && next < held.size(); ++i, ++next) {
                    QByteArray record(AttRecordSize, '\0');
                    const TSimRecord& r = held[next];
                    EncodeAttRecord(Att(r.userId, r.seconds), reinterpret_cast<quint8*>(record.data()));
                    reply += record;
                }
                return reply;
            });
        }
        if (!c.refused.isEmpty())
            Exec("ALTER TABLE Checkinout ADD COLUMN Audited integer CHECK (Userid <> '" + c.refused + "')");
        form.pumps = 0;
        if (c.stopAtPump > 0)
            form.onPump = [at = c.stopAtPump](FakeWindow& f) { if (f.pumps == at) f.busy = false; };
        form.monitoring = c.monitoring;
        form.saidReasons.Clear();
        form.memo.clear();
        sim.ClearRequests();
        EXPECT_EQ(c.all ? ReadAllRecords(form, Name, TerminalId) : ReadNewRecords(form, Name, TerminalId), c.whole);
        form.monitoring = false;
        form.onPump = nullptr;
        form.busy = true;
        sim.SetHandler(CmdGetRecordCounts, nullptr);
        sim.SetHandler(CmdReadRecords, nullptr);
        if (!c.refused.isEmpty()) {
            // A server's check names the table's column, not the one added with it.
            if (Engine() != DbEngine::SQLite) Exec("ALTER TABLE Checkinout DROP CONSTRAINT checkinout_userid_check");
            Exec("ALTER TABLE Checkinout DROP COLUMN Audited");
        }
        QStringList memo = c.memo;
        int rows = c.rows;
        // A server ends the transaction at the refusal: the batch before it goes too.
        if (!c.refused.isEmpty() && !c.monitoring && Engine() != DbEngine::SQLite) {
            memo[1] = Incomplete(100, 75, 0);
            rows = 0;
        }
        EXPECT_EQ(form.MemoTexts().mid(0, memo.size()), memo);
        // Without a refusal, the lines above are all: one reason, never two that disagree.
        if (c.refused.isEmpty()) {
            EXPECT_EQ(form.MemoTexts().size(), memo.size());
        }
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(sim.NewRecordCount(), c.whole ? 0 : c.records);   // nothing settled that is not whole
    }
}

// A read that stores fewer records than came says why for each one not stored, and a read
// that is not whole gives its counts, however it ended: at the database's refusal (which
// takes the batch on its way too), at the terminal's refusal or at the stop button; the
// read of one batch as well.
TEST_P(DownloadOn, EveryRecordNotStoredIsToldAndEveryReadNotWholeGivesItsCounts)
{
    enum TReadKind { New, OneBatch };
    // Record 31 is record 5 again: batches 1 and 2 store 49 records; user 40 is in batch 3 only.
    const auto pair = [&] {
        Terminal(0, 30);
        sim.AddRecord(sim.Records()[4]);
        sim.GenerateRecords(69, 770000000);
    };
    // The first record's time names no date; user 40 is in batch 2.
    const auto unreadable = [&] {
        OldTerminalWithUnreadableFirstRecord();
        sim.GenerateRecords(59, OldCalendarSeconds(QDate(2020, 5, 4), 0));
    };
    const auto thirdBatchRefused = [&] {
        sim.ScriptTimes(2, TSimFault(), CmdReadRecords);
        sim.Script(TSimFault::ReturnCode(1), CmdReadRecords);
    };
    const auto stopAfterTwoBatches = [&] {
        form.pumps = 0;
        form.onPump = [](FakeWindow& f) { if (f.pumps == 2) f.busy = false; };
    };
    const QString reason = "(the database's reason)";
    const auto takenBack = [](int n) {
        return Name + QStringLiteral("数据库撤销了本次读取中尚未提交的 %1 条记录，它们仍留在考勤机上").arg(n);
    };
    const QString unreadableLine = Name + "1 条记录的时间无法读取，已留在考勤机上（见当天的日志）";
    const struct {
        const char* what;
        TReadKind read;
        std::function<void()> terminal;
        QString refused;                // the user whose row the database refuses
        std::function<void()> fault;
        QStringList memo;               // `reason` stands for the database's line
        QStringList serverMemo;         // where a server, which takes back what it had not committed, differs
    } cases[] = {
        {"a record twice, then the database refuses the third batch", New, pair, "40", {},
         {Failed, Incomplete(100, 100, 49), reason, SentTwice(1)},
         {Failed, Incomplete(100, 100, 0), reason, SentTwice(1), takenBack(49)}},
        {"an unreadable time, then the database refuses the second batch", New, unreadable, "40", {},
         {Failed, Incomplete(60, 60, 24), reason, unreadableLine},
         {Failed, Incomplete(60, 60, 0), reason, unreadableLine, takenBack(24)}},
        {"a record twice, then the terminal refuses the third batch", New, pair, {}, thirdBatchRefused,
         {Failed, Incomplete(100, 50, 49), SentTwice(1)}, {}},
        {"a record twice, then the stop button", New, pair, {}, stopAfterTwoBatches,
         {Incomplete(100, 50, 49), SentTwice(1)}, {}},
        {"one batch, which the database refuses", OneBatch, [&] { Terminal(0, 30); }, "10", {},
         {Failed, Incomplete(30, 25, 0), reason}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Checkinout");
        c.terminal();
        if (!c.refused.isEmpty())
            Exec("ALTER TABLE Checkinout ADD COLUMN Audited integer CHECK (Userid <> '" + c.refused + "')");
        if (c.fault) c.fault();
        sim.ClearRequests();
        form.memo.clear();
        EXPECT_FALSE(c.read == New ? ReadNewRecords(form, Name, TerminalId) : ReadNewRecordsBatch(form, Name, TerminalId));
        form.onPump = nullptr;
        form.busy = true;
        sim.ClearScript();
        CurMachine.NewTimeFormat = true;
        if (!c.refused.isEmpty()) {
            if (Engine() != DbEngine::SQLite) Exec("ALTER TABLE Checkinout DROP CONSTRAINT checkinout_userid_check");
            Exec("ALTER TABLE Checkinout DROP COLUMN Audited");
        }
        const QStringList expected = Engine() != DbEngine::SQLite && !c.serverMemo.isEmpty() ? c.serverMemo : c.memo;
        QStringList memo = form.MemoTexts();
        const qsizetype at = expected.indexOf(reason);
        if (at >= 0 && at < memo.size()) {
            EXPECT_FALSE(memo[at].isEmpty());
            memo[at] = reason;
        }
        EXPECT_EQ(memo, expected) << memo.join('\n').toStdString();
        EXPECT_EQ(sim.NewRecordCount(), sim.RecordCount()) << "nothing settled";
    }
}
