// The staff transfer commands in the main window against the simulated terminal: the
// backup fills the staff grid, the selected persons go up, come down and are deleted
// on the terminal, each once end to end; the preconditions and the marks; a person
// added in the person editor, with a photo and an enrolled finger, goes up.
#include "PersonTemplates.h"
#include "ui/DownloadFixture.h"
#include "ui/widgets/PhotoView.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/dialogs/staff/UnitEditUser.h"
#include "ui/dialogs/staff/UnitPicture.h"

#include "core/UserinfoTable.h"
#include "fakes/FakeScanner.h"
#include "fakes/SimStaff.h"
#include "platform/EventPump.h"
#include "terminal/formats/StaffRecord.h"
#include "terminal/formats/TemplateFile.h"

#include <QAction>
#include <QRegularExpression>
#include <functional>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {

struct StaffBatchFixture : DownloadFixture {
    SimStaff staff{30};
    bool savedAutoDisconnect = SysParam.AutoDisconnect;

    StaffBatchFixture()
    {
        staff.Install(sim);
        sim.SetModel("KM-A");   // 30-byte staff records, two fingers
        SysParam.AutoDisconnect = false;
        w->Staff().FormShow();   // the window's first showing: the tree and the company's staff
    }
    ~StaffBatchFixture() override { SysParam.AutoDisconnect = savedAutoDisconnect; }

    TStaffView& View() { return *w->Staff().View; }
    TStaffGridModel& Grid() { return *View().Model; }
    QStringList GridIds()
    {
        QStringList ids;
        for (int r = 0; r < Grid().rowCount(); ++r) ids << Grid().Text(r, TStaffGridModel::ColUserid);
        return ids;
    }
    // Lists everybody (the company node) and selects these persons.
    void Select(const QStringList& ids)
    {
        Find<QTreeWidget>(*w, "cxTreeView1")->setCurrentItem(Find<QTreeWidget>(*w, "cxTreeView1")->topLevelItem(0));
        View().cxTreeView1Click();
        for (int r = 0; r < Grid().rowCount(); ++r)
            if (ids.contains(Grid().Text(r, TStaffGridModel::ColUserid)))
                Find<QTableView>(*w, "cxGrid2")->selectionModel()->select(Grid().index(r, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void Person(const QString& id, const QString& name, const QString& assignedTo)
    {
        Exec("Insert into Userinfo (Userid, Name, Pwd, Cardnum, MgFlag, Groupid, UserFlag) values (?, ?, '12', '', 0, 1, 0)",
             {id, name});
        if (!assignedTo.isEmpty())
            Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, 0)", {id, assignedTo});
    }
    void ExpectStaffIdle()
    {
        ExpectIdle();
        EXPECT_TRUE(Find<QTableView>(*w, "cxGrid2")->isEnabled());
        EXPECT_TRUE(Find<QTreeWidget>(*w, "cxTreeView1")->isEnabled());
    }
};

TEST_F(StaffBatchFixture, BackupFillsTheGridWithThePersonsAndTheirFingers)
{
    staff.Generate(6);
    AddSim("7", "Gate");
    Reload();
    w->Staff().S_BackupClick();

    EXPECT_EQ(Scalar("Select count(*) from Userinfo").toInt(), 6);
    EXPECT_EQ(Scalar("Select count(*) from UserPower where ClientNumber='7'").toInt(), 6);
    const QStringList memo = MemoTexts();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo[0], U8("备份人员..."));
    EXPECT_EQ(memo[1], U8("备份人员：7[Gate]"));
    EXPECT_EQ(memo.last(), U8("7[Gate]备份人员完成"));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("备份人员完成"));   // the done text is shown, not logged
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    // The grid lists them with their terminal and the fingers the terminal held.
    EXPECT_EQ(GridIds(), QStringList({"1001", "1002", "1003", "1004", "1005", "1006"}));
    int fingers = 0;
    for (int r = 0; r < Grid().rowCount(); ++r) {
        EXPECT_EQ(Grid().Text(r, TStaffGridModel::ColTerminals), "7");
        fingers += Grid().HasTemplate(r, 0) + Grid().HasTemplate(r, 1);
    }
    EXPECT_EQ(fingers, staff.TemplateCount());
    EXPECT_GT(fingers, 0);
    EXPECT_FALSE(DM->MemUser.Active());
    ExpectStaffIdle();
}

