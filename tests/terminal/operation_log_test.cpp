#include "TerminalDataFixture.h"
#include "terminal/OperationLog.h"
#include "terminal/formats/DeviceLog.h"
#include <functional>

namespace {
QString Done(int total, int read = -1)
{
    return QStringLiteral("下载日志记录完成，记录总数：%1 ，读取成功：%2 ").arg(total).arg(read < 0 ? total : read);
}
const QString Failed = QStringLiteral("下载日志失败");
}

class OperationLog : public TerminalDataTest {
protected:
    // "Userid|CheckTime|ULog" of the terminal's rows in Logid order.
    QStringList LogRows()
    {
        QStringList out;
        QSqlQuery q(DM->ADOConnection1);
        q.exec("select Clientid,Userid,CheckTime,ULog from UserCtrlLog order by Logid");
        while (q.next()) {
            EXPECT_EQ(q.value(0).toString(), "12345");
            out << QStringList{q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}.join('|');
        }
        return out;
    }
    void Fresh(int entries)
    {
        Reconnect();
        deviceLog.Clear();
        deviceLog.Generate(entries);
        sim.ClearRequests();
        form.memo.clear();
    }
};

TEST_F(OperationLog, BlocksOfEightUntilAShortOne)
{
    const struct { int entries; int preStored; QStringList sent; int inserted; } cases[] = {
        {0, 0, {"13 01 08", "30"}, 0},
        {8, 0, {"13 01 08", "13 00 08", "30"}, 8},
        {20, 5, {"13 01 08", "13 00 08", "13 00 08", "30"}, 15},
    };
    for (const auto& c : cases) {
        Exec("delete from UserCtrlLog");
        Fresh(c.entries);
        // The oldest entries already stored (the newest of them decides).
        if (c.preStored > 0) {
            Fresh(c.preStored);
            ASSERT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
            Fresh(c.entries);
        }
        form.busy = false;
        EXPECT_TRUE(DownloadDeviceLog(form, Name, TerminalId)) << c.entries;
        EXPECT_EQ(Sent(), c.sent) << c.entries;
        EXPECT_EQ(form.memo, QStringList{Line(Done(c.entries))});
        EXPECT_EQ(Rows("UserCtrlLog"), c.preStored + c.inserted);
        EXPECT_EQ(form.progressPosition, 100);
        EXPECT_FALSE(form.busy);   // set for the download, cleared at its end
    }
    // At once again: every entry is stored already.
    form.memo.clear();
    EXPECT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    EXPECT_EQ(Rows("UserCtrlLog"), 20);
    EXPECT_EQ(form.memo, QStringList{Line(Done(20))});
}

TEST_F(OperationLog, EntriesAreStoredAsTheyCame)
{
    deviceLog.Clear();
    deviceLog.Add({0, 762854829, "Admin login"});
    deviceLog.Add({DeviceLogCommunication, 762854830, QByteArray(64, 'x')});
    deviceLog.Add({42, 762854831, QStringLiteral("删除用户 42").toUtf8()});
    ASSERT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    EXPECT_EQ(LogRows(), (QStringList{
                             "0|2024-03-05 08:07:09|Admin login",
                             "1099511627774|2024-03-05 08:07:10|" + QString(64, 'x'),
                             QStringLiteral("42|2024-03-05 08:07:11|删除用户 42"),
                         }));
    // An entry of the very second of the newest stored one, and an older one, are not new.
    deviceLog.Add({43, 762854831, "same second"});
    deviceLog.Add({44, 762854000, "older"});
    deviceLog.Add({45, 762854832, "newer"});
    ASSERT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    EXPECT_EQ(Rows("UserCtrlLog"), 4);
    EXPECT_TRUE(LogRows().last().startsWith("45|"));
}

