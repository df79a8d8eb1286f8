// Real-time monitoring: start and end, the polling pass over the checked terminals
// (marks, state poll, the real-time grid, counters and popups), the stop, the refusal
// while busy, the tab changes, and a terminal that connects in to the server.
#include "ui/DownloadFixture.h"

#include "core/gui/Unt_Popup.h"
#include "fakes/SimPeerClient.h"
#include "fakes/TestClock.h"
#include "terminal/PeerServer.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

#include <functional>

namespace {

struct MonitorFixture : DownloadFixture {
    // The real-time table as the window's first showing opens it, empty.
    MonitorFixture() { DM->MemRecord.Empty(); }
    ~MonitorFixture() override { DM->MemRecord.Close(); }
    void StartOnTab2()
    {
        Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(1);
        w->Monitoring().S_Start->trigger();
    }
    int ShownPopups()
    {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmPopUp*>(top) && top->isVisible()) ++n;
        return n;
    }
    QStringList GridColumn(int column)
    {
        QStringList out;
        QAbstractItemModel* m = Find<QTableView>(*w, "cxGrid1")->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
        return out;
    }
    int Counters() { return w->Monitoring().E_IN->text().toInt() + w->Monitoring().E_Out->text().toInt() + w->Monitoring().E_Other->text().toInt(); }
};

TEST_F(MonitorFixture, StartAndEndSetTheButtonsTimesAndCounters)
{
    TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 15, 0)));
    Exec("Insert into Userinfo (Userid, Name) values ('1', 'Li'), ('2', 'Wang')");
    w->Monitoring().E_IN->setText("5");
    EXPECT_TRUE(w->Monitoring().S_Start->isEnabled());
    EXPECT_FALSE(w->Monitoring().S_End->isEnabled());
    EXPECT_TRUE(w->Monitoring().S_End->isChecked());
    StartOnTab2();
    EXPECT_FALSE(w->Monitoring().S_Start->isEnabled());
    EXPECT_TRUE(w->Monitoring().S_Start->isChecked());
    EXPECT_TRUE(w->Monitoring().S_End->isEnabled());
    EXPECT_EQ(w->Monitoring().E_Start->text(), "2026-03-02 09:15:00");
    EXPECT_TRUE(w->Monitoring().E_End->text().isEmpty());
    EXPECT_EQ(w->Monitoring().E_UserCount->text(), "2");
    EXPECT_EQ(w->Monitoring().E_IN->text(), "0");
    EXPECT_TRUE(w->Monitoring().Timer1->isActive());
    EXPECT_EQ(w->Monitoring().Timer1->interval(), 3000);

    // Leaving the tab ends monitoring; coming back does not restart it.
    clock.Set(QDateTime(QDate(2026, 3, 2), QTime(9, 20, 0)));
    Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(0);
    EXPECT_TRUE(w->Monitoring().S_Start->isEnabled());
    EXPECT_FALSE(w->Monitoring().S_End->isEnabled());
    EXPECT_EQ(w->Monitoring().E_End->text(), "2026-03-02 09:20:00");
    EXPECT_FALSE(w->Monitoring().Timer1->isActive());
    Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(1);
    EXPECT_FALSE(w->Monitoring().Timer1->isActive());
    EXPECT_TRUE(w->Monitoring().S_Start->isEnabled());
}