// A backup that failed never shows its completion text; the terminal is shown offline
// only when it stopped answering, not when the database or a short read failed.
TEST_F(StaffBatchFixture, AFailedBackupShowsNoCompletionAndKeepsAnAnsweringTerminalOnline)
{
    const struct {
        const char* fault;
        std::function<void(StaffBatchFixture&)> make;
        const char* lastLine;
        bool online;
    } cases[] = {
        {"the database refuses every person",
         [](StaffBatchFixture& f) {
             f.Exec("create trigger refuse before insert on Userinfo begin select raise(abort, 'refused'); end");
         },
         "7[Gate]备份人员失败", true},
        {"a short read: 4 of each 12 asked",
         [](StaffBatchFixture& f) { f.staff.SetReadLimit(4); }, "7[Gate]备份人员未完成：未能完整读取终端的人员列表", true},
        {"the terminal falls silent on the staff read",
         [](StaffBatchFixture& f) { f.sim.Script(TSimFault::Silent(), 0x72); }, "7[Gate]备份人员失败", false},
    };
    staff.Generate(30);
    AddSim("7", "Gate");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Exec("drop trigger if exists refuse");
        Exec("delete from Userinfo");
        staff.SetReadLimit(-1);
        sim.ClearScript();
        c.make(*this);
        Reload();
        w->Staff().S_BackupClick();
        const QStringList memo = MemoTexts();
        ASSERT_FALSE(memo.isEmpty());
        EXPECT_FALSE(memo.contains(U8("7[Gate]备份人员完成"))) << memo.join('\n').toStdString();
        EXPECT_TRUE(memo.filter(QRegularExpression("^" + QRegularExpression::escape(U8(c.lastLine)))).size() > 0)
            << memo.join('\n').toStdString();
        EXPECT_NE(Find<QLabel>(*w, "SB_Text")->text(), U8("备份人员完成"));
        EXPECT_FALSE(Find<QLabel>(*w, "SB_Text")->text().isEmpty());
        EXPECT_EQ(Mark(0).first, c.online ? "1" : "0");
        ExpectStaffIdle();
    }
}

TEST_F(StaffBatchFixture, TwoSelectedPersonsGoUpAndOnlyThoseAssignedToTheTerminal)
{
    Person("21", "Li", "7");
    Person("22", "Wang", "7");
    Person("23", "Zhao", "7");
    Person("24", "Sun", "");   // selected but not assigned: nothing is sent
    AddSim("7", "Gate");
    Reload();
    Select({"21", "23", "24"});
    w->Staff().S_UpFPClick();

    EXPECT_EQ(staff.PersonCount(), 2);
    EXPECT_FALSE(staff.Record(21).isEmpty());
    EXPECT_FALSE(staff.Record(23).isEmpty());
    EXPECT_TRUE(staff.Record(22).isEmpty());
    EXPECT_EQ(MemoTexts().mid(0, 2), QStringList({U8("上传人员和指纹..."), U8("上传人员和指纹：7[Gate]")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("上传人员和指纹完成"));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    ExpectStaffIdle();
}

TEST_F(StaffBatchFixture, RestoreSendsEveryoneAssignedAndDownloadFetchesTheSelectedFingers)
{
    Person("31", "Li", "7");
    Person("32", "Wang", "7");
    AddSim("7", "Gate");
    Reload();
    w->Staff().S_RestoreClick();
    EXPECT_EQ(staff.PersonCount(), 2);
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("恢复人员完成"));

    QByteArray templates(338, '\x5A');
    staff.SetTemplate(32, 1, templates);
    Select({"32"});
    boxes.boxes.clear();
    w->Staff().S_DownFPClick();
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 32, 1)));
    // The grid shows the new finger, and the person stays selected.
    const int row = int(GridIds().indexOf("32"));
    EXPECT_TRUE(Grid().HasTemplate(row, 0));
    EXPECT_EQ(View().SelectedUserids(), QStringList({"32"}));
    ExpectStaffIdle();
}

