// How every batch command ends, against the simulated terminal: a terminal that was not
// reached, whose model or firmware could not be read, or whose routine failed leaves the
// run with the failure text; only a run in which every terminal answered and every
// routine succeeded shows its completion text. The status bar and the memo's last line.
#include "Screenshot.h"
#include "ui/DownloadFixture.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"

#include "fakes/SimStaff.h"
#include "terminal/formats/TemplateFile.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTableView>
#include <functional>
#include <iterator>

namespace {

const QString kFailed = U8("操作未能全部完成，请查看信息栏");

struct BatchEnds;
using TStep = std::function<void(BatchEnds&)>;

// One batch command: how it is started, how its own routine is made to fail (none where
// no result of the routine can fail: it gives each person's failure a line and goes on),
// what it reads before the routine, its completion text and its routine's last lines.
struct TBatchCommand {
    const char* name;
    TStep run;
    TStep breakRoutine;
    TStep mendRoutine;
    bool readsModel;
    bool readsFirmware;
    const char* end;
    const char* doneLine;   // the memo's last line when all went well
    const char* failLine;   // ... when the routine failed (its start: a database's reason follows)
    bool logsEnd = false;   // the scheduled download: its end is the memo's last line
};

// One terminal 7[Gate] (a model with every feature a batch asks for), three new records,
// two persons on the terminal, and person 31 in the database with a finger on the terminal.
struct BatchEnds : DownloadFixture, ::testing::WithParamInterface<size_t> {
    SimStaff staff{30};
    bool savedAutoDisconnect = SysParam.AutoDisconnect;
    bool dialogRoutineSucceeds = true;
    QString staffView;   // the view the restore reads, while it is away

    BatchEnds()
    {
        staff.Install(sim);
        sim.SetModel("EB8222");
        sim.GenerateRecords(3);
        staff.Generate(2);
        staff.SetTemplate(31, 1, QByteArray(338, '\x5A'));
        SysParam.AutoDisconnect = false;
        Exec("Insert into Userinfo (Userid, Name, Pwd, Cardnum, MgFlag, Groupid, UserFlag) "
             "values ('31', 'Li', '12', '', 0, 1, 0)");
        w->Staff().FormShow();
    }
    // Person 31 assigned, and no template file of theirs yet: what an earlier run of the
    // command changed is undone.
    void Arrange()
    {
        Exec("Delete from UserPower");
        Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('31', '7', 0)");
        QFile::remove(TemplateFilePath(AppPath, 31, 1));
    }
    ~BatchEnds() override { SysParam.AutoDisconnect = savedAutoDisconnect; }
    // A person of that number (and nothing else) on the terminal.
    void PutOnTerminal(quint8 userId)
    {
        QByteArray record(30, '\0');
        record[4] = char(userId);
        staff.AddRecord(record);
    }

