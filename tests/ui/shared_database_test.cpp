// Horvane on a database that another program writes at the same time. The other
// program is a process of its own (shared-db-writer), started right after Horvane
// came up and before any command; Horvane's commands must then still store, and see
// what the other program wrote.
#include "ui/DownloadFixture.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/window/MainQuery.h"
#include "ui/window/MainWindowLink.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "ui/dialogs/staff/UnitPicture.h"
#include "ui/dialogs/staff/UnitSetPower.h"

#include "fakes/SimStaff.h"
#include "fakes/SimTerminalInfo.h"
#include "terminal/formats/NetParams.h"

#include "FileDialogLocks.h"
#include "OtherProgram.h"
#include "platform/gui/FileDialogs.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QLabel>

namespace {

struct SharedDatabaseFixture : DownloadFixture {
    SimStaff staff{30};
    SimTerminalInfo info;
    bool savedAutoDisconnect = SysParam.AutoDisconnect;

    SharedDatabaseFixture()
    {
        staff.Install(sim);
        info.Install(sim);
        sim.SetModel("KM-A");
        SysParam.AutoDisconnect = false;
        AddSim("7", "Gate");
        Reload();
        w->FormShow();   // the start is complete: the window has been shown once
    }
    ~SharedDatabaseFixture() override { SysParam.AutoDisconnect = savedAutoDisconnect; }

    QString DatabaseFile() const { return DM->Database().databaseName(); }
    // The other program writes these statements and commits.
    void WriteOutside(const QStringList& statements) { TOtherProgram::Write(DatabaseFile(), statements); }
    TStaffView& View() { return *w->Staff().View; }
    QStringList GridIds()
    {
        QStringList ids;
        for (int r = 0; r < View().Model->rowCount(); ++r) ids << View().Model->Text(r, TStaffGridModel::ColUserid);
        return ids;
    }
    void SelectEverybodyListed()
    {
        Find<QTreeWidget>(*w, "cxTreeView1")->setCurrentItem(Find<QTreeWidget>(*w, "cxTreeView1")->topLevelItem(0));
        View().cxTreeView1Click();
        Find<QTableView>(*w, "cxGrid2")->selectAll();
    }
};

TEST_F(SharedDatabaseFixture, ScheduledDownloadAfterAnOutsideWriteStoresEveryRecord)
{
    sim.GenerateRecords(300);
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(11, 59, 30))};
    Exec("Insert into BasePara (Company, IsAutoDownRec, DownRecTime) values ('X', 1, '12:00')");
    w->Records().ScheduleAutoDownload();
    WriteOutside({"update BasePara set Company='Y'"});

    clock.Set(QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0)));
    w->Records().Timer3Timer();
    EXPECT_EQ(StoredRecords(), 300);
    EXPECT_EQ(sim.NewRecordCount(), 0);   // settled on the terminal
    EXPECT_EQ(MemoTexts().last(), U8("读取考勤记录完成"));
    ExpectIdle();
}

// The other program writes a long batch as the download stores: the download waits
// for it (within the busy time-out) instead of failing at its first try.
TEST_F(SharedDatabaseFixture, DownloadWaitsForTheOtherProgramsWriteLock)
{
    sim.GenerateRecords(100);
    const auto other = TOtherProgram::HoldWriteLock(DatabaseFile(), 1500, {"update BasePara set Company='Z'"});
    w->Records().S_ReadRecClick();
    EXPECT_EQ(StoredRecords(), 100);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(MemoTexts().last(), U8("7[Gate]读取考勤记录完成，记录总数：100 ，读取成功：100 "));
    other->waitForFinished(30000);   // (false when it ended already)
    EXPECT_EQ(other->state(), QProcess::NotRunning);
    EXPECT_EQ(other->exitCode(), 0);
}

