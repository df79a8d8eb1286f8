// Terminals that announce more than they send, or send the same block for ever: each
// read ends, keeps what it read, says so in the memo and deletes nothing on the terminal.
#include "StaffFixture.h"
#include "fakes/SimDeviceLog.h"
#include "fakes/SimEndless.h"
#include "fakes/SimPhotos.h"
#include "terminal/CommandRoutine.h"
#include "terminal/OperationLog.h"
#include "terminal/Photos.h"
#include "terminal/RecordDownload.h"
#include <QDir>
#include <QFile>
#include <functional>

namespace {
const QString Name = "7[Gate]";

struct NoGauge : PhotoGauge {
    void SetMaxValue(int) override {}
    void SetProgress(int) override {}
};

// A full operation-log block: 8 entries of users 1..8, one minute apart.
QByteArray LogBlock()
{
    QByteArray out(1, char(8));
    for (int i = 0; i < 8; ++i) {
        const quint64 user = quint64(i + 1);
        const quint32 seconds = 760000000u + quint32(i) * 60;
        for (int b = 4; b >= 0; --b) out.append(char(quint8(user >> (8 * b))));
        for (int b = 3; b >= 0; --b) out.append(char(quint8(seconds >> (8 * b))));
        out.append(QByteArray("op " + QByteArray::number(i + 1)).leftJustified(64, '\0'));
    }
    return out;
}
}

class LyingTerminal : public StaffTest {
protected:
    SimDeviceLog deviceLog;
    SimPhotos photos;
    NoGauge gauge;

    void SetUp() override
    {
        StaffTest::SetUp();
        deviceLog.Install(sim);
        photos.Install(sim);
        DM->DataModuleCreate();
        DM->MemAttPic.Open();
    }

    // The same answer to every request of a command, whatever its control byte asks.
    void AlwaysAnswer(quint8 command, const QByteArray& data)
    {
        sim.SetHandler(command, [data](const QByteArray&, quint8&) { return data; });
    }
};

