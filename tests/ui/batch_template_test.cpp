// The batch template over the checked terminals, against the simulated terminal on
// loopback: log lines, row marks, progress, status texts, the stop and the refusals.
#include "ui/DownloadFixture.h"

#include <QRegularExpression>

namespace {

// Filled with the checked rows' captions, each on its own line, as in the first test's
// "\n1[Far]\n2[Near]\n".
const QString kMsg00 = QString::fromUtf8("本操作将处理所有选择的机器：%1确定要继续吗？");
// The refusal a command shows while Busy is set or a link is already open; each refusal test
// expects it with flags 0x20.
const QString kBusy = QString::fromUtf8("正在执行其他操作，请稍后再试！");
// The status bar's text after a run in which some checked terminal was not served; such a run
// never shows its completion text.
const QString kFailed = QString::fromUtf8("操作未能全部完成，请查看信息栏");

// The batch runs use the window and simulated terminal of the download tests.
struct BatchFixture : DownloadFixture {};

TEST_F(BatchFixture, ClockOverTwoTerminalsTheFirstUnreachable)
{
    AddSim("1", "Far", false);
    AddSim("2", "Near");
    Reload();
    // Both start at the value the assertions reject, so they pass only if the probe sampled the
    // window while Busy was set.
    bool lockedDuringRun = false, stopOffered = true;
    QTimer probe;
    // An interval of 0 fires on each turn of the event loop that the run spins while it waits on
    // the terminal, so the window is sampled mid-run.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!Busy) return;
        lockedDuringRun = !Find<QTabWidget>(*w, "dxRibbon1")->isEnabled() && !Find<QListView>(*w, "cxListView1")->isEnabled() && !Find<QTreeWidget>(*w, "cxTreeView2")->isEnabled();
        stopOffered = Find<QToolButton>(*w, "SP_Stop")->isEnabled();
    });
    probe.start(0);
    w->Terminals().S_SyncTimeClick();
    probe.stop();

    // The only box is the confirmation: an unreachable terminal adds a memo line, not a box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kMsg00.arg("\n1[Far]\n2[Near]\n"));
    EXPECT_EQ(boxes.boxes[0].caption, MsgCaption2);
    EXPECT_EQ(boxes.boxes[0].flags, 0x21u);
    EXPECT_EQ(MemoTexts(), QStringList({QString::fromUtf8("同步考勤机时间..."), CannotReachLine("1[Far]"),
                                        QString::fromUtf8("2[Near]同步时间成功")}));
    // The stamp checked here is 21 characters, one bracket, 19 for the date and time, one bracket,
    // which is exactly what MemoTexts drops with mid(21).
    for (const QString& line : MemoLines())
        EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])").match(line).hasMatch()) << line.toStdString();
    // One terminal was not reached: the clock was not set everywhere (shown, not logged).
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), kFailed);
    // Mark gives the row's online text and its image index: the unreached row reads "0" and
    // offline.
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
    EXPECT_EQ(Mark(1), std::make_pair(QString("1"), int(RowImageOnline)));
    // The maximum is the count of checked terminals, and a failed terminal still advances the
    // value, so the bar ends full.
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->maximum(), 2);
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->value(), 2);
    EXPECT_EQ(sim.LastClockSet().size(), 6);
    // The run's current terminal is left at the last one it served.
    EXPECT_EQ(w->Batches().CurClientNumberText, "2");
    EXPECT_TRUE(lockedDuringRun);
    EXPECT_FALSE(stopOffered);   // the clock cannot be stopped
    ExpectIdle();
}

// The clock offers no stop button, but a stop signal (which clears Busy) ends it before
// the next terminal as it ends every other run: the signal comes while the first one is
// served, and only that one's clock is set.
TEST_F(BatchFixture, AStopSignalEndsTheClockBeforeTheNextTerminal)
{
    AddSim("1", "A");
    AddSim("2", "B");
    Reload();
    // Queued with a zero delay, this fires inside the run's first exchange; clearing Busy is the
    // same signal the stop button gives.
    QTimer::singleShot(0, [] { Busy = false; });
    w->Terminals().S_SyncTimeClick();
    int clocksSet = 0;
    // Counts the clock requests the simulated terminal received over the whole run.
    for (const TSimRequest& r : sim.Requests()) clocksSet += r.command == CmdSetTime;
    EXPECT_EQ(clocksSet, 1);
    ExpectIdle();
}

