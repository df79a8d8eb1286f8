// The six dialogs of the single-terminal tools on real windows against a running
// fake-terminal, for a look under Xvfb:
//   fake-terminal --port P &
//   xvfb-run -a -s "-screen 0 1366x768x24" tools-demo P <work folder> <folder for screenshots>
// Each dialog is shown after the read a user would do first (the photo dialog also
// downloads two photos, the log viewer lists the log the tool downloaded).
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/gui/UnitTranslate.h"
#include "fakes/FakeWindow.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/MachineNumber.h"
#include "terminal/ModelFeatures.h"
#include "terminal/NetworkSettings.h"
#include "terminal/OperationLog.h"
#include "ui/dialogs/tools/UDownLoadLog.h"
#include "ui/dialogs/tools/USetMachineNumber.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include "ui/dialogs/tools/UnitMessage.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "ui/dialogs/tools/UnitUnitInfo.h"

#include "DemoShots.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QTableView>
#include <cstdio>

namespace {

// Adds each given row, as a whole row, to the existing selection without clearing it first.
void SelectRows(QTableView* grid, std::initializer_list<int> rows)
{
    for (int r : rows)
        grid->selectionModel()->select(grid->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}   // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: tools-demo <fake-terminal port> <work folder> <screenshot folder>\n");
        return 2;
    }
    // A non-numeric port becomes 0. The connection then fails, and the error message reports port
    // 0.
    SysParam.NETPort = QString(argv[1]).toInt();
    const QString work = QDir(argv[2]).absolutePath() + "/";
    demo::UseShotFolder(QString::fromLocal8Bit(argv[3]));
    // The work folder is emptied on every run, so the database and downloaded photos start fresh.
    QDir(work).removeRecursively();
    QDir().mkpath(work + "AttPic");
    AppPath = work;
    const QString bin = QCoreApplication::applicationDirPath();
    // Takes schema.sql from ../bin if it exists there, otherwise from next to the executable.
    QFile::copy(QFile::exists(bin + "/../bin/schema.sql") ? bin + "/../bin/schema.sql" : bin + "/schema.sql",
                work + "schema.sql");
    for (const char* language : {"Chinese.ini", "English.ini"})
        QFile::copy(bin + "/../bin/" + language, work + language);
    // The optional fourth argument picks the language, default Chinese. It must be set before
    // LoadLanguageOptions reads it.
    CurrentLanguageName = argc > 4 ? argv[4] : "Chinese";
    LoadLanguageOptions();
    DM = new TDM;
    if (!DM->Open("Provider=QSQLITE;Data Source=" + work + "Att2003.db")) return 1;
    UpgradeDatabase();
    CreateUserCtrlLog();
    QSqlQuery q(DM->Database());
    // One department and two people in it give the dialogs staff rows to show.
    q.exec("insert into Dept(Deptid,DeptName) values(2,'Office')");
    q.exec("insert into Userinfo(Userid,Name,Deptid) values('1','Ann',2)");
    q.exec("insert into Userinfo(Userid,Name,Deptid) values('2','Bob',2)");
    // Every box is answered OK and printed.
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
        std::printf("box: %s\n", qPrintable(text));
        return int(IDOK);
    });

    FakeWindow form;
    form.busy = true;   // as the tools hold it while their dialog lives
    const int row = form.AddRow("1", "Door", 12345, lmNetwork, "127.0.0.1");
    // Rebuilds the machine from the row on each call and counts only Connected as success.
    auto connect = [&] { return ConnectMachine(MachineFromRow(form, row)) == TConnectResult::Connected; };
    const QString caption = RowCaption(form, row);

    if (!connect()) {
        std::fprintf(stderr, "fake-terminal not reached on port %d\n", SysParam.NETPort);
        return 1;
    }
    // Every read that needs the terminal happens in this one connection. The first three dialogs
    // are shown while it is open.
    GetTerminalModel(form, caption, CurMachine.DeviceId);
    {
        TFrmUnitInfo info(form, row);
        info.show();
        demo::Shot(&info, "unitinfo");
    }
    {
        // Each dialog lives in its own scope and is destroyed after its screenshot, before the
        // next one is built.
        TFrmMessage messages(form, row, DM->MemMessage);
        messages.show();
        messages.S_ReadClick();
        // Selects the second message row, which exists only after S_ReadClick has read the
        // messages.
        SelectRows(messages.cxGrid1, {1});
        demo::Shot(&messages, "message");
    }
    {
        TFrmAttPic photos(form, row, DM->MemAttPic);
        photos.show();
        photos.S_ReadInfoClick();
        SelectRows(photos.cxGrid1, {0, 2});
        // Downloads the files for rows 0 and 2. The selection is then narrowed to row 2, and the
        // cell click displays its photo.
        photos.S_ReadFileClick();
        photos.cxGrid1->clearSelection();
        SelectRows(photos.cxGrid1, {2});
        photos.cxGrid1DBTableView1CellClick();
        demo::Shot(&photos, "attpic");
    }
    // The log, network settings and machine number are read before disconnecting. The last three
    // dialogs are then built from these saved values.
    DownloadDeviceLog(form, caption, CurMachine.DeviceId);
    TNetParams net;
    GetNetParams(form, caption, net, CurMachine.DeviceId);
    QString number;
    GetMachineNumberEx(form, caption, number, CurMachine.DeviceId);
    const QString model = CurMachine.Model;
    DisconnectTerminal();
    {
        TFrmDownLoadLog log(12345);
        log.show();
        // The date is set before cxButton1Click so that the listing uses it.
        log.cxDateEdit1->setDate(QDate(2024, 1, 1));
        log.cxButton1Click();
        demo::Shot(&log, "downloadlog");
    }
    {
        TFrmNetinfo netinfo(form, row, net);
        netinfo.show();
        demo::Shot(&netinfo, "netinfo");
    }
    {
        TFrmSetMachineNumber machine(form, row, number, model);
        machine.show();
        demo::Shot(&machine, "setmachinenumber");
    }
    // Prints every memo line the tools wrote to the fake window.
    for (const QString& line : form.memo) std::printf("memo: %s\n", qPrintable(line));
    DM->Close();
    return 0;
}