    // Person 31 selected in the staff grid.
    void SelectPerson()
    {
        auto* tree = Find<QTreeWidget>(*w, "cxTreeView1");
        tree->setCurrentItem(tree->topLevelItem(0));
        TStaffView& view = *w->Staff().View;
        view.cxTreeView1Click();
        for (int r = 0; r < view.Model->rowCount(); ++r)
            if (view.Model->Text(r, TStaffGridModel::ColUserid) == "31")
                Find<QTableView>(*w, "cxGrid2")->selectionModel()->select(
                    view.Model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A dialog's member with the routine the dialog would hand, answering as told.
    void RunDialogMember(TBatchKind kind)
    {
        w->Batches().RunBatch(kind, [this](WindowLink& form, const QString& name, qint64) {
            LogLine(form, name, dialogRoutineSucceeds ? "written" : "refused");
            return dialogRoutineSucceeds;
        });
    }
    void Scheduled()
    {
        Exec("Delete from BasePara");
        Exec("Insert into BasePara (Company, IsAutoDownRec, DownRecTime) values ('X', 1, '12:00')");
        const QDate day(2026, 3, 2);
        tick.Set(QDateTime(day, QTime(11, 59, 30)));
        w->Records().ScheduleAutoDownload();
        tick.Set(QDateTime(day, QTime(11, 59, 59)));
        w->Records().Timer3Timer();
        tick.Set(QDateTime(day, QTime(12, 0, 0)));
        w->Records().Timer3Timer();
        w->Records().Timer3->stop();
    }
};

TStep Silent(quint8 command)
{
    return [command](BatchEnds& f) { f.sim.ScriptTimes(5, TSimFault::Silent(), command); };
}

TStep Dialog(TBatchKind kind)
{
    return [kind](BatchEnds& f) { f.RunDialogMember(kind); };
}

const TStep kDialogRefuses = [](BatchEnds& f) { f.dialogRoutineSucceeds = false; };
const TStep kDialogWrites = [](BatchEnds& f) { f.dialogRoutineSucceeds = true; };

// The view the restore reads, away for the run and back after it.
const TStep kDropStaffView = [](BatchEnds& f) {
    f.staffView = f.Scalar("Select sql from sqlite_master where name='V_UserClient'").toString();
    f.Exec("Drop view V_UserClient");
};
const TStep kRestoreStaffView = [](BatchEnds& f) { f.Exec(f.staffView); };

const TBatchCommand kCommands[] = {
    // Unanswered, a request may be done: the run is not complete all the same.
    {"SyncTime", [](BatchEnds& f) { f.w->Terminals().S_SyncTimeClick(); }, Silent(CmdSetTime), nullptr, false, false,
     "同步考勤机完成", "7[Gate]同步时间成功", "7[Gate]考勤机未确认该请求（在答复时限内没有收到答复）：它可能已执行"},
    {"Init", [](BatchEnds& f) { f.w->Terminals().S_InitClick(); }, Silent(CmdInitialize), nullptr, false, false,
     "初始化考勤机完成", "7[Gate]初始化成功", "7[Gate]考勤机未确认该请求（在答复时限内没有收到答复）：它可能已执行"},
    {"DelRec", [](BatchEnds& f) { f.w->Terminals().S_DelRecClick(); }, Silent(CmdClearRecords), nullptr, false,
     false, "清除考勤记录完成", "7[Gate]清除考勤记录成功", "7[Gate]考勤机未确认清除考勤记录（在答复时限内没有收到答复）：考勤机上的记录可能已被删除"},
    {"StatusList", Dialog(bkStatusList), kDialogRefuses, kDialogWrites, true, false, "设置终端状态列表完成",
     "7[Gate]written", "7[Gate]refused"},
    {"Params", Dialog(bkParams), kDialogRefuses, kDialogWrites, true, false, "设置考勤机高级参数完成", "7[Gate]written",
     "7[Gate]refused"},
    {"Bells", Dialog(bkBells), kDialogRefuses, kDialogWrites, true, false, "设置打铃时间完成", "7[Gate]written",
     "7[Gate]refused"},
    {"DoorTimeZones", Dialog(bkDoorTimeZones), kDialogRefuses, kDialogWrites, true, false, "设置开门时间段完成",
     "7[Gate]written", "7[Gate]refused"},
    {"AccessGroups", Dialog(bkAccessGroups), kDialogRefuses, kDialogWrites, true, false, "设置组完成",
     "7[Gate]written", "7[Gate]refused"},
    {"StateSwitch", Dialog(bkStateSwitch), kDialogRefuses, kDialogWrites, true, false, "设置考勤状态切换完成",
     "7[Gate]written", "7[Gate]refused"},
    {"ReadNewRec", [](BatchEnds& f) { f.w->Records().S_ReadNewRecClick(); }, Silent(CmdReadRecords), nullptr, true,
     true, "读取考勤记录完成", "7[Gate]读取考勤记录完成，记录总数：3 ，读取成功：3 ",
     "7[Gate]读取考勤记录不完整，终端声明：3 ，收到：0 ，本次保存：0 ，数据库中原有：0"},
    {"ReadRec", [](BatchEnds& f) { f.w->Records().S_ReadRecClick(); }, Silent(CmdReadRecords), nullptr, true, true,
     "读取考勤记录完成", "7[Gate]读取考勤记录完成，记录总数：3 ，读取成功：3 ",
     "7[Gate]读取考勤记录不完整，终端声明：3 ，收到：0 ，本次保存：0 ，数据库中原有：0"},
    {"ScheduledDownload", [](BatchEnds& f) { f.Scheduled(); }, Silent(CmdReadRecords), nullptr, true, true,
     "读取考勤记录完成", nullptr, nullptr, true},
    {"Backup", [](BatchEnds& f) { f.w->Staff().S_BackupClick(); }, Silent(CmdGetRecordCounts), nullptr, true, true,
     "备份人员完成", "7[Gate]备份人员完成", "7[Gate]读取考勤机上的记录数信息失败"},
    {"Restore", [](BatchEnds& f) { f.w->Staff().S_RestoreClick(); }, kDropStaffView, kRestoreStaffView, true, true,
     "恢复人员完成", "7[Gate]恢复人员完成", "7[Gate]no such table"},
    {"DownFP",
     [](BatchEnds& f) {
         f.SelectPerson();
         f.w->Staff().S_DownFPClick();
     },
     // A folder where the finger's template file goes: the file cannot be written.
     [](BatchEnds&) { QDir().mkpath(TemplateFilePath(AppPath, 31, 1)); },
     [](BatchEnds&) { QDir().rmdir(TemplateFilePath(AppPath, 31, 1)); }, true, false, "下载指纹完成",
     "7[Gate]下载指纹完成", "7[Gate]未能全部完成，人员总数：1 ，成功：0 ，失败：1"},
    {"UpFP",
     [](BatchEnds& f) {
         f.SelectPerson();
         f.w->Staff().S_UpFPClick();
     },
     nullptr, nullptr, true, true, "上传人员和指纹完成", "7[Gate]上传人员和指纹完成", nullptr},
    {"DelU2",
     [](BatchEnds& f) {
         f.PutOnTerminal(31);   // the terminal confirms the deletion
         f.SelectPerson();
         f.w->Staff().S_DelU2Click();
     },
     // Gone on the terminal, but the database keeps the assignment.
     [](BatchEnds& f) {
         f.Exec("create trigger keep before delete on UserPower begin select raise(abort, 'kept'); end");
     },
     [](BatchEnds& f) { f.Exec("drop trigger keep"); }, false, false, "从设备删除人员完成",
     "7[Gate]从设备删除人员完成", "7[Gate]未能全部完成，人员总数：1 ，成功：0 ，失败：1"},
};

enum TEnding { NotReached, ModelReadFails, FirmwareReadFails, RoutineFails, AllWell };

TEST_P(BatchEnds, TheFailureTextUnlessEveryTerminalWasServed)
{
    const TBatchCommand& command = kCommands[GetParam()];
    const struct {
        TEnding ending;
        const char* what;
    } endings[] = {{NotReached, "not reached"},
                   {ModelReadFails, "model read fails"},
                   {FirmwareReadFails, "firmware read fails"},
                   {RoutineFails, "routine fails"},
                   {AllWell, "all well"}};
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        if (e.ending == RoutineFails && !command.breakRoutine) continue;
        // A terminal that never answers the parameters' read cannot prove the link in step
        // either (the proof of a change may ask it): only the commands that read the
        // firmware are judged on it here.
        if (e.ending == FirmwareReadFails && !command.readsFirmware) continue;
        Arrange();
        Exec("Delete from FingerClient");
        AddSim("7", "Gate", e.ending != NotReached);
        Reload();   // the row forgets the model and firmware it learnt
        sim.ClearScript();
        if (e.ending == ModelReadFails) sim.ScriptTimes(5, TSimFault::Silent(), CmdGetModel);
        if (e.ending == FirmwareReadFails) sim.ScriptTimes(5, TSimFault::Silent(), CmdGetParams);
        if (e.ending == RoutineFails) command.breakRoutine(*this);
        const int linesBefore = int(MemoLines().size());
        command.run(*this);
        if (e.ending == RoutineFails && command.mendRoutine) command.mendRoutine(*this);
        sim.ClearScript();

        const bool failed = e.ending == NotReached || (e.ending == ModelReadFails && command.readsModel) ||
                            (e.ending == FirmwareReadFails && command.readsFirmware) || e.ending == RoutineFails;
        const QString end = failed ? kFailed : U8(command.end);
        EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), end);
        const QStringList memo = MemoLines();
        ASSERT_GT(memo.size(), linesBefore);
        // Without its time stamp; a person's line has none.
        const QString last = memo.last().startsWith('[') ? memo.last().mid(21) : memo.last();
        if (command.logsEnd) {
            EXPECT_EQ(last, end);
        } else if (e.ending == NotReached) {
            EXPECT_EQ(last, CannotReachLine("7[Gate]"));
        } else if (e.ending == ModelReadFails && command.readsModel) {
            EXPECT_EQ(last, U8("7[Gate]获取终端型号失败"));
        } else if (e.ending == FirmwareReadFails && command.readsFirmware) {
            EXPECT_EQ(last, U8("7[Gate]获取终端参数失败"));
        } else if (e.ending == RoutineFails) {
            if (std::string_view(command.name) == "DelRec") Snapshot(*w, "clear-records-unconfirmed");
            EXPECT_TRUE(last.startsWith(U8(command.failLine))) << last.toStdString();
            EXPECT_NE(last, U8(command.doneLine));
        } else {
            EXPECT_EQ(last, U8(command.doneLine));
        }
        ExpectIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBatchCommand, BatchEnds, ::testing::Range<size_t>(0, std::size(kCommands)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kCommands[info.param].name; });

// The staff commands that send to the terminal or delete on it, with persons 31 and 32
// assigned and selected, against a terminal that refuses some persons, one that fails
// every step and one that does all, with and without AutoDisconnect. A run in which a
// person failed never says it completed, and its end is never read as a stop: the
// status bar shows the failure text and the memo ends with the routine's counts.
struct TStaffCounts {
    int done;
    int failed;
    int unconfirmed = 0;   // sent, and the terminal's answer did not come: possibly done
};
struct TStaffSendCommand {
    const char* name;
    TStep run;
    TStep refuseSome;   // 31 refused
    TStep failEvery;
    bool everyFailureAnswered;   // the terminal that fails every step answers it
    // The counts by terminal (refusing, failing every step) and AutoDisconnect (off, on).
    TStaffCounts counts[2][2];
    const char* done;
};

struct StaffEnds : BatchEnds {
    StaffEnds()
    {
        Exec("Insert into Userinfo (Userid, Name, Pwd, Cardnum, MgFlag, Groupid, UserFlag) "
             "values ('32', 'Wu', '', '', 0, 1, 0)");
        staff.SetTemplate(32, 1, QByteArray(338, '\x3C'));
        AddSim("7", "Gate");
        Reload();
    }
    void Select()
    {
        SelectPerson();
        TStaffView& view = *w->Staff().View;
        for (int r = 0; r < view.Model->rowCount(); ++r)
            if (view.Model->Text(r, TStaffGridModel::ColUserid) == "32")
                Find<QTableView>(*w, "cxGrid2")->selectionModel()->select(
                    view.Model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TStep Refuse(const TSimFault& fault, int command, int times)
{
    return [=](BatchEnds& f) { f.sim.ScriptTimes(times, fault, command); };
}
const TStep kRefuse31 = [](BatchEnds& f) { f.staff.RefuseIds({31}); };
// More failures than any run asks for, retries included.
constexpr int kEvery = 40;

const TStaffSendCommand kStaffCommands[] = {
    // A person the terminal did not store never ends the run, also not under AutoDisconnect.
    {"Restore", [](BatchEnds& f) { f.w->Staff().S_RestoreClick(); }, kRefuse31,
     Refuse(TSimFault::ReturnCode(1), CmdWriteStaff30, kEvery), true, {{{1, 1}, {1, 1}}, {{0, 2}, {0, 2}}},
     "恢复人员完成"},
    {"UpFP",
     [](BatchEnds& f) {
         static_cast<StaffEnds&>(f).Select();
         f.w->Staff().S_UpFPClick();
     },
     kRefuse31, Refuse(TSimFault::ReturnCode(1), CmdWriteStaff30, kEvery), true, {{{1, 1}, {1, 1}}, {{0, 2}, {0, 2}}},
     "上传人员和指纹完成"},
    {"DownFP",
     [](BatchEnds& f) {
         static_cast<StaffEnds&>(f).Select();
         f.w->Staff().S_DownFPClick();
     },
     Refuse(TSimFault::ReturnCode(1), CmdReadTemplate, 1), Refuse(TSimFault::ReturnCode(1), CmdReadTemplate, kEvery),
     true, {{{1, 1}, {0, 1}}, {{0, 2}, {0, 1}}}, "下载指纹完成"},
    // A deletion refused for a person the terminal keeps; a terminal that answers nothing,
    // neither the deletions nor the read of its staff list.
    {"DelU2",
     [](BatchEnds& f) {
         f.PutOnTerminal(31);
         f.PutOnTerminal(32);
         static_cast<StaffEnds&>(f).Select();
         f.w->Staff().S_DelU2Click();
     },
     [](BatchEnds& f) { f.staff.KeepOnDelete({31}); }, Refuse(TSimFault::Silent(), -1, kEvery), false,
     // Silent: the first deletion may be done; nothing more goes out to a terminal that
     // answers nothing, not even what would bring the link back in step.
     {{{1, 1}, {0, 1}}, {{0, 1, 1}, {0, 0, 1}}}, "从设备删除人员完成"},
};

TEST_P(StaffEnds, APersonThatFailedLeavesTheRunFailedWithItsCounts)
{
    const TStaffSendCommand& command = kStaffCommands[GetParam()];
    enum { RefusesSome, FailsEvery, DoesAll };
    for (bool autoDisconnect : {false, true})
        for (int terminal : {RefusesSome, FailsEvery, DoesAll}) {
            SCOPED_TRACE(::testing::Message() << "AutoDisconnect " << autoDisconnect << ", terminal " << terminal);
            SysParam.AutoDisconnect = autoDisconnect;
            Arrange();
            Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('32', '7', 0)");
            staff.RefuseIds({});
            staff.KeepOnDelete({});
            sim.ClearScript();
            if (terminal == RefusesSome) command.refuseSome(*this);
            if (terminal == FailsEvery) command.failEvery(*this);
            command.run(*this);
            sim.ClearScript();

            const QStringList memo = MemoLines();
            ASSERT_FALSE(memo.isEmpty());
            const QString last = memo.last().mid(21);   // without its time stamp
            if (terminal == DoesAll) {
                EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8(command.done));
                EXPECT_EQ(last, "7[Gate]" + U8(command.done));
            } else {
                const TStaffCounts counts = command.counts[terminal][autoDisconnect];
                EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), kFailed);
                // A run that AutoDisconnect ended counts the person it did not reach.
                const int notReached = 2 - counts.done - counts.failed - counts.unconfirmed;
                EXPECT_EQ(last, U8("7[Gate]未能全部完成，人员总数：2 ，成功：%1 ，失败：%2").arg(counts.done).arg(counts.failed) +
                                    (counts.unconfirmed > 0 ? U8("，未得到考勤机确认（可能已完成）：%1").arg(counts.unconfirmed) : QString()) +
                                    (notReached > 0 ? U8("，运行结束前未处理：%1").arg(notReached) : QString()));
            }
            // The row tells whether the terminal answered, a run ended by AutoDisconnect too.
            const bool answered = terminal != FailsEvery || command.everyFailureAnswered;
            EXPECT_EQ(Mark(0).second, answered ? int(RowImageOnline) : int(RowImageOffline));
            ExpectIdle();
        }
}

INSTANTIATE_TEST_SUITE_P(StaffCommands, StaffEnds, ::testing::Range<size_t>(0, std::size(kStaffCommands)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kStaffCommands[info.param].name; });

// A run that AutoDisconnect ends at a terminal's failed step names the checked terminals
// after it, which it never connected; an unchecked one is not named. It leaves the
// progress bar full, as a run that went through does.
TEST_F(StaffEnds, AutoDisconnectNamesTheTerminalsItDidNotServe)
{
    AddTerminal("8", "Hall", 12345, 1, "127.0.0.1");
    AddTerminal("88", "Dock", 12345, 1, "127.0.0.1");
    AddTerminal("9", "Yard", 12345, 1, "127.0.0.1");
    Reload();
    ASSERT_EQ(Rows().Count(), 4);
    for (int r = 0; r < Rows().Count(); ++r) Rows().SetChecked(r, Rows().Row(r).ClientNumber != "9");
    SysParam.AutoDisconnect = true;
    Arrange();
    sim.ScriptTimes(kEvery, TSimFault::ReturnCode(1), CmdWriteStaff30);
    w->Staff().S_RestoreClick();
    sim.ClearScript();
    const QStringList memo = MemoLines();
    ASSERT_GE(memo.size(), 2);
    EXPECT_EQ(memo.last().mid(21), U8("运行已在失败处结束，未处理的考勤机：8[Hall], 88[Dock]"));
    EXPECT_TRUE(memo.filter(U8("恢复人员：8[Hall]")).isEmpty()) << "never started";
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), kFailed);
    const QProgressBar* bar = Find<QProgressBar>(*w, "PB_");
    EXPECT_GT(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    ExpectIdle();

    // A run that served every terminal names none.
    SysParam.AutoDisconnect = false;
    const int before = int(MemoLines().size());
    w->Staff().S_RestoreClick();
    EXPECT_TRUE(MemoLines().mid(before).filter(U8("未处理的考勤机")).isEmpty());
}

} // namespace