TEST_F(StaffBatchFixture, DeletionOnTheTerminalTakesTheAssignmentAlong)
{
    staff.Generate(3, 41);
    AddSim("7", "Gate");
    Reload();
    w->Staff().S_BackupClick();
    Select({"41", "43"});
    w->Staff().S_DelU2Click();

    EXPECT_EQ(staff.DeletedIds(), std::vector<quint64>({41, 43}));
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 1);
    EXPECT_EQ(Scalar("Select count(*) from Userinfo").toInt(), 3);   // the persons stay in the database
    EXPECT_EQ(Grid().Text(int(GridIds().indexOf("41")), TStaffGridModel::ColTerminals), "");
    EXPECT_EQ(Grid().Text(int(GridIds().indexOf("42")), TStaffGridModel::ColTerminals), "7");
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("从设备删除人员完成"));
    ExpectStaffIdle();
}

TEST_F(StaffBatchFixture, PreconditionsComeInOrderBeforeAnyConnection)
{
    Person("1", "Li", "7");
    AddSim("7", "Gate");
    Reload();
    Select({"1"});
    Rows().SetChecked(0, false);
    w->Staff().S_UpFPClick();   // staff selected, no terminal checked
    Rows().SetChecked(0, true);
    Find<QTableView>(*w, "cxGrid2")->clearSelection();
    w->Staff().S_DelU2Click();   // terminal checked, nobody selected
    boxes.answers = {IDCANCEL};
    w->Staff().S_BackupClick();   // needs no selection: straight to the question
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, U8("尚未选择考勤机！"));
    EXPECT_EQ(boxes.boxes[1].text, U8("尚未选择人员！"));
    EXPECT_EQ(boxes.boxes[1].flags, 0x20u);
    EXPECT_EQ(boxes.boxes[2].text, U8("本操作将处理所有选择的机器：\n7[Gate]\n确定要继续吗？"));
    EXPECT_TRUE(sim.Requests().empty());
    // Refused while another run holds the link.
    Busy = true;
    w->Staff().S_BackupClick();
    Busy = false;
    EXPECT_EQ(boxes.boxes.back().text, U8("正在执行其他操作，请稍后再试！"));
    EXPECT_TRUE(sim.Requests().empty());
}

