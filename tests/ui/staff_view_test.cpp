// The staff view without the main window: the department tree and its commands, the
// staff grid with its drawn columns, the search, moving and deleting persons.
#include "PersonTemplates.h"
#include "ui/GuiTestSupport.h"
#include "ui/Screenshot.h"
#include "ui/widgets/DeptTree.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/widgets/GridSelection.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/MainController.h"
#include "ui/window/StaffView.h"
#include "ui/dialogs/staff/UnitInputDept.h"
#include "ui/dialogs/staff/UnitSdept.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitSetPower.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainControllers.h"
#include "fakes/FakeWindow.h"
#include "fakes/TestClock.h"

#include "core/UnitDM.h"
#include "OtherProgram.h"
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateFolder.h"
#include "core/TemplateOwnerTable.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidget>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <sqlite3.h>
#include <QApplication>
#include <QCursor>
#include <optional>

namespace {

QString U8(const char* s) { return QString::fromUtf8(s); }

struct StaffViewFixture : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    QWidget owner;
    TMainRibbonBuilder build{owner};   // the view's commands, made apart from a window
    struct {
        QTreeWidget* cxTreeView1;
        QTableView* cxGrid2;
        QProgressBar* PB_;
    } w{};
    TStaffViewDialogs dialogs;   // none unless a test gives them
    FakeWindow form;             // the memo and the status bar
    std::unique_ptr<TStaffView> view;

    StaffViewFixture()
    {
        DM->SchemaFile = ResourceSchemaFile();   // one that outlives this test's folder
        EXPECT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
        UpgradeDatabase();
        w.cxTreeView1 = new QTreeWidget(&owner);
        w.cxGrid2 = new QTableView(&owner);
        w.PB_ = new QProgressBar(&owner);
    }
    ~StaffViewFixture() override
    {
        SetDialogExecHook({});
        SetDeletionCommittedHook({});
        view.reset();
        DM->Close();
    }
    TStaffView& View()
    {
        if (!view)
            view = std::make_unique<TStaffView>(build, w.cxTreeView1, w.cxGrid2, w.PB_, *DM, dialogs,
                                                TStaffViewRun{{}, {}, nullptr, &form});
        return *view;
    }
    // Persons 10 to 21 of department 1, each with a record; their numbers.
    QStringList TwelvePersonsWithARecord()
    {
        QStringList ids;
        for (int i = 10; i < 22; ++i) {
            ids << QString::number(i);
            Exec(QString("Insert into Userinfo (Userid, Name, Deptid) values ('%1', 'P', 1)").arg(i));
            Exec(QString("Insert into Checkinout (Userid, CheckTime) values ('%1', '2024-01-01 08:00:00')").arg(i));
        }
        return ids;
    }
    void Exec(const QString& sql)
    {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    int Count(const QString& sql)
    {
        QSqlQuery q(DM->Database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }
    // The tree as "name(id)" lines, indented by level.
    QStringList Tree(QTreeWidget* tree)
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int level = 0;
            for (auto* p = (*it)->parent(); p; p = p->parent()) ++level;
            out << QString(level * 2, ' ') + (*it)->text(0) + QString("(%1)").arg(DeptIdOf(*it));
        }
        return out;
    }
    QTreeWidgetItem* Node(int deptId)
    {
        for (QTreeWidgetItemIterator it(w.cxTreeView1); *it; ++it)
            if (DeptIdOf(*it) == deptId) return *it;
        return nullptr;
    }
    void Click(int deptId)
    {
        w.cxTreeView1->setCurrentItem(Node(deptId));
        View().cxTreeView1Click();
    }
    QStringList GridIds()
    {
        QStringList ids;
        for (int r = 0; r < View().Model->rowCount(); ++r) ids << View().Model->Text(r, TStaffGridModel::ColUserid);
        return ids;
    }
    void Select(const QStringList& ids)
    {
        w.cxGrid2->clearSelection();
        for (int r = 0; r < View().Model->rowCount(); ++r)
            if (ids.contains(View().Model->Text(r, TStaffGridModel::ColUserid)))
                w.cxGrid2->selectionModel()->select(View().Model->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The name box answers with the text, or cancels when null.
    void AnswerName(const QString& text)
    {
        SetDialogExecHook([text](QDialog& d) {
            auto& box = dynamic_cast<TFrmInputDept&>(d);
            if (text.isNull()) {
                box.S_Exit->click();
                return int(QDialog::Rejected);
            }
            box.Edit1->setText(text);
            box.S_OK->click();
            return box.result();
        });
    }
    void Seed()
    {
        Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0), (5, 'Sales', 1), "
             "(2, 'Team', 5), (9, 'Desk', 2), (6, 'North', 5), "
             "(7, 'Far', 99), (8, 'Plant', 1)");
        Exec("Insert into Userinfo (Userid, Name, Deptid, MgFlag, Pwd) values ('1', 'Li', 1, 0, ''), "
             "('2', 'Wang', 5, 3, '123'), ('3', 'Zhao', 6, 0, ''), ('4', 'O''Neil', 8, 0, ''), "
             "('5', 'Nobody', NULL, 0, ''), ('6', 'Gone', 404, 0, '')");
    }
};

TEST_F(StaffViewFixture, TreePlacesChildrenUnderParentsAlreadyPlaced)
{
    Seed();
    ASSERT_TRUE(View().LoadDeptTree());
    // Desk is left out (its parent Team comes later, by Team's own parent), as is the
    // department under 99.
    EXPECT_EQ(Tree(w.cxTreeView1), QStringList({"Co(1)", "  Sales(5)", "    Team(2)", "    North(6)", "  Plant(8)"}));
    EXPECT_EQ(w.cxTreeView1->currentItem(), Node(1));
    EXPECT_TRUE(Node(6)->isExpanded() || Node(6)->childCount() == 0);
    EXPECT_TRUE(Node(5)->isExpanded());
}