TEST_F(BatchFixture, ModelWithoutTheFeatureIsRefusedAndAnUnreadableModelMarksOffline)
{
    AddSim("1", "Old");
    AddSim("2", "Mute");
    AddSim("3", "Bell");
    Reload();
    // Row 0 gets a model that lacks the bell feature, so it is refused without any exchange.
    ChangeRow(0, [](TTerminalRow& r) {   // known from an earlier run
        r.Model = "N3";
        r.Online = true;
        r.Image = RowImageState2;
    });
    ChangeRow(2, [](TTerminalRow& r) { r.Model = "H7"; });
    // Row 1 has no known model, so only it sends a model request, which goes unanswered.
    sim.Script(TSimFault::Silent(), CmdGetModel);   // row 2 asks and gets no answer
    QStringList served;
    // The routine runs only for rows that pass the model check; it gets the row's serial as id and
    // writes its own log line.
    w->Terminals().BatchSetBells([&](WindowLink& form, const QString& name, qint64 id) {
        served << name;
        EXPECT_EQ(id, 12345);
        LogLine(form, name, "ok");
        return true;
    });

    EXPECT_EQ(served, QStringList({"3[Bell]"}));
    EXPECT_EQ(MemoTexts(), QStringList({QString::fromUtf8("设置打铃时间..."), QString::fromUtf8("1[Old]该机型无此功能：N3"),
                                        QString::fromUtf8("2[Mute]获取终端型号失败"), "3[Bell]ok"}));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageState2)));   // untouched
    EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));
    EXPECT_EQ(Mark(2), std::make_pair(QString("1"), int(RowImageOnline)));
    // Refused and failed rows still count, so all three rows advance the bar.
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->value(), 3);
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), kFailed);   // the model of 2[Mute] was not read
    ExpectIdle();

    // A model left alone for the feature it lacks does not fail the run: it was not asked.
    Rows().SetChecked(1, false);
    served.clear();
    w->Terminals().BatchSetBells([&](WindowLink&, const QString& name, qint64) {
        served << name;
        return true;
    });
    EXPECT_EQ(served, QStringList({"3[Bell]"}));
    // mid(4) skips the four lines of the first run.
    EXPECT_EQ(MemoTexts().mid(4), QStringList({QString::fromUtf8("设置打铃时间..."), QString::fromUtf8("1[Old]该机型无此功能：N3")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), QString::fromUtf8("设置打铃时间完成"));
    ExpectIdle();
}

TEST_F(BatchFixture, StopDuringAnExchangeEndsTheRunAndTheStoppedTerminalCountsAsReached)
{
    AddSim("1", "A");
    AddSim("2", "B");
    AddSim("3", "C");
    Reload();
    Rows().SetChecked(1, false);
    TSimFault silent = TSimFault::Silent();
    silent.holdClock = true;
    // The initialize request goes unanswered, so the exchange waits until the fake clock passes
    // the silence limit.
    sim.Script(silent, CmdInitialize);
    bool stopOffered = false;
    // Stopped while the first terminal's exchange waits; its time-out then runs out.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // Waiting for the first request makes the stop land while that exchange is pending, not
        // before the run starts.
        if (sim.RequestCount() == 0) return;
        stopper.stop();
        stopOffered = Find<QToolButton>(*w, "SP_Stop")->isEnabled();
        // The click raises the stop question, which the recorder answers by default; the clock
        // then advances so the pending exchange times out.
        w->SP_StopClick();
        tick.Advance(SimSilenceMs);
    });
    stopper.start(0);
    w->Terminals().S_InitClick();

    // The confirmation for the run, then the stop question.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, kMsg00.arg("\n1[A]\n3[C]\n"));
    EXPECT_EQ(boxes.boxes[0].flags, 0x121u);   // Cancel is the default
    EXPECT_EQ(boxes.boxes[1].text, QString::fromUtf8("确定要结束当前的操作吗？"));
    EXPECT_EQ(boxes.boxes[1].caption, MsgCaption2);
    EXPECT_EQ(boxes.boxes[1].flags, 0x21u);
    EXPECT_TRUE(stopOffered);
    EXPECT_EQ(MemoTexts(), QStringList({QString::fromUtf8("初始化考勤机..."), QString::fromUtf8("1[A]初始化失败"),
                                        QString::fromUtf8("结束当前操作")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), QString::fromUtf8("结束当前操作"));
    // The stopped terminal was connected, so it counts as reached even though its initialize
    // failed.
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Mark(2), std::make_pair(QString("0"), int(RowImageOffline)));   // never served
    // Only one request went out: the run ended before 3[C].
    EXPECT_EQ(sim.RequestCount(), 1);
    // A stopped run leaves the progress bar as a run that went through does.
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->value(), 2);
    ExpectIdle();
}