// While a long command runs, no other command that changes something starts: the ribbon,
// the terminal list and its tree are locked, and each command (also one reached through
// the staff grid's or the department tree's menu) refuses as the batches do, with no box
// or dialog of its own. The staff deletion holds the window as a batch does.
TEST_F(StaffBatchFixture, NoSecondCommandStartsWhileOneRuns)
{
    staff.Generate(2);
    Person("1", "Li", "7");
    AddSim("7", "Gate");
    Reload();
    int dialogs = 0;
    SetDialogExecHook([&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    TStaffView& v = View();
    TMainStaff& s = w->Staff();
    const std::pair<const char*, QAction*> tried[] = {
        {"S_AddU", v.S_AddU},          {"S_ModifyU", v.S_ModifyU},   {"S_DelU", v.S_DelU},
        {"S_Move", v.S_Move},          {"S_SetPower", v.S_SetPower}, {"S_Copypower", v.S_Copypower},
        {"S_AddD", v.S_AddD},          {"S_ModifyD", v.S_ModifyD},   {"S_DelD", v.S_DelD},
        {"S_UpFP", s.S_UpFP},          {"S_Backup", s.S_Backup},     {"S_DelU2", s.S_DelU2},
        {"S_ReadRec", w->Records().S_ReadRec}, {"S_SyncTime", w->Terminals().S_SyncTime},
        {"S_DelC", w->Terminals().S_DelC},     {"S_Set", w->Terminals().S_Set}};
    QStringList all;
    for (const auto& [name, action] : tried) all << name;
    struct Running {
        const char* name;
        QAction* command;
    };
    // The backup first (it fills the grid), then the deletion of the one selected person.
    for (const Running& running : {Running{"S_Backup", s.S_Backup}, Running{"S_DelU", v.S_DelU}}) {
        SCOPED_TRACE(running.name);
        Select({"1"});
        QStringList refused;
        bool held = false;
        // Runs at the command's first pump, as a click that comes while it works.
        QTimer::singleShot(0, w.get(), [&] {
            held = Busy && !Find<QTabWidget>(*w, "dxRibbon1")->isEnabled() &&
                   !Find<QListView>(*w, "cxListView1")->isEnabled() &&
                   !Find<QTreeWidget>(*w, "cxTreeView2")->isEnabled() &&
                   Find<QToolButton>(*w, "SP_Stop")->isEnabled();
            for (const auto& [name, action] : tried) {
                const size_t before = boxes.boxes.size();
                action->trigger();
                if (boxes.boxes.size() == before + 1 && boxes.boxes.back().text == U8("正在执行其他操作，请稍后再试！"))
                    refused << name;
            }
        });
        running.command->trigger();
        EXPECT_TRUE(held);
        EXPECT_EQ(refused.join(' ').toStdString(), all.join(' ').toStdString());
        EXPECT_EQ(dialogs, 0);
        ExpectStaffIdle();
    }
    // Both ran to their end: the backup stored the terminal's persons, the deletion took Li.
    EXPECT_EQ(GridIds(), QStringList({"1001", "1002"}));
    EXPECT_EQ(Scalar("Select count(*) from UserPower where Userid='1'").toInt(), 0);
}

// The stop button ends a staff deletion between two persons: those deleted are gone with
// their rows and template files, the others stay whole, and the window is free again.
TEST_F(StaffBatchFixture, StopEndsAStaffDeletionBetweenTwoWholePersons)
{
    const QStringList ids{"1", "2", "3", "4", "5", "6"};
    QDir().mkpath(AppPath + "Template");
    for (const QString& id : ids) {
        Person(id, "P" + id, "7");
        Exec("Insert into Checkinout (Userid, CheckTime) values (?, '2024-01-01 08:00:00')", {id});
        ASSERT_TRUE(WritePersonTemplate(id, 1));
    }
    Select(ids);
    int pumps = 0;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (++pumps == 3) Find<QToolButton>(*w, "SP_Stop")->click();
    });
    stopper.start(0);
    View().S_DelU->trigger();
    stopper.stop();
    EXPECT_EQ(boxes.boxes.back().text, U8("确定要结束当前的操作吗？"));
    QStringList gone;
    for (const QString& id : ids) {
        const bool stored = Scalar("Select count(*) from Userinfo where Userid=?", {id}).toInt() == 1;
        EXPECT_EQ(Scalar("Select count(*) from UserPower where Userid=?", {id}).toInt(), int(stored)) << id.toStdString();
        EXPECT_EQ(Scalar("Select count(*) from Checkinout where Userid=?", {id}).toInt(), int(stored)) << id.toStdString();
        EXPECT_EQ(QFile::exists(TemplateFilePath(AppPath, id.toULongLong(), 1)), stored) << id.toStdString();
        if (!stored) gone << id;
    }
    // The first persons of the selection went; the stop kept the rest.
    EXPECT_FALSE(gone.isEmpty());
    EXPECT_EQ(gone, ids.mid(0, gone.size()));
    EXPECT_LT(gone.size(), ids.size());
    EXPECT_EQ(GridIds(), ids.mid(gone.size()));
    ExpectStaffIdle();
}

