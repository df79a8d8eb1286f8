// The staff tab of the main window on a real window, for a look under Xvfb:
//   xvfb-run -a -s "-screen 0 1366x768x24" staff-demo <work folder> <folder for screenshots>
// Two simulated terminals on 127.0.0.1 and 127.0.0.2 (same port): the first holds six
// persons with fingerprints. The backup from the first fills the staff grid; two of the
// persons, given rights on the second terminal, are uploaded to it and arrive there.
#include "ui/window/MainControllers.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/widgets/TerminalList.h"

#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "fakes/SimStaff.h"
#include "fakes/SimTcpServer.h"
#include "platform/IniFile.h"
#include "platform/gui/MessageBox.h"

#include "DemoShots.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTableView>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>

namespace {

void Exec(const QString& sql)
{
    QSqlQuery q(DM->Database());
    if (!q.exec(sql)) std::printf("failed: %s\n", qPrintable(sql));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: staff-demo <work folder> <screenshot folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/staff/";
    demo::UseShotFolder(QString::fromLocal8Bit(argv[2]));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(QCoreApplication::applicationDirPath() + "/../bin/schema.sql", folder + "schema.sql");
    for (const char* ini : {"Chinese.ini", "English.ini"})
        QFile::copy(QCoreApplication::applicationDirPath() + "/../bin/" + ini, folder + ini);

    SimTerminal gate(111), hall(222);
    SimStaff gateStaff(30), hallStaff(30);
    gateStaff.Install(gate);
    hallStaff.Install(hall);
    gate.SetModel("KM-A");
    hall.SetModel("KM-A");
    gateStaff.Generate(6, 1001);
    SimTcpServer gateServer(gate), hallServer(hall);
    if (!gateServer.Listen(0, "127.0.0.1") || !hallServer.Listen(gateServer.Port(), "127.0.0.2")) {
        std::printf("cannot listen\n");
        return 1;
    }
    IniFile(folder + "RODedir.dat").writeString("SYSCONTROL", "NETPort", QString::number(gateServer.Port()));
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
        std::printf("box: %s\n", qPrintable(text));
        return int(IDOK);
    });

    TFrmMain w;
    w.FormCreate(folder);
    Exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, '总公司', 0), (2, '生产部', 1), (3, '行政部', 1)");
    Exec("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress, FloorID) values "
         "('1', 'Gate', 111, 1, '127.0.0.1', 0), ('2', 'Hall', 222, 1, '127.0.0.2', 0)");
    w.Rows().Clear();
    w.Terminals().LoadTerminalList();
    w.show();
    w.findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(TFrmMain::TabStaff);

    // Backup from the first terminal only.
    w.Rows().SetChecked(1, false);
    w.Staff().S_BackupClick();
    Exec("Update Userinfo set Deptid = 2 where Userid in ('1001', '1002', '1003')");
    Exec("Update Userinfo set Deptid = 3, Sex = '女' where Userid in ('1004', '1005')");
    w.Staff().View->LoadDeptTree();
    w.Staff().View->cxTreeView1Click();
    demo::Shot(&w, "staff-after-backup");

    // Rights on the second terminal for two persons, then their upload to it.
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('1002', '2', 0), ('1005', '2', 0)");
    TStaffGridModel& grid = *w.Staff().View->Model;
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QString id = grid.Text(r, TStaffGridModel::ColUserid);
        if (id == "1002" || id == "1005")
            w.findChild<QTableView*>("cxGrid2")->selectionModel()->select(grid.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    w.Rows().SetChecked(0, false);
    w.Rows().SetChecked(1, true);
    w.Staff().S_UpFPClick();
    w.Staff().View->Reload();
    demo::Shot(&w, "staff-after-upload");
    // Another program deletes 1004 and adds a new person under that number: the grid
    // shows the new person without the former person's fingerprints, though the files
    // are still in this PC's template folder.
    Exec("Delete from UserPower where Userid = '1004'");
    Exec("Delete from Userinfo where Userid = '1004'");
    Exec("Insert into Userinfo (Userid, Name, Deptid) values ('1004', 'New 1004', 3)");
    w.Staff().View->Reload();
    demo::Shot(&w, "staff-number-taken-again");
    w.findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(TFrmMain::TabTerminals);
    demo::Shot(&w, "staff-memo");

    std::printf("terminal Gate holds %d persons, %d fingerprints\n", gateStaff.PersonCount(), gateStaff.TemplateCount());
    std::printf("terminal Hall holds %d persons, %d fingerprints:", hallStaff.PersonCount(), hallStaff.TemplateCount());
    for (const QByteArray& record : hallStaff.Records()) std::printf(" %s", record.left(5).toHex().constData());
    std::printf("\n");
    SetMessageBoxHook({});
    w.hide();
    DM->Close();
    return 0;
}