TEST_F(StaffViewFixture, AnEmptyTableGetsTheCompanyOfTheLanguage)
{
    ASSERT_TRUE(View().LoadDeptTree());
    ASSERT_EQ(w.cxTreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(w.cxTreeView1->currentItem()->text(0), U8("总公司"));
    EXPECT_EQ(Count("Select count(*) from Dept where SupDeptid=0"), 1);
}

TEST_F(StaffViewFixture, ADepartmentListsItsStaffAndEverythingBelowIt)
{
    Seed();
    View().LoadDeptTree();
    Click(1);
    EXPECT_EQ(GridIds(), QStringList({"1", "2", "3", "4", "5", "6"}));   // also without a department
    Click(5);
    EXPECT_EQ(GridIds(), QStringList({"2", "3"}));
    Click(6);
    EXPECT_EQ(GridIds(), QStringList({"3"}));
    // Search: bound values, whole names, the number up to twelve digits.
    View().E_Uname->setText("O'Neil");
    View().S_SearchUClick();
    EXPECT_EQ(GridIds(), QStringList({"4"}));
    EXPECT_EQ(w.cxTreeView1->currentItem(), Node(6));   // the tree keeps its selection
    View().SetStaffIdDigits(12);
    EXPECT_EQ(View().E_Uid->maxLength(), 12);
    View().SetStaffIdDigits(6);
    EXPECT_EQ(View().E_Uid->maxLength(), 8);
}

TEST_F(StaffViewFixture, GridDrawsTerminalsFingersPasswordAndAdministrators)
{
    Seed();
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('2', '2', 0), ('2', '10', 0)");
    Exec("Update Userinfo set Brithday = '1990-01-01 00:00:00', EmployDate = '2020-05-06 08:30:00' where Userid = '2'");
    QDir().mkpath(AppPath + "Template");
    for (int finger : {1, 3}) ASSERT_TRUE(WritePersonTemplate("2", finger));
    View().LoadDeptTree();
    Click(5);
    TStaffGridModel& m = *View().Model;
    ASSERT_EQ(m.columnCount(), 26);
    EXPECT_EQ(m.Text(0, TStaffGridModel::ColTerminals), "10,2");
    EXPECT_TRUE(m.HasTemplate(0, 0));
    EXPECT_FALSE(m.HasTemplate(0, 1));
    EXPECT_TRUE(m.HasTemplate(0, 2));
    EXPECT_EQ(m.data(m.index(0, TStaffGridModel::ColName), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(m.data(m.index(1, TStaffGridModel::ColName), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(m.data(m.index(0, TStaffGridModel::ColPassword), Qt::DecorationRole).value<QIcon>().isNull());
    // A date without a time of day shows as the date.
    EXPECT_EQ(m.data(m.index(0, TStaffGridModel::ColBrithday)).toString(), "1990-01-01");
    EXPECT_EQ(m.data(m.index(0, TStaffGridModel::ColEmployDate)).toString(), "2020-05-06 08:30:00");
    // The routines read a row by its binding positions.
    const TStaffRow row = m.StaffRow(0);
    EXPECT_EQ(row.Userid, "2");
    EXPECT_EQ(row.Pwd, "123");
    EXPECT_EQ(row.MgFlag, 3);
    for (int hidden : {4, 5, 12, 13, 14}) EXPECT_TRUE(w.cxGrid2->isColumnHidden(hidden)) << hidden;
}

// The terminals and fingers are read a page of rows at a time, when a row of the page
// is first shown. A page that cannot be read is told once, in a box after the painting,
// and the next load reads it again.
TEST_F(StaffViewFixture, TheDrawnCellsAreReadPageByPageAndAFailureIsTold)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    View().LoadDeptTree();
    const int persons = 2 * TStaffGridModel::CellPage + 5;
    Exec(QString("With recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                 "Insert into Userinfo (Userid, Name, Deptid) select printf('%04d', i), 'P' || i, 1 from n")
             .arg(persons));
    // Each person on the terminal of their own number's last digit and on terminal 99.
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) select Userid, substr(Userid, 4), 0 from Userinfo "
         "union all select Userid, '99', 0 from Userinfo");
    Click(1);
    TStaffGridModel& m = *View().Model;
    for (int row : {0, TStaffGridModel::CellPage - 1, TStaffGridModel::CellPage, persons - 1})
        EXPECT_EQ(m.Text(row, TStaffGridModel::ColTerminals), QString::number((row + 1) % 10) + ",99") << row;

    Exec("Alter table UserPower rename to UserPowerAway");
    View().Reload();
    EXPECT_EQ(m.Text(0, TStaffGridModel::ColTerminals), "");
    EXPECT_EQ(m.Text(TStaffGridModel::CellPage, TStaffGridModel::ColTerminals), "");
    EXPECT_TRUE(boxes.boxes.empty());   // not inside the painting
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);   // once for the load
    EXPECT_TRUE(boxes.boxes.front().text.contains("UserPower")) << boxes.boxes.front().text.toStdString();

    Exec("Alter table UserPowerAway rename to UserPower");
    View().Reload();
    EXPECT_EQ(m.Text(0, TStaffGridModel::ColTerminals), "1,99");
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// A large register is listed with the window answering; a department clicked meanwhile
// is the one the grid shows.
TEST_F(StaffViewFixture, AListingAskedForWhileAnotherRunsIsTheOneShown)
{
    Seed();
    Exec(QString("With recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                 "Insert into Userinfo (Userid, Name, Deptid) select 'p' || printf('%05d', i), 'P', 1 from n")
             .arg(StaffListPart + 1));
    View().LoadDeptTree();
    QTimer::singleShot(0, w.cxTreeView1, [this] { Click(6); });
    Click(1);
    EXPECT_EQ(GridIds(), QStringList({"3"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StaffViewFixture, CommandsFollowTheSelectionAndTheirDialogs)
{
    Seed();
    struct Case {
        int selected;
        bool modify, others;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    for (bool dialogs : {false, true}) {
        if (dialogs) {
            this->dialogs = {[](QWidget*, int, const QString&, int) { return std::unique_ptr<QDialog>(); },
                             [](QWidget*, const QStringList&) { return std::unique_ptr<QDialog>(); },
                             [](QWidget*, const QStringList&) { return std::unique_ptr<QDialog>(); }};
        }
        // The view takes its dialogs when it is made.
        view.reset();
        View().LoadDeptTree();
        Click(1);
        for (const Case& c : cases) {
            Select(QStringList({"1", "2"}).mid(0, c.selected));
            SCOPED_TRACE(testing::Message() << c.selected << " selected, dialogs " << dialogs);
            EXPECT_EQ(View().S_AddU->isEnabled(), dialogs);
            EXPECT_EQ(View().S_ModifyU->isEnabled(), c.modify && dialogs);
            EXPECT_EQ(View().S_DelU->isEnabled(), c.others);
            EXPECT_EQ(View().S_Move->isEnabled(), c.others);
            EXPECT_EQ(View().S_SetPower->isEnabled(), c.others && dialogs);
            EXPECT_EQ(View().S_Copypower->isEnabled(), c.others && dialogs);
        }
    }
    // The rights dialog gets every selected person.
    QStringList given;
    dialogs.SetPower = [&given](QWidget*, const QStringList& ids) {
        given << ids.join(',');
        return std::unique_ptr<QDialog>();
    };
    view.reset();
    View().LoadDeptTree();
    Click(1);
    Select({"2"});
    View().S_SetPowerClick();
    Select({"1", "2"});
    View().S_SetPowerClick();
    EXPECT_EQ(given, QStringList({"2", "1,2"}));
}

TEST_F(StaffViewFixture, DepartmentsAreAddedRenamedAndDeleted)
{
    Seed();
    View().LoadDeptTree();
    w.cxTreeView1->setCurrentItem(Node(5));
    AnswerName("  ");   // blanks only: nothing happens
    View().S_AddDClick();
    AnswerName(" East ");
    View().S_AddDClick();
    const int east = Count("Select Deptid from Dept where DeptName=' East '");
    ASSERT_GT(east, 0);
    ASSERT_NE(Node(east), nullptr);
    EXPECT_EQ(Node(east)->parent(), Node(5));
    // A duplicate, on add and on rename, is told as such and changes nothing.
    AnswerName("plant");
    View().S_AddDClick();
    w.cxTreeView1->setCurrentItem(Node(east));
    View().S_ModifyDClick();
    EXPECT_EQ(Node(east)->text(0), " East ");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const TRecordedBox& b : boxes.boxes) EXPECT_EQ(b.text, U8("输入的部门名称与已有部门重复！"));
    AnswerName("East");
    View().S_ModifyDClick();
    EXPECT_EQ(Node(east)->text(0), "East");
    EXPECT_EQ(Count("Select count(*) from Dept where DeptName='East'"), 1);

    // Delete: only a leaf below the company; its staff go to the parent.
    struct Case {
        int dept;
        bool deletable;
    } cases[] = {{1, false}, {5, false}, {6, true}, {8, true}};
    for (const Case& c : cases) {
        w.cxTreeView1->setCurrentItem(Node(c.dept));
        View().dxPopupMenu2Popup();
        EXPECT_EQ(View().S_DelD->isEnabled(), c.deletable) << c.dept;
    }
    w.cxTreeView1->setCurrentItem(Node(6));
    boxes.boxes.clear();
    boxes.answers = {IDCANCEL};
    View().S_DelDClick();
    EXPECT_NE(Node(6), nullptr);
    View().S_DelDClick();
    EXPECT_EQ(boxes.boxes.back().text, U8(" 确定要删除当前选择的部门吗？"));
    EXPECT_EQ(Node(6), nullptr);
    EXPECT_EQ(Count("Select Deptid from Userinfo where Userid='3'"), 5);
    // A refused delete is told with the database's reason alone (not the driver's step);
    // department and node stay.
    Exec("Create trigger NoDelete before delete on Dept begin select raise(abort, 'dept in use'); end");
    w.cxTreeView1->setCurrentItem(Node(8));
    View().S_DelDClick();
    EXPECT_NE(Node(8), nullptr);
    EXPECT_EQ(boxes.boxes.back().text, U8("数据库操作失败：dept in use"));
    EXPECT_EQ(Count("Select Deptid from Userinfo where Userid='4'"), 8);
}

TEST_F(StaffViewFixture, SelectedPersonsMoveToThePickedDepartment)
{
    Seed();
    View().LoadDeptTree();
    Click(1);
    Select({"1", "3"});
    int pick = 8;
    SetDialogExecHook([&pick](QDialog& d) {
        auto& move = dynamic_cast<TFrmSdept&>(d);
        // Filled at creation: the company is selected.
        EXPECT_EQ(DeptIdOf(move.cxTreeView1->currentItem()), 1);
        if (pick < 0) {
            move.S_Exit->click();
            return int(QDialog::Rejected);
        }
        for (QTreeWidgetItemIterator it(move.cxTreeView1); *it; ++it)
            if (DeptIdOf(*it) == pick) move.cxTreeView1->setCurrentItem(*it);
        move.S_OK->click();
        return move.result();
    });
    View().S_MoveClick();
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=8"), 3);
    pick = -1;
    Select({"2"});
    View().S_MoveClick();
    EXPECT_EQ(Count("Select Deptid from Userinfo where Userid='2'"), 5);
    pick = 1;   // OK without picking moves to the company
    View().S_MoveClick();
    EXPECT_EQ(Count("Select Deptid from Userinfo where Userid='2'"), 1);
}

TEST_F(StaffViewFixture, DeletingPersonsTakesTheirRowsAndFilesOrNothing)
{
    Seed();
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1', '1', 0), ('2', '1', 0), ('3', '1', 0)");
    Exec("Insert into Checkinout (Userid, CheckTime) values ('1', '2024-01-01 08:00:00'), ('2', '2024-01-01 08:00:00')");
    Exec("Insert into Usershift (Userid) values ('2')");
    QDir().mkpath(AppPath + "Template");
    for (const char* id : {"1", "2", "3"}) ASSERT_TRUE(WritePersonTemplate(id, 1));
    View().LoadDeptTree();
    Click(1);
    // The second person's shift rows are refused: the first goes, the second and third stay whole.
    Exec("Create trigger NoShift before delete on Usershift begin select raise(abort, 'shift locked'); end");
    Select({"1", "2", "3"});
    boxes.answers = {IDCANCEL};
    View().S_DelUClick();
    EXPECT_EQ(Count("Select count(*) from Userinfo"), 6);
    View().S_DelUClick();
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[1].text, U8("确定要删除选中的员工吗？"));
    EXPECT_TRUE(boxes.boxes[2].text.contains("shift locked"));
    EXPECT_EQ(GridIds(), QStringList({"2", "3", "4", "5", "6"}));
    EXPECT_EQ(Count("Select count(*) from UserPower where Userid='1'"), 0);
    EXPECT_EQ(Count("Select count(*) from Checkinout where Userid='1'"), 0);
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 1, 1)));
    for (const char* table : {"Userinfo", "UserPower", "Checkinout"})
        EXPECT_EQ(Count(QString("Select count(*) from %1 where Userid='2'").arg(table)), 1) << table;
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 2, 1)));
    EXPECT_EQ(w.PB_->value(), 3);   // full, as a run that went through leaves it
    EXPECT_EQ(w.PB_->maximum(), 3);
    EXPECT_TRUE(w.cxGrid2->isEnabled());

    Exec("Drop trigger NoShift");
    Select({"2", "3"});
    View().S_DelUClick();
    EXPECT_EQ(GridIds(), QStringList({"4", "5", "6"}));
    EXPECT_EQ(Count("Select count(*) from UserPower"), 0);
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 3, 1)));
    EXPECT_EQ(w.PB_->value(), 2);
}