// The stop button while the deletion check reads the terminal's staff list ends the run
// as a stop, with AutoDisconnect as without: "Operation ended", no line about terminals
// not served, no failure text; the person the terminal did not confirm stays assigned,
// the next terminal is not served, and the progress bar is left full.
TEST_F(StaffBatchFixture, AStopWhileTheDeletionCheckReadsTheListIsAStop)
{
    staff.Generate(2, 41);
    AddSim("7", "Gate");
    AddSim("8", "Hall");
    Reload();
    for (bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect);
        Exec("Delete from Userinfo");
        Exec("Delete from UserPower");
        Person("41", "A", "7");
        Person("42", "B", "7");
        staff.Generate(2, 41);
        staff.KeepOnDelete({42});
        SysParam.AutoDisconnect = autoDisconnect;
        Select({"41", "42"});
        sim.ClearRequests();
        // The list's count is answered only after the stop.
        const auto gate = std::make_shared<std::atomic<bool>>(false);
        sim.Script(TSimFault::HeldUntil(gate), CmdGetRecordCounts);
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            for (const TSimRequest& r : sim.Requests())
                if (r.command == CmdGetRecordCounts) {
                    stopper.stop();
                    w->SP_StopClick();
                    *gate = true;
                    return;
                }
        });
        stopper.start(0);
        const int before = int(MemoLines().size());
        w->Staff().S_DelU2Click();
        stopper.stop();
        sim.ClearScript();
        staff.KeepOnDelete({});

        const QStringList memo = MemoTexts().mid(before);
        EXPECT_EQ(memo.last(), U8("结束当前操作")) << memo.join('\n').toStdString();
        EXPECT_TRUE(memo.filter(U8("未处理的考勤机")).isEmpty()) << memo.join('\n').toStdString();
        EXPECT_TRUE(memo.filter(U8("未能完整读取")).isEmpty()) << memo.join('\n').toStdString();
        EXPECT_TRUE(memo.filter(U8("8[Hall]")).isEmpty()) << "never served";
        EXPECT_TRUE(memo.contains(U8("7[Gate]42删除失败"))) << "with its time and terminal";
        EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("结束当前操作"));
        EXPECT_EQ(Scalar("Select count(*) from UserPower where Userid='42'").toInt(), 1);
        EXPECT_EQ(Scalar("Select count(*) from UserPower where Userid='41'").toInt(), 0);
        EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
        const QProgressBar* bar = Find<QProgressBar>(*w, "PB_");
        EXPECT_EQ(bar->value(), bar->maximum());
        ExpectStaffIdle();
    }
}

// A model without fingerprints answered, but has none to give: the reason and the model
// in the memo, the row online, and the run not complete.
TEST_F(StaffBatchFixture, ATerminalWithoutFingerprintsIsSkippedWithTheReason)
{
    sim.SetModel("KM-C");
    Person("1", "Li", "7");
    AddSim("7", "Gate");
    Reload();
    Select({"1"});
    w->Staff().S_DownFPClick();
    EXPECT_EQ(MemoTexts(), QStringList({U8("下载指纹..."), U8("下载指纹：7[Gate]"), U8("7[Gate]该机型无此功能：KM-C")}));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("操作未能全部完成，请查看信息栏"));
    ExpectStaffIdle();
}