TEST_F(MonitorFixture, APassReadsTheCheckedTerminalsIntoTheGridWithoutLogLines)
{
    sim.GenerateRecords(3);
    AddSim("1", "Far", false);
    AddSim("2", "Near");
    AddSim("3", "Unchecked");
    Reload();
    Rows().SetChecked(2, false);
    ChangeRow(2, [](TTerminalRow& r) {
        r.Online = true;
        r.Image = RowImageOnline;
    });
    // A row of an earlier pass, later than the new ones: the grid sorts by time.
    DM->MemRecord.Append({{"Ucode", "99"}, {"Udate", "2099-01-01 00:00:00"}});
    StartOnTab2();
    // The pass reads with its own time-out, whatever the setting, on its links only.
    QList<int> readTimeouts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (PortBusy && CurMachine.Connected) readTimeouts << OpenLinkTimeouts().NetRead();
    });
    watch.start(0);
    w->Monitoring().Timer1Timer();
    watch.stop();

    EXPECT_TRUE(MemoTexts().isEmpty());
    // A pass that missed a terminal never says that the records were read.
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("连接不到的考勤机：1 台，其考勤记录未读取"));
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
    EXPECT_EQ(Mark(1), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Mark(2), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(StoredRecords(), 3);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(GridColumn(0), QStringList({"1", "2", "3", "99"}));
    EXPECT_EQ(GridColumn(4), QStringList({"2", "2", "2", ""}));   // Sensorid: the machine number
    EXPECT_EQ(Counters(), 3);
    EXPECT_EQ(ShownPopups(), 3);   // a batch of fewer than ten
    ASSERT_FALSE(readTimeouts.isEmpty());
    EXPECT_EQ(readTimeouts, QList<int>(readTimeouts.size(), w->Monitoring().MonitorReadTimeoutMs));
    EXPECT_EQ(OpenLinkTimeouts().NetRead(), 1000);   // the setting again once no link is open
    EXPECT_TRUE(w->Monitoring().Timer1->isActive());      // re-armed: monitoring on and its tab shown
    ExpectIdle();

    // A batch of ten or more fills the grid without popups; a pass that reached every
    // checked terminal says that the records were read.
    delete PopUp;
    PopUp = new TPopUp;
    sim.GenerateRecords(12, 770000000);
    Rows().SetChecked(0, false);
    w->Monitoring().Timer1Timer();
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("读取考勤记录完成"));
    EXPECT_EQ(Counters(), 15);
    EXPECT_EQ(Find<QTableView>(*w, "cxGrid1")->model()->rowCount(), 16);
    EXPECT_EQ(ShownPopups(), 0);
    EXPECT_EQ(Find<QTableView>(*w, "cxGrid1")->model()->headerData(2, Qt::Horizontal).toString(), U8("日期/时间"));
    EXPECT_TRUE(Find<QTableView>(*w, "cxGrid1")->isColumnHidden(10));
    // The language file renames the columns through the grid's model.
    EXPECT_TRUE(Find<QTableView>(*w, "cxGrid1")->model()->setHeaderData(2, Qt::Horizontal, "Date/time"));
    EXPECT_EQ(Find<QTableView>(*w, "cxGrid1")->model()->headerData(2, Qt::Horizontal).toString(), "Date/time");
}

TEST_F(MonitorFixture, TheStatePollMarksTheRowAfterTheDownload)
{
    struct Case {
        bool answers;
        quint8 state;
        std::pair<QString, int> mark;
    } cases[] = {{true, 0, {"1", RowImageOnline}}, {true, 1, {"1", RowImageState2}}, {false, 1, {"0", RowImageOffline}}};
    sim.SetModel("WG24");
    AddSim("1", "A");
    Reload();
    StartOnTab2();
    for (const Case& c : cases) {
        sim.SetStateByte(c.state);
        if (!c.answers) sim.Script(TSimFault::Silent(), CmdPollState);
        w->Monitoring().Timer1Timer();
        EXPECT_EQ(Mark(0), c.mark) << int(c.state) << c.answers;
    }
    ExpectIdle();
}

TEST_F(MonitorFixture, AStopEndsThePassAfterTheCurrentTerminal)
{
    sim.GenerateRecords(60);
    AddSim("1", "A");
    AddSim("2", "B");
    Reload();
    ChangeRow(1, [](TTerminalRow& r) { r.Online = false; });
    StartOnTab2();
    StopAtTheSecondBatch([&] { w->Monitoring().Timer1Timer(); });

    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));   // untouched
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("结束当前操作"));
    EXPECT_TRUE(MemoTexts().isEmpty());
    EXPECT_EQ(sim.NewRecordCount(), 60);
    EXPECT_TRUE(w->Monitoring().Timer1->isActive());   // monitoring goes on
    ExpectIdle();
}

