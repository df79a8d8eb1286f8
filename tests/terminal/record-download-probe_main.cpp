// Helper for the download tests: the program's full record download, or its staff
// backup, in a process of its own, so that a test can kill it midway.
//   record-download-probe DATABASE PORT MACHINE_NUMBER [staff]
// Downloads every record of the terminal on 127.0.0.1:PORT into DATABASE (an existing
// database of the program: its file, or a connection string, when the program folder
// is the working folder); with "staff", backs up the staff of a KM-A terminal (staff
// format B, templates into the program folder) instead. Exits 0 when it returned true.
#include "fakes/FakeWindow.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "terminal/StaffTransfer.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    // A program folder of its own: the trace lines it holds die with it.
    const QString database = QString::fromLocal8Bit(argv[1]);
    const bool connStr = database.startsWith("Provider=");
    AppPath = connStr ? QDir::currentPath() + "/" : QFileInfo(database).absolutePath() + "/probe/";
    QString error;
    if (!DM->Open(connStr ? database : "Provider=QSQLITE;Data Source=" + database, &error)
        || !LoadStatusTable(*DM, StatusItems)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 2;
    }
    SysParam.NETPort = QString::fromLocal8Bit(argv[2]).toInt();
    CurMachine.LinkMode = lmNetwork;
    CurMachine.Address = "127.0.0.1";
    CurMachine.ClientNumber = QString::fromLocal8Bit(argv[3]).toInt();
    CurMachine.NewTimeFormat = true;
    CurMachine.RepairDone = true;
    TLinkTimeouts timeouts;   // real time in this process: the test clock is the parent's
    timeouts.NetReadMs = 2000;
    if (!ConnectTerminal(timeouts)) return 3;
    FakeWindow form;
    form.curClientNumberText = QString::fromLocal8Bit(argv[3]);
    std::printf("downloading\n");
    std::fflush(stdout);
    bool ok = false;
    if (argc > 4 && QByteArray(argv[4]) == "staff") {
        CurMachine.Model = "KM-A";
        ok = BackupStaff(form, CurrentStaffJob(form, "probe", CurMachine.DeviceId), TStaffFormat::B30, DM->MemUser);
    } else {
        ok = ReadAllRecords(form, "probe", CurMachine.DeviceId);
    }
    DisconnectTerminal();
    std::printf("%s\n", qPrintable(form.memo.join('\n')));
    return ok ? 0 : 1;
}