TEST_F(BatchFixture, CancelToTheStopQuestionLetsTheRunGoOn)
{
    AddSim("1", "A");
    AddSim("2", "B");
    Reload();
    // OK to the confirmation, Cancel to the stop question.
    boxes.answers = {IDOK, IDCANCEL};
    // Parented to the window and queued, the stop click fires during the run.
    QTimer::singleShot(0, w.get(), [&] { w->SP_StopClick(); });
    w->Terminals().S_InitClick();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // Cancelling the stop question lets both terminals be initialized.
    EXPECT_EQ(sim.InitializeCount(), 2);
    EXPECT_EQ(MemoTexts().last(), QString::fromUtf8("2[B]初始化成功"));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), QString::fromUtf8("初始化考勤机完成"));
    ExpectIdle();
}

TEST_F(BatchFixture, NothingHappensWithoutACheckedRowOrAfterCancel)
{
    AddSim("1", "A");
    Reload();
    // Cancel to the clock's confirmation; the unchecked Init then shows the no-selection notice
    // with no confirmation.
    boxes.answers = {IDCANCEL};
    w->Terminals().S_SyncTimeClick();
    Rows().SetChecked(0, false);
    w->Terminals().S_InitClick();
    // The cancelled confirmation and the no-selection notice.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QString::fromUtf8("尚未选择考勤机！"));
    EXPECT_EQ(boxes.boxes[1].flags, 0x20u);
    EXPECT_TRUE(MemoTexts().isEmpty());
    // Neither the cancelled run nor the empty one sent anything.
    EXPECT_EQ(sim.RequestCount(), 0);
    ExpectIdle();
}

TEST_F(BatchFixture, ARunOrAnOpenLinkRefusesAnotherRunAndLeavesTheLinkAlone)
{
    AddSim("1", "A");
    Reload();
    // Busy set by hand stands for a running batch: both the clock and the delete command are
    // refused.
    Busy = true;
    w->Terminals().S_SyncTimeClick();
    w->Terminals().S_DelCClick();
    Busy = false;
    TMachineInfo other;
    other.LinkMode = lmNetwork;
    other.Address = "127.0.0.1";
    other.ClientName = "held";
    // A link held outside any run; Init must refuse it and leave CurMachine and PortBusy as they
    // were.
    ASSERT_EQ(ConnectMachine(other), TConnectResult::Connected);
    w->Terminals().S_InitClick();
    EXPECT_TRUE(PortBusy);
    EXPECT_EQ(CurMachine.ClientName, "held");
    DisconnectTerminal();

    // Two refusals for Busy and one for the open link.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    for (const TRecordedBox& b : boxes.boxes) {
        EXPECT_EQ(b.text, kBusy);
        EXPECT_EQ(b.flags, 0x20u);
    }
    EXPECT_TRUE(MemoTexts().isEmpty());
    EXPECT_EQ(sim.InitializeCount(), 0);
    // The delete command was refused, so its row remains.
    EXPECT_EQ(Rows().Count(), 1);
}

TEST_F(BatchFixture, CommandsAreEnabledByTheirRoutineOrDialog)
{
    EXPECT_TRUE(w->Terminals().S_SyncTime->isEnabled());
    EXPECT_TRUE(w->Terminals().S_Init->isEnabled());
    for (QAction* a : {w->Terminals().S_AddC, w->Terminals().S_ModifyC, w->Terminals().S_DelC, w->Terminals().S_All, w->Terminals().S_Other, w->Terminals().S_DelRec, w->Records().S_ReadRec,
                       w->Records().S_ReadNewRec})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {w->Terminals().S_Set, w->Terminals().S_SetRing, w->Terminals().S_SetGroup, w->Terminals().S_Status})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // With no terminal checked a dialog command says so and opens nothing.
    SetDialogExecHook([](QDialog&) {
        ADD_FAILURE() << "a dialog was opened";
        return 0;
    });
    AddSim("1", "A");
    Reload();
    Rows().SetChecked(0, false);
    w->Terminals().S_SetRingClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("尚未选择考勤机！"));
}

TEST_F(BatchFixture, ClearRecordsDeletesEveryRecordOnTheTerminal)
{
    // Thirty records that the reachable terminal must end up without.
    sim.GenerateRecords(30);
    AddSim("1", "A");
    AddSim("2", "Far", false);
    Reload();
    w->Terminals().S_DelRecClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Same flags as the Init confirmation, with Cancel the default.
    EXPECT_EQ(boxes.boxes[0].flags, 0x121u);
    EXPECT_EQ(sim.RecordCount(), 0);
    EXPECT_EQ(MemoTexts(), QStringList({QString::fromUtf8("清除考勤记录..."), QString::fromUtf8("1[A]清除考勤记录成功"),
                                        CannotReachLine("2[Far]")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), kFailed);
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    // The unreachable second terminal is marked offline and leaves the run with the failure text.
    EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));
    ExpectIdle();
}

} // namespace