// A terminal that does not answer holds the pass for its time-out: meanwhile the rest
// of the ribbon is locked, but ending monitoring stays usable and ends the pass after
// that terminal.
TEST_F(MonitorFixture, EndingMonitoringStaysUsableDuringAPassAndEndsItAfterTheCurrentTerminal)
{
    sim.GenerateRecords(5);
    AddSim("1", "Silent");
    AddSim("2", "B");
    Reload();
    ChangeRow(1, [](TTerminalRow& r) { r.Online = false; });
    StartOnTab2();
    TSimFault silent = TSimFault::Silent();
    silent.holdClock = true;   // the wait lasts until the test moves the clock
    sim.Script(silent);
    QToolButton* stop = w->Monitoring().StopButton();
    ASSERT_TRUE(stop);
    bool clicked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!PortBusy || sim.RequestCount() < 1) return;   // the first request is out, unanswered
        user.stop();
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_FALSE(Find<QTabWidget>(*w, "dxRibbon1")->tabBar()->isEnabled());
        EXPECT_FALSE(Find<QListView>(*w, "cxListView1")->isEnabled());
        stop->click();
        clicked = true;
        AdvanceTestTick(SimSilenceMs);   // the silent terminal's time-out runs out
    });
    user.start(0);
    w->Monitoring().Timer1Timer();

    ASSERT_TRUE(clicked);
    EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));   // never visited
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("结束当前操作"));
    EXPECT_FALSE(w->Monitoring().On());
    EXPECT_FALSE(w->Monitoring().Timer1->isActive());
    EXPECT_FALSE(w->Monitoring().E_End->text().isEmpty());
    EXPECT_EQ(StoredRecords(), 0);
    EXPECT_EQ(sim.NewRecordCount(), 5);
    // Monitoring can start again at once, and its button is the ribbon's again.
    EXPECT_TRUE(stop->isEnabled() == w->Monitoring().S_End->isEnabled());
    w->Monitoring().S_Start->trigger();
    EXPECT_TRUE(w->Monitoring().On());
    ExpectIdle();
}

// A terminal that no pass can read whole says why once: its lines are written when they
// first appear, again only when what they tell changes, after the terminal was read
// whole, or when monitoring starts again; passes in between read at their pace and
// write nothing. The steps run in order on one terminal, a pass every 3 s of the test
// clock; each gives the terminal's behaviour, its passes and the lines they add.
TEST_F(MonitorFixture, ATerminalThatNoPassSettlesSaysWhyOnce)
{
    const QString gate = "7[Gate]";
    const QString tooMany = gate + U8("终端发送的记录多于它声明的数量，已读取的记录均已保留，考勤机上的记录未做任何处理");
    const QString fewer = gate + U8("终端发送的记录少于它声明的数量，已读取的记录均已保留");
    const QString repeatedBatch = gate + U8("终端重复发送了已读取过的记录，读取到此结束，已读取的记录均已保留");
    const QString heldTwice = gate + U8("终端重复发送的记录：24 条，每条只保存了一次；第一条重复记录之前的 1 "
                                        "条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取");
    auto inOrder = [&] {
        sim.SetRecordReplyFull(false);
        sim.SetRecordReplyLimit(-1);
        sim.SetHandler(CmdGetRecordCounts, nullptr);
    };
    // 100 new records where the counters announce 90.
    auto hundredWhere90 = [&](quint32 start) {
        return [&, start] {
            inOrder();
            sim.GenerateRecords(100, start);
            sim.SetRecordReplyFull(true);
            sim.SetHandler(CmdGetRecordCounts, [](const QByteArray&, quint8&) {
                return QByteArray(12, '\0') + QByteArray::fromHex("00005a00005a");
            });
        };
    };
    const struct {
        const char* what;
        std::function<void()> terminal;
        int passes;
        bool restartEachPass;   // monitoring ended and started again before each pass
        QStringList lines;      // the lines the passes add
        int left;               // new records on the terminal afterwards
    } steps[] = {
        {"100 records where 90 are announced", hundredWhere90(760000000), 6, false, {tooMany}, 100},
        {"then 10 records a batch where 25 are asked: another reason",
         [&] {
             inOrder();
             sim.SetRecordReplyLimit(10);
         },
         3, false, {fewer}, 100},
        {"then in order: read whole, silently", inOrder, 1, false, {}, 0},
        {"100 where 90 again, after the whole read", hundredWhere90(770000000), 2, false, {tooMany}, 100},
        {"read whole", inOrder, 1, false, {}, 0},
        // One record a pass is marked read, the one before the first repeat.
        {"a punch held 30 times, 29 passes",
         [&] {
             TSimRecord punch;
             punch.userId = 7;
             punch.seconds = 780000000;
             for (int i = 0; i < 30; ++i) sim.AddRecord(punch);
         },
         29, false, {repeatedBatch, heldTwice}, 1},
        {"the 30th pass settles it", [] {}, 1, false, {}, 0},
        {"100 where 90, monitoring started again before each pass", hundredWhere90(790000000), 2, true,
         {tooMany, tooMany}, 100},
    };
    AddSim("7", "Gate");
    Reload();
    StartOnTab2();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.terminal();
        const QStringList before = MemoTexts();
        for (int pass = 0; pass < step.passes; ++pass) {
            if (step.restartEachPass) {
                w->Monitoring().S_End->trigger();
                w->Monitoring().S_Start->trigger();
            }
            tick.Advance(3000);
            w->Monitoring().Timer1Timer();
        }
        EXPECT_EQ(MemoTexts().mid(before.size()), step.lines);
        EXPECT_EQ(sim.NewRecordCount(), step.left);
        // One memory a terminal, however many passes.
        EXPECT_LE(w->Monitoring().SaidReasons().Terminals(), 1);
    }
    ExpectIdle();
}