TEST_F(OperationLog, FailuresKeepWhatWasStored)
{
    const char* const noAnswer = "（在答复时限内没有收到答复）";
    const struct {
        const char* what;
        std::vector<TSimFault> faults;
        int afterBlocks;
        QStringList sent;
        int rows;
        const char* why;   // after the failure line
    } cases[] = {
        {"silent", {TSimFault::Silent()}, 0, {"13 01 08"}, 0, noAnswer},
        {"refused", {TSimFault::ReturnCode(1)}, 0, {"13 01 08"}, 0, ""},
        // An answer of another command is passed over, and the wait runs out: the reason
        // says that only such an answer came.
        {"wrong code", {TSimFault::WrongCode(0x94)}, 0, {"13 01 08"}, 0, "（只收到了对其他请求的答复）"},
        {"bad CRC four times", std::vector<TSimFault>(4, TSimFault::BadCrc()), 0,
         {"13 01 08", "13 10 08", "13 10 08", "13 10 08"}, 0, "（收到的答复已损坏）"},
        {"second block silent", {TSimFault::Silent()}, 1, {"13 01 08", "13 00 08"}, 8, noAnswer},
    };
    // Blocks that came before the failure are counted: a failure at the first has none.
    const QString countsAfterOneBlock = QStringLiteral("日志读取不完整，收到：8 ，本次保存：8 ，数据库中原有：0");
    for (const auto& c : cases) {
        Exec("delete from UserCtrlLog");
        Fresh(12);
        // Faults for the block after the first afterBlocks ones.
        sim.ClearScript();
        for (int i = 0; i < c.afterBlocks; ++i) sim.Script(TSimFault(), 0x13);
        for (const TSimFault& f : c.faults) sim.Script(f, 0x13);
        EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId)) << c.what;
        EXPECT_EQ(Sent(), c.sent) << c.what;
        const QString failed = Line(Failed + QString::fromUtf8(c.why));
        QStringList memo{failed};
        if (c.afterBlocks > 0) memo << Line(countsAfterOneBlock);
        EXPECT_EQ(form.memo, memo) << c.what;
        EXPECT_EQ(Rows("UserCtrlLog"), c.rows) << c.what;
        EXPECT_FALSE(form.busy);
    }
    // Three bad replies and a good one: the block is asked again and the log completes.
    Exec("delete from UserCtrlLog");
    Fresh(3);
    sim.ScriptTimes(3, TSimFault::BadCrc(), 0x13);
    EXPECT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    EXPECT_EQ(Rows("UserCtrlLog"), 3);
}

TEST_F(OperationLog, StopAndDatabaseErrors)
{
    Fresh(20);
    // The stop button, pressed while the first block is asked for.
    form.onPump = [](FakeWindow& w) { w.busy = false; };
    EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId));
    EXPECT_EQ(Sent(), QStringList{"13 01 08"});
    EXPECT_EQ(form.memo, QStringList{Line(QStringLiteral("下载日志已停止，已保存：8 条"))});
    EXPECT_EQ(Rows("UserCtrlLog"), 8);
    form.onPump = nullptr;

    Fresh(3);
    Exec("drop table UserCtrlLog");
    EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId));
    ASSERT_EQ(form.memo.size(), 2);
    EXPECT_EQ(form.memo[0], Line(Failed));
    EXPECT_TRUE(form.memo[1].contains("UserCtrlLog")) << form.memo[1].toStdString();
    EXPECT_FALSE(form.busy);
}

// A block the database refuses ends the download with its failure line, its counts
// (every entry that came, what this download added, what the table held already) and
// the database's reason.
TEST_F(OperationLog, ARefusedBlockIsCountedAndToldWithItsReason)
{
    Fresh(16);
    ASSERT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    Fresh(24);   // the 16 stored, then 8 new ones in the third block
    SetReadOnly(true);
    EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId));
    SetReadOnly(false);
    EXPECT_EQ(Sent(), (QStringList{"13 01 08", "13 00 08", "13 00 08"}));
    ASSERT_EQ(form.memo.size(), 3);
    EXPECT_EQ(form.memo.mid(0, 2),
              (QStringList{Line(Failed), Line(QStringLiteral("日志读取不完整，收到：24 ，本次保存：0 ，数据库中原有：16"))}));
    EXPECT_EQ(form.statusText, Failed);
    EXPECT_EQ(Rows("UserCtrlLog"), 16);
}