// Sorting moves the rows, and the selection moves with its persons: a command after
// it works on the persons the user picked, not on whoever came to their rows.
// Persons are deleted in groups that double; a group the database refuses is taken
// again from one person, so everybody before the refused person goes and the deletion
// ends there, wherever that person stands in a group.
TEST_F(StaffViewFixture, ARefusedPersonDeepInAGroupKeepsOnlyThemAndThoseAfter)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    const QStringList ids = TwelvePersonsWithARecord();
    Exec("Create trigger No17 before delete on Checkinout when old.Userid = '17' "
         "begin select raise(abort, 'record locked'); end");
    View().LoadDeptTree();
    Click(1);
    Select(ids);
    View().S_DelUClick();
    EXPECT_EQ(GridIds(), ids.mid(7));   // 10..16 went; 17 and those after stay
    EXPECT_EQ(Count("Select count(*) from Checkinout"), 5);
    EXPECT_EQ(w.PB_->value(), 12);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_TRUE(boxes.boxes.back().text.contains("record locked"));
}

// A deletion ends whole, at a stop, at a person the database refuses or at another
// program's lock: each end says how many persons went of how many and why, in the memo
// and the status bar, and leaves the bar full; the ends before the last person also
// say it in a box.
TEST_F(StaffViewFixture, EachEndOfADeletionTellsHowManyPersonsWentAndWhy)
{
    ASSERT_TRUE(folder.UseShippedLanguage("English"));
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    View().LoadDeptTree();
    QMetaObject::Connection stopAt3;
    const QString lockName = "other-program";
    struct Case {
        const char* name;
        std::function<void()> before, after;
        int deleted;
        QString line;
        bool box;
    };
    const Case cases[] = {
        {"whole", [] {}, [] {}, 12, "Persons deleted from the database: 12 of 12", false},
        {"stop",
         [&] {
             stopAt3 = QObject::connect(w.PB_, &QProgressBar::valueChanged, [](int value) {
                 if (value == 3) Busy = false;   // the stop button, once three persons went
             });
         },
         [&] { QObject::disconnect(stopAt3); }, 3, "Deleting persons was stopped: 3 of 12 persons deleted", false},
        {"refusal",
         [&] {
             Exec("Create trigger No17 before delete on Checkinout when old.Userid = '17' "
                  "begin select raise(abort, 'record locked'); end");
         },
         [&] { Exec("Drop trigger No17"); }, 7,
         "Deleting persons ended at person 17, who could not be deleted (record locked): 7 of 12 persons deleted", true},
        {"lock",
         [&] {
             QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", lockName);
             other.setDatabaseName(folder.file("Att2003.db"));
             ASSERT_TRUE(other.open());
             QSqlQuery hold(other);
             ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));
             Exec("PRAGMA busy_timeout=50");
         },
         [&] {
             {
                 QSqlDatabase other = QSqlDatabase::database(lockName);
                 QSqlQuery(other).exec("ROLLBACK");
                 other.close();
             }
             QSqlDatabase::removeDatabase(lockName);
         },
         0,
         "Deleting persons ended: another program keeps the database locked. 0 of 12 persons deleted; close that "
         "program and delete the others again",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("Delete from Checkinout");
        Exec("Delete from Userinfo");
        const QStringList ids = TwelvePersonsWithARecord();
        Click(1);
        Select(ids);
        c.before();
        boxes.boxes.clear();
        View().S_DelUClick();
        c.after();
        EXPECT_EQ(GridIds(), ids.mid(c.deleted));
        ASSERT_FALSE(form.memo.isEmpty());
        EXPECT_EQ(form.MemoTexts().last(), c.line);
        EXPECT_EQ(form.statusText, c.line);
        EXPECT_EQ(w.PB_->maximum(), 12);
        EXPECT_EQ(w.PB_->value(), 12);
        ASSERT_EQ(boxes.boxes.size(), c.box ? 2u : 1u);
        EXPECT_EQ(boxes.boxes.back().text, c.box ? c.line : boxes.boxes.front().text);
    }
}

