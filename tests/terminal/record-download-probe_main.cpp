// Helper for the download tests: the program's full record download, or its staff
// backup, in a process of its own, so that a test can kill it midway or send it a stop
// signal.
//   record-download-probe DATABASE PORT MACHINE_NUMBER [staff|new|batch] [auto-delete]
//                         [signal-at-pump=K | signal-at-store]
// Downloads every record of the terminal on 127.0.0.1:PORT into DATABASE (an existing
// database of the program: its file, or a connection string, when the program folder
// is the working folder); with "staff", backs up the staff of a KM-A terminal (staff
// format B, templates into the program folder) instead; with "new", downloads the new
// records; with "batch", reads one batch of new records. "auto-delete" sets AutoDelRec.
// A stop signal stops the routine as the window does (Busy cleared, every wait given
// up). With signal-at-pump=K the probe sends itself SIGTERM at the K-th pump of the
// window, once the pump is over: a signal that came while the window pumped and that
// the message loop has not handled yet. With signal-at-store it does so while a batch
// of records is stored (monitoring on, so that the stored records are shown). Exits 0
// when the routine returned true, 1 when false; prints "downloading" before it and the
// memo after it.
#include "fakes/FakeWindow.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "terminal/StaffTransfer.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/EventPump.h"
#include "platform/StopSignals.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

namespace {
// The window, which can send the stop signal while the records of a batch are shown.
class ProbeWindow : public FakeWindow {
public:
    bool signalAtStore = false;
    void ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool withPopups) override
    {
        FakeWindow::ShowStoredRecords(records, withPopups);
        if (!signalAtStore) return;
        signalAtStore = false;
        std::raise(SIGTERM);
    }
};
}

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
    ProbeWindow form;
    form.curClientNumberText = QString::fromLocal8Bit(argv[3]);
    QByteArray mode;
    int signalAtPump = 0;
    for (int i = 4; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "auto-delete") SysParam.AutoDelRec = true;
        else if (arg.startsWith("signal-at-pump=")) signalAtPump = arg.mid(15).toInt();
        else if (arg == "signal-at-store") form.signalAtStore = form.monitoring = true;
        else mode = arg;
    }
    if (signalAtPump > 0)
        form.onPump = [signalAtPump](FakeWindow& f) {
            if (f.pumps == signalAtPump) std::raise(SIGTERM);
        };
    // The window's stop at a stop signal.
    TStopSignals stops;
    stops.OnStop([&form] {
        form.busy = false;
        GiveUpWaits();
    });
    std::printf("downloading\n");
    std::fflush(stdout);
    bool ok = false;
    if (mode == "staff") {
        CurMachine.Model = "KM-A";
        ok = BackupStaff(form, CurrentStaffJob(form, "probe", CurMachine.DeviceId), TStaffFormat::B30, DM->MemUser);
    } else if (mode == "new") {
        ok = ReadNewRecords(form, "probe", CurMachine.DeviceId);
    } else if (mode == "batch") {
        ok = ReadNewRecordsBatch(form, "probe", CurMachine.DeviceId);
    } else {
        ok = ReadAllRecords(form, "probe", CurMachine.DeviceId);
    }
    DisconnectTerminal();
    std::printf("%s\n", qPrintable(form.memo.join('\n')));
    return ok ? 0 : 1;
}