// A real log may hold an entry twice (an operation written twice in one second): in one
// block, across two blocks, or as a run as long as a block. The read goes on, stores the
// entry once, and says how many came again. (More in the whole read than a block holds
// is the terminal going back: see the lying terminals.)
// A log announces no count: however many entries it holds twice, and wherever, it is
// read to its end, each entry stored once and the repeats counted.
TEST_F(OperationLog, AnEntryTheLogHoldsTwiceIsStoredOnce)
{
    const auto run = [](int from, int to) { return [=](int i) { return i >= from && i <= to ? from : i; }; };
    const struct { const char* what; int entries; std::function<int(int)> entryAt; int again; } cases[] = {
        {"two in one block", 12, run(3, 4), 1},
        {"the last of a block and the first of the next", 12, run(8, 9), 1},
        {"a run as long as a block, across a boundary", 20, run(5, 12), 7},
        {"a run filling a whole block", 20, run(9, 16), 7},
        {"nine spread over ten blocks", 80, [](int i) { return i > 4 && i % 8 == 4 ? 4 : i; }, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from UserCtrlLog");
        Fresh(0);
        for (int i = 1; i <= c.entries; ++i) {
            const int n = c.entryAt(i);
            deviceLog.Add({quint64(n), 760000000u + quint32(n), "op " + QByteArray::number(n)});
        }
        EXPECT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
        EXPECT_EQ(Sent().size(), c.entries / 8 + 2);   // the blocks and the proof of step
        EXPECT_EQ(form.memo, (QStringList{Line(Done(c.entries, c.entries - c.again)),
                                          Line(QStringLiteral("其中 %1 条日志终端重复发送，每条只保存了一次").arg(c.again))}));
        EXPECT_EQ(Rows("UserCtrlLog"), c.entries - c.again);
    }
}

// However a read that is not whole ends (the database refuses a block, the terminal stops
// answering, the stop button), its figures add up: the counts, and the entries that came
// twice, stored once. Here 7 entries are stored already; the log holds them again, one
// twice, then 8 new ones.
TEST_F(OperationLog, EveryEntryNotStoredIsToldHoweverTheReadEnds)
{
    const auto load = [this](std::initializer_list<int> numbers) {
        Fresh(0);
        for (int n : numbers) deviceLog.Add({quint64(n), 760000000u + quint32(n), "op " + QByteArray::number(n)});
    };
    load({1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(DownloadDeviceLog(form, Name, TerminalId));
    const QString twice = QStringLiteral("其中 1 条日志终端重复发送，每条只保存了一次");
    const struct {
        const char* what;
        std::function<void()> hinder;
        QStringList memo;   // the first lines
    } cases[] = {
        {"the database refuses the second block", [this] { SetReadOnly(true); },
         {Line(Failed), Line(QStringLiteral("日志读取不完整，收到：16 ，本次保存：0 ，数据库中原有：7")), Line(twice)}},
        {"the terminal falls silent at the second block",
         [this] {
             sim.Script(TSimFault(), 0x13);
             sim.Script(TSimFault::Silent(), 0x13);
         },
         {Line(Failed + QStringLiteral("（在答复时限内没有收到答复）")),
          Line(QStringLiteral("日志读取不完整，收到：8 ，本次保存：0 ，数据库中原有：7")), Line(twice)}},
        {"the stop button", [this] { form.onPump = [](FakeWindow& w) { w.busy = false; }; },
         {Line(QStringLiteral("下载日志已停止，已保存：0 条")), Line(twice)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load({1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        sim.ClearScript();
        c.hinder();
        EXPECT_FALSE(DownloadDeviceLog(form, Name, TerminalId));
        SetReadOnly(false);
        form.onPump = nullptr;
        EXPECT_EQ(form.memo.mid(0, c.memo.size()), c.memo) << form.memo.join("\n").toStdString();
        EXPECT_EQ(Rows("UserCtrlLog"), 7);
    }
}