// A deletion from a database file removed meanwhile went where no one looks: it does not
// tell done, says so in its box with the advice to start again, and the persons' files,
// whose persons the file at the path would still have, stay.
TEST_F(StaffViewFixture, ADeletionFromARemovedDatabaseFileDoesNotTellDone)
{
    Seed();
    QDir().mkpath(AppPath + "Template");
    ASSERT_TRUE(WritePersonTemplate("1", 1));
    View().LoadDeptTree();
    Click(1);
    Select({"1", "2"});
    const QString file = folder.file("Att2003.db");
    ASSERT_TRUE(QFile::remove(file));
    boxes.boxes.clear();
    View().S_DelUClick();
    const QString line = U8("数据库文件 ") + file + U8(" 在本软件运行时被移走或替换，本软件保存的数据写不进它。请重新启动本软件后再试。");
    ASSERT_FALSE(form.memo.isEmpty());
    EXPECT_EQ(form.MemoTexts().last(), line);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes.back().text, line);
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 1, 1)));
}

// Persons picked a row at a time leave one selection range each, and each painting of
// the grid goes through all of them: while the deletion lets the window be, the grid
// holds no selection; those not deleted are selected again at the end, in the order
// they were picked, whether the deletion stopped or not.
TEST_F(StaffViewFixture, ADeletionHoldsTheSelectionOffTheGridAndGivesBackWhatStays)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    View().LoadDeptTree();
    const QStringList ids = TwelvePersonsWithARecord();
    Click(1);
    Select(ids);
    ASSERT_EQ(w.cxGrid2->selectionModel()->selection().size(), 12);
    QList<qsizetype> rangesMeanwhile;
    SetDeletionCommittedHook([&] {
        rangesMeanwhile << w.cxGrid2->selectionModel()->selection().size();
        return false;
    });
    const QMetaObject::Connection stopAt3 = QObject::connect(w.PB_, &QProgressBar::valueChanged, [](int value) {
        if (value == 3) Busy = false;   // the stop button, once three persons went
    });
    View().S_DelUClick();
    QObject::disconnect(stopAt3);
    EXPECT_EQ(GridIds(), ids.mid(3));
    EXPECT_EQ(View().SelectedUserids(), ids.mid(3));
    ASSERT_FALSE(rangesMeanwhile.isEmpty());
    EXPECT_EQ(rangesMeanwhile, QList<qsizetype>(rangesMeanwhile.size(), 0));

    // A hold gives the rows back in the order they were picked.
    w.cxGrid2->clearSelection();
    for (const int row : {4, 1, 2, 3, 0})
        w.cxGrid2->selectionModel()->select(View().Model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList picked = View().SelectedUserids();
    {
        const TSelectionHold held(w.cxGrid2);
        EXPECT_TRUE(View().SelectedUserids().isEmpty());
    }
    EXPECT_EQ(View().SelectedUserids(), picked);
    EXPECT_EQ(w.cxGrid2->selectionModel()->selection().size(), 3);   // rows 4, 1-3 and 0
}