// While the other program holds the write lock, a statement that waits for it serves the
// window: a timer started before it ran comes meanwhile, the status line says what it
// waits for, and the rights dialog's Cancel is usable. The other program's commit lets the
// rights be saved; Cancel ends the wait as the lock's refusal, with nothing saved. The
// fixture's test clock stands still, so only the other program or Cancel ends the wait.
TEST_F(SharedDatabaseFixture, SetRightsServesTheWindowWhileAnotherProgramHoldsTheLock)
{
    Exec("Insert into Userinfo (Userid, Name) values ('1', 'A'), ('2', 'B'), ('3', 'C')");
    const QString waiting = U8("正在等待其他程序写完数据库...");
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "the other program commits");
        SelectEverybodyListed();
        ASSERT_EQ(View().SelectedUserids().size(), 3);
        TOtherProgram other(DatabaseFile());
        ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), "ok");
        boxes.boxes.clear();
        bool servedWhileWaiting = false;
        QTimer watch;
        SetDialogExecHook([&](QDialog& d) {
            auto& rights = dynamic_cast<TFrmSetPower&>(d);
            rights.ToggleNodeState(rights.cxTreeView1->topLevelItem(0));
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (w->StatusText()->text() != waiting) return;
                watch.stop();
                servedWhileWaiting = true;
                EXPECT_TRUE(rights.S_Exit->isEnabled());
                if (cancel) rights.S_Exit->click();
                else other.Send("COMMIT");
            });
            watch.start(1);
            rights.S_OKClick();
            return rights.result();
        });
        View().S_SetPowerClick();
        EXPECT_TRUE(servedWhileWaiting);
        if (cancel) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, U8("保存权限失败：") + DbErrorText(QSqlError("", "database is locked", QSqlError::StatementError, "5")));
            EXPECT_EQ(w->StatusText()->text(), U8("权限未保存，所选人员的权限均未改变"));
            EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 0);
            EXPECT_EQ(other.Run("COMMIT"), "ok");
        } else {
            EXPECT_EQ(other.Answer(), "ok");
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(w->StatusText()->text(), U8("已保存 3 名人员的权限"));
            EXPECT_EQ(Scalar("Select count(*) from UserPower where ClientNumber='7'").toInt(), 3);
        }
    }
}

TEST_F(SharedDatabaseFixture, StaffBackupAndDeletionOnTheTerminalWorkOnRowsWrittenOutside)
{
    staff.Generate(3, 41);
    WriteOutside({"insert into Userinfo (Userid, Name, Pwd, Cardnum, MgFlag, Groupid, UserFlag) "
                  "values ('900', 'Outside', '', '', 0, 1, 0)",
                  "insert into UserPower (Userid, ClientNumber, PowerFlag) values ('900', '7', 0)"});

    w->Staff().S_BackupClick();
    EXPECT_EQ(Scalar("Select count(*) from Userinfo").toInt(), 4);
    EXPECT_EQ(Scalar("Select count(*) from UserPower where ClientNumber='7'").toInt(), 4);
    EXPECT_EQ(MemoTexts().last(), U8("7[Gate]备份人员完成"));
    EXPECT_EQ(GridIds(), QStringList({"41", "42", "43", "900"}));

    // Another write in between: the deletion sees it and takes every assignment along.
    WriteOutside({"update Userinfo set Name='Renamed' where Userid='900'"});
    SelectEverybodyListed();
    w->Staff().S_DelU2Click();
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 0);
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("从设备删除人员完成"));
    ExpectIdle();
}

TEST_F(SharedDatabaseFixture, NetworkAddressIsSavedAfterAnOutsideWrite)
{
    TNetParams read;
    info.SetNetRecord(NetParamsToWire(read));
    WriteOutside({"update FingerClient set ClientName='Outside' where ClientNumber='7'"});
    TFrmNetinfo dialog(w->Link(), 0, read);
    dialog.show();
    dialog.CB1->setChecked(true);
    dialog.Edit1->setText("10.0.0.7");
    dialog.S_OKClick();
    EXPECT_EQ(Scalar("Select IPAddress from FingerClient where ClientNumber='7'").toString(), "10.0.0.7");
    EXPECT_EQ(Scalar("Select ClientName from FingerClient where ClientNumber='7'").toString(), "Outside");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("设置网络参数成功，需要重新启动考勤机！"));
}