TEST_F(StaffBatchFixture, PersonAddedInTheEditorWithPhotoAndFingerGoesUpToTheTerminal)
{
    FakeScanner scanner;
    struct Restore {
        bool enable1N = SysParam.Enable1N;
        ~Restore()
        {
            SetDialogExecHook({});
            TFrmPicture::SetFileChooser({});
            SetScanner(nullptr);
            SysParam.Enable1N = enable1N;
            SysParam.TemplatesLoaded = false;
            TemplateStore().Clear();
        }
    } restore;
    SetScanner(&scanner);
    SysParam.Enable1N = true;   // the editor loads the template store through the window
    SysParam.TemplatesLoaded = false;
    SysParam.DeviceType = 3;   // a family with the card number and two fingers
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.file("face.png")));
    TFrmPicture::SetFileChooser([&](QWidget*, const QString&) { return folder.file("face.png"); });
    const TScannerFeature finger = FakeScanner::LoadFeature(HORVANE_TEST_DATA "/scanner/finger1.ftr");
    scanner.Tap(finger);
    scanner.Tap(finger);
    AddSim("7", "Gate");
    Reload();

    QStringList enrolInfo;
    SetDialogExecHook([&](QDialog& dialog) -> int {
        if (auto* photo = qobject_cast<TFrmPicture*>(&dialog)) {
            photo->show();
            photo->S_Select->click();
            photo->ImageEnView1->Select(QPoint(100, 40), 150);
            photo->S_Cut->click();
            photo->S_Save->click();
            return photo->result();
        }
        auto* editor = qobject_cast<TFrmEditUser*>(&dialog);
        if (!editor) return int(QDialog::Rejected);
        editor->EnrolWait = [](int ms) {
            AdvanceTestTick(ms);
            ProcessMessages();
        };
        editor->show();
        editor->L_bh->setText("2024");
        editor->L_xm->setText("Chen");
        editor->L_kh->setText("7788123");
        editor->SpeedButton1->click();
        editor->EnrollButtons[0]->click();
        enrolInfo << editor->L_Info->text();
        EXPECT_TRUE(editor->FingerChecks[0]->isChecked());
        boxes.answers = {IDNO};   // no further person
        editor->S_OK->click();
        return editor->result();
    });
    Find<QAction>(*w, "S_AddU")->trigger();
    SetDialogExecHook({});

    EXPECT_EQ(enrolInfo, QStringList({U8("登记成功！")}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("保存人员成功，是否继续添加人员！"));
    const auto person = ReadPerson(DM->Database(), "2024");
    ASSERT_TRUE(person);
    EXPECT_EQ(person->Name, "Chen");
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(person->Picture));
    EXPECT_EQ(stored.size(), QSize(100, 120));
    EXPECT_EQ(Scalar("Select group_concat(ClientNumber) from UserPower where Userid='2024'").toString(), "7");
    TFingerTemplate enrolled;
    ASSERT_TRUE(ReadTemplateFile(TemplateFilePath(AppPath, 2024, 1), enrolled));
    EXPECT_EQ(enrolled[0], finger[0]);
    // The grid shows the new person with the finger, ready to be selected.
    const int row = int(GridIds().indexOf("2024"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(Grid().HasTemplate(row, 0));

    boxes.boxes.clear();
    Select({"2024"});
    Find<QAction>(*w, "S_UpFP")->trigger();
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("上传人员和指纹完成"));
    EXPECT_EQ(staff.PersonCount(), 1);
    const QByteArray record = staff.Record(2024);
    ASSERT_EQ(record.size(), 30);
    const TStaffEntry held = DecodeStaffRecord(TStaffRecord30, reinterpret_cast<const quint8*>(record.constData()),
                                               TStaffReader::Terminal);
    EXPECT_EQ(held.NameBytes, "Chen");
    EXPECT_EQ(held.UCardNo, "7788123");
    EXPECT_EQ(held.FingerMask(), 1);
    const auto templates = staff.Templates();
    ASSERT_EQ(templates.size(), 1u);
    ASSERT_TRUE(templates.count({2024, 1}));
    EXPECT_EQ(templates.at({2024, 1}), QByteArray(reinterpret_cast<const char*>(enrolled.data()), FingerTemplatesSize));
    ExpectStaffIdle();
}

} // namespace