// Another program waiting for SQLite's write lock tries again only now and then: between
// two groups the deletion leaves the lock free as long as the group before held it, up
// to the other program's longest sleep, serving the window meanwhile.
TEST_F(StaffViewFixture, ADeletionLeavesTheWriteLockFreeBetweenGroupsForTheOtherPrograms)
{
    TestClock clock;
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    View().LoadDeptTree();
    const QStringList ids = TwelvePersonsWithARecord();
    Click(1);
    Select(ids);
    // The groups of 1, 2, 4 and 5 persons hold the lock this long on the clock.
    const std::int64_t held[] = {30, 500, 40, 0};
    QList<std::int64_t> commits;
    SetDeletionCommittedHook([&] {
        commits << clock.tickMs();
        AdvanceTestTick(held[std::min<qsizetype>(commits.size() - 1, 3)]);
        return false;
    });
    QTimer passes;   // the clock moves a millisecond at each pass of the window's events
    QObject::connect(&passes, &QTimer::timeout, [] { AdvanceTestTick(1); });
    passes.start(0);
    View().S_DelUClick();
    passes.stop();
    EXPECT_EQ(GridIds(), QStringList());
    ASSERT_EQ(commits.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(commits[i + 1] - commits[i] - held[i], std::min<std::int64_t>(held[i], TDM::OtherWritersTurnMs))
            << "after group " << i + 1;
}

// Persons "0123" and "123" share the names Template/123_*.fqt, and the files there are
// 123's: deleting "0123" keeps them; once 123 goes, they go.
TEST_F(StaffViewFixture, FilesStayWhileAnotherPersonsNumberHasTheirValue)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    Exec("Insert into Userinfo (Userid, Name, Deptid) values ('0123', 'A', 1), ('123', 'B', 1), ('7', 'C', 1)");
    QDir().mkpath(AppPath + "Template");
    for (auto [id, finger] : std::initializer_list<std::pair<const char*, int>>{{"123", 1}, {"123", 2}, {"7", 1}})
        ASSERT_TRUE(WritePersonTemplate(id, finger));
    View().LoadDeptTree();
    Click(1);
    Select({"0123", "7"});
    View().S_DelUClick();
    EXPECT_EQ(GridIds(), QStringList({"123"}));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 123, 1)));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 123, 2)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 7, 1)));
    Select({"123"});
    View().S_DelUClick();
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 123, 1)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 123, 2)));
}