// Every file dialog of the window, opened on the database's folder, listed and closed:
// the process keeps its locks on the database file and its shared-memory file.
TEST_F(TermListFixture, FileDialogsLeaveTheDatabaseLocksAsTheyWere)
{
    const QString db = DM->Database().databaseName();
    const QString folder = QFileInfo(db).absolutePath();
    Exec("insert into Dept(DeptName) values('wal')");   // a log with frames beside the file
    for (const char* name : {"old.xlsx", "photo.bmp"}) {   // files that the export and the photo dialogs list
        QFile listed(folder + '/' + name);
        ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    }
    const QString savedCurrent = QDir::currentPath();
    QDir::setCurrent(folder);   // where the export and the photo dialogs start
    ExpectDialogsKeepDatabaseLocks(
        db, {{"record export", [&] { TMainQuery::SaveFileName(w.get(), "Excel (*.xlsx)"); }},
             {"database file", [&] { TFrmDBConnect d(DBConnStr, w.get()); d.E_File->setText(db); d.S_Browse->click(); }},
             {"photo file", [&] { TFrmPicture d(w.get()); d.S_SelectClick(); }}});
    QDir::setCurrent(savedCurrent);
}

// Qt's dialog lists the last folder a dialog visited (of this process, or the user's
// from the settings) as it is made, on a thread of its own, before the name-only icon
// provider is in: a dialog that ends leaves the root folder as that folder, never the
// database's.
TEST_F(TermListFixture, AFileDialogThatEndsLeavesTheRootFolderAsTheLastVisited)
{
    const QString folder = QFileInfo(DM->Database().databaseName()).absolutePath();
    {
        const auto dialog = NewFileDialog(w.get());
        dialog->setDirectory(folder);
    }
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_EQ(settings.value("FileDialog/lastVisited").toUrl().toString(), QUrl::fromLocalFile(QDir::rootPath()).toString());
}

// Both programs write, the window opens a file dialog on the database's folder, and
// they close one after the other: the file then holds every row either committed.
TEST_F(TermListFixture, EveryCommittedRowStaysWhicheverProgramClosesFirst)
{
    const QString db = DM->Database().databaseName();
    const QString folder = QFileInfo(db).absolutePath();
    for (const bool horvaneFirst : {true, false}) {
        SCOPED_TRACE(horvaneFirst ? "Horvane closes first" : "the other program closes first");
        if (!DM->IsOpen()) {
            ASSERT_TRUE(DM->Open(DBConnStr));
        }
        Exec("delete from Dept");
        TOtherProgram other(db);
        Exec("insert into Dept(DeptName) values('H1')");
        ASSERT_EQ(other.Run("insert into Dept(DeptName) values('O1')"), "ok");
        {
            TFileDialogCloser closer(folder);
            ChooseSaveFile(w.get(), QString(), folder, QString());
            ASSERT_TRUE(closer.Closed());
        }
        Exec("insert into Dept(DeptName) values('H2')");
        if (horvaneFirst) {
            DM->Close();
            EXPECT_EQ(other.Run("insert into Dept(DeptName) values('O2')"), "ok");
            ASSERT_TRUE(other.Close());
        } else {
            EXPECT_EQ(other.Run("insert into Dept(DeptName) values('O2')"), "ok");
            ASSERT_TRUE(other.Close());
            Exec("insert into Dept(DeptName) values('H3')");
            DM->Close();
        }
        // What the file holds with both programs gone.
        QStringList names;
        {
            QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "closing-order-check");
            check.setDatabaseName(db);
            ASSERT_TRUE(check.open());
            QSqlQuery q(check);
            ASSERT_TRUE(q.exec("select DeptName from Dept order by DeptName"));
            while (q.next()) names << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("closing-order-check");
        EXPECT_EQ(names, horvaneFirst ? QStringList({"H1", "H2", "O1", "O2"})
                                      : QStringList({"H1", "H2", "H3", "O1", "O2"}));
    }
}

} // namespace