TEST_F(MonitorFixture, BusyRefusesTheStartWithOneLineAndSkipsATick)
{
    sim.GenerateRecords(2);
    AddSim("1", "A");
    Reload();
    Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(1);
    Busy = true;
    w->Monitoring().S_Start->trigger();
    EXPECT_EQ(MemoTexts(), QStringList({U8("正在执行其他操作，本次定时下载被忽略！")}));
    EXPECT_TRUE(w->Monitoring().S_Start->isEnabled());
    EXPECT_FALSE(w->Monitoring().S_Start->isChecked());
    EXPECT_FALSE(w->Monitoring().Timer1->isActive());
    Busy = false;

    StartOnTab2();
    Busy = true;
    w->Monitoring().Timer1Timer();
    Busy = false;
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_TRUE(w->Monitoring().Timer1->isActive());
}

TEST_F(MonitorFixture, ATerminalThatConnectsInIsServedByThePassAndLetGoAtClose)
{
    SimTerminal peer(4242);
    peer.GenerateRecords(2);
    AddTerminal("5", "Door", 4242, lmNetworkClient, "");
    Reload();
    ASSERT_TRUE(w->Monitoring().Server->Start(0, QHostAddress::LocalHost));
    SimPeerClient client(peer);
    ASSERT_TRUE(client.Connect(w->Monitoring().Server->Port()));
    QElapsedTimer t;
    t.start();
    while (!Rows().Row(0).Online && t.elapsed() < 30000) QCoreApplication::processEvents();
    ASSERT_TRUE(Rows().Row(0).Online);
    EXPECT_EQ(Rows().Row(0).Address, "127.0.0.1");

    StartOnTab2();
    w->Monitoring().Timer1Timer();
    EXPECT_EQ(StoredRecords(), 2);
    EXPECT_EQ(Counters(), 2);
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));

    EXPECT_TRUE(w->FormClose());
    EXPECT_FALSE(w->Monitoring().Server->IsListening());
    EXPECT_EQ(w->Monitoring().Server->ConnectionCount(), 0);
    EXPECT_FALSE(w->Monitoring().S_End->isEnabled());   // monitoring ended by the close
    t.restart();
    while (client.IsConnected() && t.elapsed() < 30000) QCoreApplication::processEvents();
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