// Persons 1 and 2 are deleted and the program ends after the commit, before their
// files; meanwhile the stick tool imports finger 2 of number 2 anew, and another program
// adds a new person 1, who finds no fingerprint of the old one. The next start takes the
// deleted persons' files, though person 1 is there again; the imported file, a present
// person's and that of person 9, imported before their person, stay.
TEST_F(StaffViewFixture, ADeletionEndedBeforeItsFilesIsFinishedAtTheNextStart)
{
    Seed();
    TFingerTemplate data;
    data.fill(0x55);
    const auto folder = [] { return TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())); };
    for (auto [id, finger] : std::initializer_list<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}, {3, 1}})
        ASSERT_TRUE(folder().Write(QString::number(id), finger, data));
    ASSERT_EQ(folder().WriteForNumber(9, 1, data), TTemplateFolder::TNumberWrite::Written);
    View().LoadDeptTree();
    Click(1);
    Select({"1", "2"});
    SetDeletionCommittedHook([&] {
        // The stick tool imports finger 2 of number 2, which no person holds now.
        data.fill(0x66);
        EXPECT_EQ(folder().WriteForNumber(2, 2, data), TTemplateFolder::TNumberWrite::Written);
        return true;   // the end comes here
    });
    View().S_DelUClick();
    SetDeletionCommittedHook({});
    EXPECT_EQ(Count("Select count(*) from Userinfo where Userid in ('1', '2')"), 0);
    EXPECT_EQ(TOtherProgram(this->folder.file("Att2003.db")).Run("Insert into Userinfo (Userid, Name) values ('1', 'New')"), "ok");
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 1, 1)));
    EXPECT_EQ(folder().FingersOf("1"), quint16(0));
    view.reset();
    DM->Close();
    {
        TFrmMain window;
        ASSERT_TRUE(window.FormCreate(this->folder.path()));
        EXPECT_EQ(window.StartupResult(), TFrmMain::TStartup::Complete);
        EXPECT_EQ(folder().FingersOf("2"), quint16(0)) << "waiting for the next person 2";
    }
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 1, 1)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 2, 1)));
    TFingerTemplate kept;
    ASSERT_TRUE(ReadTemplateFile(TemplateFilePath(AppPath, 2, 2), kept));
    EXPECT_EQ(kept[0], 0x66);
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 3, 1)));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 9, 1)));
}

// Person 3 was deleted by another program and took the number again; a folder stands
// under the marker's name of 3's files. The start cannot judge those files: it keeps
// them, read by no one, and names them with what to do, while the files of person 4,
// released too, go. The temporaries that a killed stick import left go as well.
TEST_F(StaffViewFixture, AStartKeepsFilesItCannotJudgeAndSaysWhatToDo)
{
    Seed();
    TFingerTemplate data;
    data.fill(0x33);
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(AppPath, 3, 1), data));
    ASSERT_TRUE(QDir().mkpath(AppPath + "Template/3.key"));
    ASSERT_TRUE(WritePersonTemplate("4", 1, 0x33));
    for (const char* left : {"8_0.fqt.horvane-Ab12Cd", "8.gen.horvane-Ab12Cd"}) {
        QFile f(AppPath + "Template/" + left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TOtherProgram other(this->folder.file("Att2003.db"));
    for (const char* sql : {"Delete from Userinfo where Userid in ('3', '4')", "Insert into Userinfo (Userid, Name) values ('3', 'New')"})
        EXPECT_EQ(other.Run(sql), "ok");
    other.Close();
    view.reset();
    DM->Close();
    TFrmMain window;
    ASSERT_TRUE(window.FormCreate(this->folder.path()));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 3, 1)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 4, 1)));
    EXPECT_EQ(QDir(AppPath + "Template").entryList({"*horvane*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).FingersOf("3"), quint16(0));
    Snapshot(window, "start-unjudgeable-templates");
    const QString memo = window.findChild<QPlainTextEdit*>("cx_info")->toPlainText();
    EXPECT_TRUE(memo.contains(QDir::toNativeSeparators(AppPath + "Template/3.key"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(U8("将在下次删除人员前及下次启动时删除"))) << memo.toStdString();
    // The removal names the numbers whose files went, and says only what is so of them.
    EXPECT_TRUE(memo.contains(U8("已删除 1 个指纹模板文件（编号 4）：数据库中没有人员与它们绑定"))) << memo.toStdString();
}

// Another program deleted many persons, whose files this PC still holds: the sweep
// before a deletion removes them while the window goes on answering.
TEST_F(StaffViewFixture, TheSweepBeforeADeletionKeepsTheWindowAnswering)
{
    Seed();
    constexpr int stale = 600;
    TFingerTemplate data;
    data.fill(0x44);
    QStringList released;
    for (int id = 1000; id < 1000 + stale; ++id) {
        // Bound to persons another program deleted: no row carries their values.
        ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(AppPath, quint64(id), 1), data));
        QFile marker(AppPath + QString("Template/%1.gen").arg(id));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly) && marker.write("person 5\n") == 9);
        released << QString("('%1', 5)").arg(id);
    }
    View().LoadDeptTree();
    Click(1);
    Select({"1"});
    // How many files were left each time the window answered.
    QList<int> leftAtAnswers;
    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, [&] {
        int left = 0;
        for (int id = 1000; id < 1000 + stale; ++id) left += QFile::exists(TemplateFilePath(AppPath, quint64(id), 1));
        leftAtAnswers << left;
    });
    answers.start(0);
    View().S_DelUClick();
    answers.stop();
    EXPECT_TRUE(std::any_of(leftAtAnswers.cbegin(), leftAtAnswers.cend(), [](int left) { return left > 0 && left < stale; }))
        << "the window did not answer between two removals";
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 1000, 1)));
}

// On a site's staff the deleted persons' files take longer than the persons: the bar
// goes on through them, the window answering between, and ends full as before.
TEST_F(StaffViewFixture, TheBarGoesOnThroughTheDeletedPersonsFiles)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    constexpr int persons = 150;
    QStringList ids;
    QDir().mkpath(AppPath + "Template");
    for (int id = 100; id < 100 + persons; ++id) {
        ids << QString::number(id);
        Exec(QString("Insert into Userinfo (Userid, Name, Deptid) values ('%1', 'P', 1)").arg(id));
        ASSERT_TRUE(WritePersonTemplate(ids.last(), 1));
    }
    View().LoadDeptTree();
    Click(1);
    Select(ids);
    struct Moment {
        int value, max;
        qsizetype files;
    };
    QList<Moment> moments;
    QTimer everyPass;   // each pass of the event loop
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        moments.append({w.PB_->value(), w.PB_->maximum(), QDir(AppPath + "Template").entryList({"*.fqt"}, QDir::Files).size()});
    });
    everyPass.start();
    View().S_DelUClick();
    everyPass.stop();
    EXPECT_EQ(Count("Select count(*) from Userinfo"), 0);
    EXPECT_TRUE(std::any_of(moments.cbegin(), moments.cend(), [&](const Moment& m) {
        return m.max == 2 * persons && m.value > persons && m.value < m.max && m.files > 0 && m.files < persons;
    })) << "the window answered " << moments.size() << " times, never while the files went";
    EXPECT_EQ(QDir(AppPath + "Template").entryList({"*.fqt"}, QDir::Files).size(), 0);
    EXPECT_EQ(w.PB_->maximum(), persons);
    EXPECT_EQ(w.PB_->value(), persons);
}

