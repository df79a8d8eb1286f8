// The staff transfer commands in the main window against the simulated terminal: the
// backup fills the staff grid, the selected persons go up, come down and are deleted
// on the terminal, each once end to end; the preconditions and the marks.
#include "ui/DownloadFixture.h"
#include "ui/StaffGrid.h"
#include "ui/StaffView.h"

#include "fakes/SimStaff.h"
#include "terminal/formats/TemplateFile.h"

#include <QItemSelectionModel>
#include <QTableView>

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

TEST_F(StaffBatchFixture, ATerminalWithoutFingerprintsIsSkippedWithoutALine)
{
    sim.SetModel("KM-C");
    Person("1", "Li", "7");
    AddSim("7", "Gate");
    Reload();
    Select({"1"});
    w->Staff().S_DownFPClick();
    EXPECT_EQ(MemoTexts(), QStringList({U8("下载指纹..."), U8("下载指纹：7[Gate]")}));
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
    ExpectStaffIdle();
}

} // namespace