TEST_F(LyingTerminal, EveryReadEndsKeepsWhatItReadAndSettlesNothing)
{
    const QByteArray hugeCount = QByteArray::fromHex("ffffff");
    const struct {
        const char* what;
        std::function<void()> lie;
        std::function<bool()> read;
        QString readCommand;
        int reads;
        std::function<int()> kept;   // what the read keeps: rows stored or listed
        int expectedKept;
        QStringList memoStart;
    } cases[] = {
        {"staff count FF FF FF over 14 persons",
         [&] {
             staff->Generate(14);
             sim.SetCounters(0xFFFFFF, 0, 0, 0);
         },
         [&] { return Backup(TStaffFormat::B30); }, "72", 3, [&] { return Rows("Userinfo"); }, 14,
         {Name + "未能完整读取终端的人员列表，终端声明的人数：16777215 ，收到的人数：14",
          Name + "终端发送的人员少于它声明的人数，人员列表到此结束", Name + "开始备份人员指纹..."}},
        {"photo count FF FF FF over 5 photos",
         [&] {
             photos.Generate(5);
             AlwaysAnswer(0x2A, hugeCount);
         },
         [&] { return ReadPhotoIndex(form, Name, TerminalId, DM->MemAttPic, gauge); }, "2B", 2,
         [&] { return DM->MemAttPic.RecordCount(); }, 5,
         {Name + "获取比对图像信息失败", Name + PhotoListNotWholeText(16777215, 5), Name + PhotoListShortText}},
        {"photo list without end",
         [&] {
             photos.Generate(2);
             AlwaysAnswer(0x2A, hugeCount);
             AlwaysAnswer(0x2B, QByteArray::fromHex("02" "000000000c2d783dad" "000000000d2d783dad"));
         },
         [&] { return ReadPhotoIndex(form, Name, TerminalId, DM->MemAttPic, gauge); }, "2B", 2,
         [&] { return DM->MemAttPic.RecordCount(); }, 2,
         {Name + "获取比对图像信息失败", Name + PhotoListNotWholeText(16777215, 2), Name + PhotoListRepeatedText}},
        {"operation log that repeats its block",
         [&] { AlwaysAnswer(0x13, LogBlock()); },
         [&] { return DownloadDeviceLog(form, Name, TerminalId); }, "13", 2, [&] { return Rows("UserCtrlLog"); }, 8,
         {Name + "下载日志失败", Name + "日志读取不完整，收到：8 ，本次保存：8 ，数据库中原有：0",
          Name + "终端重复发送了已读取过的日志，读取到此结束，已读取的日志均已保留"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.lie();
        const int persons = staff->PersonCount();
        const int held = photos.Count();
        sim.ClearRequests();
        form.memo.clear();
        form.busy = true;
        DM->MemAttPic.Empty();   // as the photo dialog does before each read

        EXPECT_FALSE(c.read());
        EXPECT_EQ(Commands().count(c.readCommand), c.reads);
        EXPECT_EQ(c.kept(), c.expectedKept);
        EXPECT_EQ(form.MemoTexts().mid(0, c.memoStart.size()), c.memoStart);
        // Nothing deleted, settled or cleared on the terminal.
        for (const char* command : {"4C", "2D", "4E", "3D"}) EXPECT_FALSE(Commands().contains(command)) << command;
        EXPECT_EQ(staff->PersonCount(), persons);
        EXPECT_EQ(photos.Count(), held);
    }
}

// A terminal that sends new entries for ever: the read stops at its bound (lowered
// here) and says so, and its trace keeps the first and the last frame lines and the
// count of those between. A record download has its bound in the counters' width
// (FF FF FF records); here Stop ends it after ten batches. A photo whose packets never
// end is not written.
TEST_F(LyingTerminal, AReadWithoutEndStopsAtItsBoundWithABoundedTrace)
{
    const TReadBounds saved = ReadBounds;
    ReadBounds.DeviceLog = 80;
    ReadBounds.PhotoIndex = 500;
    ReadBounds.PhotoPackets = 10;
    ReadBounds.TraceLines = 4;
    InstallEndlessLog(sim);
    InstallEndlessPhotoList(sim);
    InstallEndlessRecords(sim);
    InstallEndlessPhoto(sim);
    const QString bound = Name + "终端发送的记录超过了任何终端的容量，读取到此结束，已读取的记录均已保留";
    const struct {
        const char* what;
        std::function<bool()> read;
        std::function<int()> kept;
        int expectedKept;
        QStringList memo;
        int traceLines;   // the count exchange outside the bulk read, 4 first, the count line, 4 last
    } cases[] = {
        {"operation log", [&] { return DownloadDeviceLog(form, Name, TerminalId); }, [&] { return Rows("UserCtrlLog"); },
         80, {Name + "下载日志失败", Name + "日志读取不完整，收到：80 ，本次保存：80 ，数据库中原有：0", bound}, 4 + 1 + 4},
        {"photo list", [&] { return ReadPhotoIndex(form, Name, TerminalId, DM->MemAttPic, gauge); },
         [&] { return DM->MemAttPic.RecordCount(); }, 500,
         {Name + "获取比对图像信息失败", Name + PhotoListNotWholeText(16777215, 500), Name + PhotoListBoundText},
         2 + 4 + 1 + 4},
        {"record download",
         [&] {
             form.pumps = 0;
             form.onPump = [](FakeWindow& f) { if (f.pumps == 10) f.busy = false; };
             const bool ok = ReadAllRecords(form, Name, TerminalId);
             form.onPump = nullptr;
             return ok;
         },
         [&] { return Rows("Checkinout"); }, 250, {Name + "读取考勤记录不完整，终端声明：16777215 ，收到：250 ，本次保存：250 ，数据库中原有：0"},
         2 + 4 + 1 + 4},
        {"photo", [&] { return ReadPhoto(form, Name, {1, 5}, TerminalId); },
         [&] { return int(QDir(AppPath + "AttPic").entryList(QDir::Files).size()); }, 0,
         {Name + "读取图像失败"}, 4 + 1 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(AppPath + "Log").removeRecursively();
        form.memo.clear();
        form.busy = true;
        sim.ClearRequests();
        EXPECT_FALSE(c.read());
        EXPECT_EQ(c.kept(), c.expectedKept);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_FALSE(Commands().contains("4E"));   // nothing settled
        QFile trace(CommLogPath(currentClock().now().date()));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(trace.readAll()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.traceLines) << lines.join('\n').toStdString();
        // Ten batches of two lines each: twelve left out.
        EXPECT_EQ(lines[c.traceLines - 5], "……此次读取另有 12 行报文未写入日志……");
    }
    ReadBounds = saved;
}

// An operation log that goes back ends at its first block with nothing new, before
// storing it; one that slides on by fewer entries than a block holds brings something
// new in every block, so it ends only at its bound (lowered here), as a log without
// end does. What came before is stored, each entry once, and the memo says why the log
// is not whole.
TEST_F(LyingTerminal, ALogThatGoesBackEndsAtTheBlockThatRepeats)
{
    const TReadBounds saved = ReadBounds;
    ReadBounds.DeviceLog = 80;
    const QString failed = Name + "下载日志失败";
    const QString repeated = Name + "终端重复发送了已读取过的日志，读取到此结束，已读取的日志均已保留";
    const QString bound = Name + "终端发送的记录超过了任何终端的容量，读取到此结束，已读取的记录均已保留";
    const struct { const char* what; int step; int requests; int rows; QString reason; } cases[] = {
        {"7 entries again and 1 new", 1, 10, 17, bound},
        {"2 entries again and 6 new", 6, 10, 62, bound},
        {"the same block", 0, 2, 8, repeated},
        {"the last entry eight times, for ever", -1, 2, 8, repeated},
        {"the last entry again and 7 new", 7, 10, 71, bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from UserCtrlLog");
        if (c.step < 0) InstallLogRepeatingItsLast(sim);
        else InstallSlidingLog(sim, c.step);
        sim.ClearRequests();
        form.memo.clear();
        EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId));
        EXPECT_EQ(Commands().count("13"), c.requests);
        EXPECT_EQ(Rows("UserCtrlLog"), c.rows);
        const int received = c.reason == bound ? 80 : 8;
        // The entries of the blocks received that came again make the counts add up.
        QStringList memo{failed, Name + QString("日志读取不完整，收到：%1 ，本次保存：%2 ，数据库中原有：0").arg(received).arg(c.rows),
                         c.reason};
        if (received > c.rows) memo << Name + QString("其中 %1 条日志终端重复发送，每条只保存了一次").arg(received - c.rows);
        EXPECT_EQ(form.MemoTexts(), memo);
        EXPECT_EQ(form.statusText, "下载日志失败");
    }
    ReadBounds = saved;
}

// The one check of every batched read, on records of one byte in batches of three
// (two bytes keyed by the first in the staff list): each batch as hex (count byte,
// records), what the guard makes of it, the read's distinct and repeated records, and,
// for a read that marks by place (three asked a batch), the records before the first
// repeat or the first batch of another size. Records and log entries that came before
// are stored once and the read goes on; a list of unique keys ends at one, keeping the
// batch's new keys; a batch with nothing new ends every read.
TEST(ReadGuard, ARecordThatCameBeforeIsARepeatWhereverItStands)
{
    using enum TBatchCheck;
    constexpr TRepeatRule Records = TRepeatRule::StoredOnce, Log = TRepeatRule::StoredOnce,
                          Keys = TRepeatRule::EndsRead;
    const struct {
        const char* what;
        TRepeatRule rule;
        int asked;
        std::vector<std::pair<const char*, TBatchCheck>> batches;
        int distinct, repeated, placed;
        int size = 1, keySize = 0;
    } cases[] = {
        {"a list in order", Keys, 0, {{"03aabbcc", New}, {"03ddeeff", New}, {"01ab", New}}, 7, 0, 0},
        {"records in order, the last batch short", Records, 3, {{"03aabbcc", New}, {"03ddeeff", New}, {"01ab", New}},
         7, 0, 7},
        {"nothing at all", Records, 3, {{"00", Empty}}, 0, 0, 0},
        {"the same batch again", Records, 3, {{"03aabbcc", New}, {"03aabbcc", GoesBack}}, 3, 0, 3},
        {"the same records in another order", Records, 3, {{"03aabbcc", New}, {"03ccbbaa", GoesBack}}, 3, 0, 3},
        {"off by one record", Records, 3, {{"03aabbcc", New}, {"03ccddee", New}, {"03eeff11", New}}, 7, 2, 3},
        {"a log off by one reads on", Log, 0,
         {{"03aabbcc", New}, {"03ccddee", New}, {"03eeff11", New}, {"03112233", New}, {"03334455", New}}, 11, 4, 0},
        {"a staff list off by one keeps the new keys", Keys, 0, {{"03aabbcc", New}, {"03ccddee", GoesBack}}, 5, 0, 0},
        {"one record of two batches back", Records, 3, {{"03aabbcc", New}, {"03ddeeff", New}, {"0311aa22", New}}, 8, 1,
         7},
        {"a pair across a boundary with a record between", Records, 3, {{"03aabbcc", New}, {"03bb1122", New}}, 5, 1, 3},
        {"a pair far apart", Records, 3,
         {{"03aabbcc", New}, {"03ddeeff", New}, {"03112233", New}, {"0344aa55", New}}, 11, 1, 10},
        {"a pair in a list of unique keys", Keys, 0, {{"03aabbcc", New}, {"03ddeeaa", GoesBack}}, 5, 0, 0},
        {"equal neighbours in one batch", Log, 0, {{"03aaaabb", New}, {"03ccdd11", New}}, 5, 1, 0},
        {"a run as long as a batch", Log, 0, {{"03aabbcc", New}, {"03cccccc", GoesBack}}, 3, 0, 0},
        {"a run that fills the first batch", Records, 3, {{"03aaaaaa", New}, {"03bbccdd", New}}, 4, 2, 1},
        {"a short batch puts the places after it in doubt", Records, 3,
         {{"03aabbcc", New}, {"02ddee", New}, {"03ff11aa", New}}, 7, 1, 5},
        {"a long batch puts the places after it in doubt", Records, 3, {{"04aabbccdd", New}, {"03eeffaa", New}}, 6, 1,
         3},
        {"a key again with other bytes", Keys, 0, {{"02a1b1c1d1", New}, {"02c1d2e1f1", GoesBack}}, 3, 0, 0, 2, 1},
        {"other keys with equal bytes after them", Keys, 0, {{"02a1b1c1b1", New}, {"02d1b1e1b1", New}}, 4, 0, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TReadGuard guard(c.size, c.rule, 100, c.keySize);
        for (const auto& [hex, expected] : c.batches) {
            const QByteArray data = QByteArray::fromHex(hex);
            EXPECT_EQ(guard.Check(data, quint8(data[0]), c.asked), expected) << hex;
        }
        EXPECT_EQ(guard.Distinct(), c.distinct);
        EXPECT_EQ(guard.Repeated(), c.repeated);
        EXPECT_EQ(guard.Placed(), c.placed);
    }
}

// Which records of a batch the read stores, or a list keeps: those it had not had before.
TEST(ReadGuard, MarksTheRecordsOfABatchThatCameBefore)
{
    TReadGuard records(1, TRepeatRule::StoredOnce, 100);
    ASSERT_EQ(records.Check(QByteArray::fromHex("03aabbaa"), 3), TBatchCheck::New);
    EXPECT_EQ(records.Repeats(), (std::vector<bool>{false, false, true}));
    ASSERT_EQ(records.Check(QByteArray::fromHex("03cc11bb"), 3), TBatchCheck::New);
    EXPECT_EQ(records.Repeats(), (std::vector<bool>{false, false, true}));
    TReadGuard keys(1, TRepeatRule::EndsRead, 100);
    ASSERT_EQ(keys.Check(QByteArray::fromHex("03aabbcc"), 3), TBatchCheck::New);
    ASSERT_EQ(keys.Check(QByteArray::fromHex("03ddaaee"), 3), TBatchCheck::GoesBack);
    EXPECT_EQ(keys.Repeats(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(WithoutRepeats(std::vector<int>{1, 2, 3}, keys.Repeats()), (std::vector<int>{1, 3}));
}

// The bound counts every record the read took.
TEST(ReadGuard, EndsAtItsBound)
{
    TReadGuard guard(1, TRepeatRule::StoredOnce, 5);
    EXPECT_EQ(guard.Check(QByteArray::fromHex("03aabbcc"), 3), TBatchCheck::New);
    EXPECT_EQ(guard.Check(QByteArray::fromHex("01dd"), 1), TBatchCheck::New);
    EXPECT_FALSE(guard.AtBound());
    EXPECT_EQ(guard.Check(QByteArray::fromHex("01ee"), 1), TBatchCheck::New);
    EXPECT_TRUE(guard.AtBound());
}