// Moving a site's staff takes a moment inside one transaction: the window answers with
// the bar moving, its other runs held off the database and the dialog's controls held;
// everybody moves at once.
TEST_F(StaffViewFixture, AMoveOfManyPersonsKeepsTheWindowAnsweringAndMovesAllAtOnce)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0), (2, 'Away', 1)");
    constexpr int persons = 1200;
    Exec(QString("With recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                 "Insert into Userinfo (Userid, Name, Deptid) select printf('%05d', i), 'P', 1 from n")
             .arg(persons));
    View().LoadDeptTree();
    Click(1);
    QStringList ids;
    for (int i = 1; i <= persons; ++i) ids << QString::asprintf("%05d", i);
    Select(ids);
    struct Moment {
        int value, max;
        bool busy, okEnabled;
        int movedSeenOutside;
    };
    QList<Moment> moments;
    TFrmSdept* shown = nullptr;
    const QString otherName = "move-watcher";
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", otherName);
        other.setDatabaseName(folder.file("Att2003.db"));
        ASSERT_TRUE(other.open());
    }
    QTimer everyPass;   // each pass of the event loop
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        if (!shown) return;
        QSqlQuery q(QSqlDatabase::database(otherName));
        const int moved = q.exec("Select count(*) from Userinfo where Deptid=2") && q.next() ? q.value(0).toInt() : -1;
        moments.append({w.PB_->value(), w.PB_->maximum(), Busy, shown->S_OK->isEnabled(), moved});
    });
    SetDialogExecHook([&](QDialog& d) {
        auto& move = dynamic_cast<TFrmSdept&>(d);
        shown = &move;
        for (QTreeWidgetItemIterator it(move.cxTreeView1); *it; ++it)
            if (DeptIdOf(*it) == 2) move.cxTreeView1->setCurrentItem(*it);
        everyPass.start();
        move.S_OK->click();
        everyPass.stop();
        shown = nullptr;
        return move.result();
    });
    View().S_MoveClick();
    SetDialogExecHook({});
    QSqlDatabase::database(otherName).close();
    QSqlDatabase::removeDatabase(otherName);
    EXPECT_EQ(Count("Select count(*) from Userinfo where Deptid=2"), persons);
    EXPECT_TRUE(std::any_of(moments.cbegin(), moments.cend(), [&](const Moment& m) {
        return m.max == persons && m.value > 0 && m.value < persons && m.busy && !m.okEnabled && m.movedSeenOutside == 0;
    })) << "the window answered " << moments.size() << " times, never while the persons moved";
    EXPECT_FALSE(Busy);
}

TEST_F(StaffViewFixture, SortingKeepsThePersonsSelected)
{
    Seed();
    View().LoadDeptTree();
    Click(1);
    Select({"2", "4"});
    w.cxGrid2->sortByColumn(TStaffGridModel::ColName, Qt::AscendingOrder);
    EXPECT_EQ(GridIds(), QStringList({"6", "1", "5", "4", "2", "3"}));
    QStringList selected = View().SelectedUserids();
    selected.sort();
    EXPECT_EQ(selected, QStringList({"2", "4"}));
}

// The persons kept selected through a reload (after the person editor, a deletion or
// the rights dialogs) are selected again as ranges of consecutive rows, not one range
// a row: the selection model's work grows with the square of its ranges. Rows come
// back in selection order.
TEST_F(StaffViewFixture, AReloadKeepsTheSelectionAsRangesOfConsecutiveRows)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    View().LoadDeptTree();
    for (int persons : {60, 600}) {
        SCOPED_TRACE(persons);
        Exec("Delete from Userinfo");
        Exec(QString("With recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                     "Insert into Userinfo (Userid, Name, Deptid) select printf('%04d', i), 'P' || i, 1 from n")
                 .arg(persons));
        Click(1);
        auto ranges = [this] { return w.cxGrid2->selectionModel()->selection().size(); };
        View().S_AllUClick();
        View().Reload();
        EXPECT_EQ(ranges(), 1);
        EXPECT_EQ(View().SelectedUserids().size(), persons);

        // Two blocks and a single row; a person inside the first block is deleted
        // meanwhile, so that its two parts come together.
        QStringList kept;
        for (int i = 11; i <= 40; ++i) kept << QString("%1").arg(i, 4, 10, QChar('0'));
        kept << "0045" << "0050" << "0051" << "0052";
        Select(kept);
        Exec("Delete from Userinfo where Userid='0020'");
        kept.removeOne("0020");
        View().Reload();
        EXPECT_EQ(ranges(), 3);
        EXPECT_EQ(View().SelectedUserids(), kept);
        EXPECT_EQ(View().Selection().Rows.size(), size_t(kept.size()));
    }
    // Rows picked one by one come in the order they were picked.
    Select({});
    for (const char* id : {"0007", "0003", "0005"}) {
        const QList<QString> ids = GridIds();
        w.cxGrid2->selectionModel()->select(View().Model->index(int(ids.indexOf(id)), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    EXPECT_EQ(View().SelectedUserids(), QStringList({"0007", "0003", "0005"}));
    EXPECT_TRUE(View().S_DelU->isEnabled());
    EXPECT_FALSE(View().S_ModifyU->isEnabled());
}

// Copying rights pumps events inside its transaction: meanwhile the window's other runs
// (timer passes, the scheduled download) see Busy and stay off the database.
TEST_F(StaffViewFixture, ARightsDialogsWorkHoldsOffTheOtherRuns)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    for (const char* id : {"1", "2", "3"})
        Exec(QString("Insert into Userinfo (Userid, Name, Deptid) values ('%1', 'P', 1)").arg(id));
    bool busyWhileOpen = true, busyDuringWork = false;
    dialogs.CopyPower = [&](QWidget* parent, const QStringList& ids) {
        auto d = std::make_unique<TFrmCopyPower>(*DM, ids, parent);
        d->E_UID->setText("1");
        return std::unique_ptr<QDialog>(std::move(d));
    };
    SetDialogExecHook([&](QDialog& d) {
        auto& copy = static_cast<TFrmCopyPower&>(d);
        busyWhileOpen = Busy;
        QTimer::singleShot(0, &d, [&] { busyDuringWork = Busy; });
        copy.S_OK->click();
        return d.result();
    });
    View().LoadDeptTree();
    Click(1);
    Select({"2", "3"});
    View().S_CopyPowerClick();
    EXPECT_FALSE(busyWhileOpen);   // an open dialog holds nothing
    EXPECT_TRUE(busyDuringWork);
    EXPECT_FALSE(Busy);
}


// OK in a rights dialog writes thousands of persons in one transaction. The window's bar
// and status line show that work before its first statement and move a person at a
// time; the commit and the listing after it, which answer nothing while they run, come
// under the busy cursor with their line in view; a copy's notice comes after the
// listing, so that closing it costs nothing; the end leaves the bar full and its line.
TEST_F(StaffViewFixture, TheRightsDialogsShowTheirWorkFromTheFirstMomentToTheEnd)
{
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Co', 0)");
    Exec("Insert into FingerClient (ClientNumber, ClientName, Floorid) values ('1', 'Gate', 0)");
    for (const char* id : {"1", "2", "3"})
        Exec(QString("Insert into Userinfo (Userid, Name, Deptid) values ('%1', 'P', 1)").arg(id));
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1', '1', 0), ('3', '1', 5)");
    struct Moment {
        QString line;
        int max = -1, value = -1;
        bool busyCursor = false;
        int rightsOfThree = -1;
        size_t boxes = 0;
    };
    // (The commit's moment reads nothing: the connection is inside its statement.)
    auto now = [&](bool read = true) {
        Moment m;
        m.line = form.statusText;
        m.max = w.PB_->maximum();
        m.value = w.PB_->value();
        m.busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        if (read) m.rightsOfThree = Count("Select PowerFlag from UserPower where Userid='3'");
        m.boxes = boxes.boxes.size();
        return m;
    };
    // The commit as it starts, seen by the connection.
    std::optional<Moment> atCommit;
    struct Trace {
        std::function<void()> onCommit;
        static int Statement(unsigned, void* self, void* statement, void*)
        {
            const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            if (sql.trimmed().startsWith("COMMIT", Qt::CaseInsensitive)) static_cast<Trace*>(self)->onCommit();
            return 0;
        }
    } trace{[&] { atCommit = now(false); }};
    sqlite3* handle = SqliteHandle(DM->Database());
    ASSERT_TRUE(handle);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &Trace::Statement, &trace);
    std::optional<Moment> atListing;
    std::optional<Moment> atFirstPump;
    dialogs.SetPower = [](QWidget* parent, const QStringList& ids) {
        auto d = std::make_unique<TFrmSetPower>(*DM, ids, parent);
        d->LoadForSelection();
        d->ToggleNodeState(d->cxTreeView1->topLevelItem(0));
        return std::unique_ptr<QDialog>(std::move(d));
    };
    dialogs.CopyPower = [](QWidget* parent, const QStringList& ids) {
        auto d = std::make_unique<TFrmCopyPower>(*DM, ids, parent);
        d->E_UID->setText("1");
        return std::unique_ptr<QDialog>(std::move(d));
    };
    SetDialogExecHook([&](QDialog& d) {
        QTimer::singleShot(0, &d, [&] { atFirstPump = now(); });
        d.findChild<QPushButton*>("S_OK")->click();
        return d.result();
    });
    QObject::connect(View().Model, &QAbstractItemModel::modelAboutToBeReset, [&] {
        if (!atListing) atListing = now();
    });
    View().LoadDeptTree();
    Click(1);
    const struct {
        const char* name;
        void (TStaffView::*command)();
        size_t boxesBefore;   // the copy asks first
        const char* saved;
    } commands[] = {{"Set rights", &TStaffView::S_SetPowerClick, 0, "已保存 3 名人员的权限"},
                    {"Copy rights", &TStaffView::S_CopyPowerClick, 1, "已保存 3 名人员的权限"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        Exec("Update UserPower set PowerFlag=5 where Userid='3'");
        Select({"1", "2", "3"});
        w.PB_->setRange(0, 100);
        w.PB_->setValue(0);
        form.statusText.clear();
        boxes.boxes.clear();
        atFirstPump.reset();
        atCommit.reset();
        atListing.reset();
        (View().*c.command)();

        // Before the database was asked anything: the bar counts the persons, the line says it.
        ASSERT_TRUE(atFirstPump);
        EXPECT_EQ(atFirstPump->line, U8("正在写入 3 名人员的权限..."));
        EXPECT_EQ(atFirstPump->max, 3);
        EXPECT_EQ(atFirstPump->value, 0);
        EXPECT_EQ(atFirstPump->rightsOfThree, 5);
        EXPECT_TRUE(atFirstPump->busyCursor);
        // The commit: every person written, under the cursor, with its line.
        ASSERT_TRUE(atCommit);
        EXPECT_EQ(atCommit->line, U8("正在写入 3 名人员的权限..."));
        EXPECT_EQ(atCommit->value, 3);
        EXPECT_TRUE(atCommit->busyCursor);
        // The listing after it, before any notice.
        ASSERT_TRUE(atListing);
        EXPECT_EQ(atListing->line, U8("正在刷新人员列表..."));
        EXPECT_TRUE(atListing->busyCursor);
        EXPECT_EQ(atListing->boxes, c.boxesBefore);
        // The end.
        EXPECT_EQ(form.statusText, U8(c.saved));
        EXPECT_EQ(w.PB_->maximum(), 3);
        EXPECT_EQ(w.PB_->value(), 3);
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_EQ(Count("Select PowerFlag from UserPower where Userid='3'"), 0);
        EXPECT_EQ(View().SelectedUserids().size(), 3);
    }
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
}

} // namespace
