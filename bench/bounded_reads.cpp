// Reads that a lying terminal never ends, run to their real bounds over loopback TCP
// into a new SQLite database: the operation log (1,000,000 entries), one that slides
// (7 entries of each block sent already, 1 new), one that sends its last entry again
// for ever, the photo list (200,000 keys), the
// same list read by the photo dialog, which shows it, one photo whose packets never end
// (8,192 packets), and a record download of a terminal that announces the widest count
// (FF FF FF: 16,777,215 records, a long run) and sends distinct records without end.
// For each: the exchanges, the seconds, the growth of the peak resident memory over the
// memory before the read, and the size of the trace file it wrote. Runs without a display.
// Usage: bench_bounded_reads [log bound] [photo-list bound] [log|slide|last|list|dialog|photo|records] [records announced]
// (lower bounds for a quick look; one read alone, so that memory freed by an earlier
// read but kept by the process does not hide what a later one takes)
#include "BenchTerminal.h"
#include "fakes/SimEndless.h"
#include "terminal/OperationLog.h"
#include "terminal/Photos.h"
#include "terminal/RecordDownload.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include <QApplication>
#include <QTableView>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <functional>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// The peak starts again from the memory in use now; false where the kernel cannot.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

struct TPhotoGaugeNone : PhotoGauge {
    void SetMaxValue(int) override {}
    void SetProgress(int) override {}
};

// The simulated terminal keeps every request it was sent; its memory is not the read's.
void Run(const char* what, const std::function<bool()>& read, const std::function<int()>& kept, FakeWindow& form,
         SimTerminal& sim)
{
    form.onPump = [&sim](FakeWindow&) { sim.ClearRequests(); };
    form.busy = true;   // as the window sets it for each read
    const QString trace = CommLogPath(QDate::currentDate());
    QFile::remove(trace);
    const bool peakReset = ResetPeak();
    const long before = StatusKb("VmRSS");
    const int pumpsBefore = form.pumps;   // one a batch
    QElapsedTimer timer;
    timer.start();
    read();
    const double seconds = double(timer.elapsed()) / 1000;
    const long peak = StatusKb("VmHWM");
    std::printf("%-14s %9d kept  %7d exchanges  %7.1f s  peak memory +%.1f MB%s  trace %.2f MB\n", what, kept(),
                form.pumps - pumpsBefore, seconds, double(peak - before) / 1024,
                peakReset ? "" : " (peak not reset: of the whole run)", double(QFileInfo(trace).size()) / 1e6);
}

int LogRows()
{
    QSqlQuery q(DM->ADOConnection1);
    return q.exec("select count(*) from UserCtrlLog") && q.next() ? q.value(0).toInt() : -1;
}

}   // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return IDOK; });
    if (argc > 1) ReadBounds.DeviceLog = std::atoi(argv[1]);
    if (argc > 2) ReadBounds.PhotoIndex = std::atoi(argv[2]);
    const QString only = argc > 3 ? QString(argv[3]) : QString();
    auto runs = [&only](const char* which) { return only.isEmpty() || only == which; };

    TBenchTerminal terminal(0);
    InstallEndlessLog(terminal.sim);
    InstallEndlessPhotoList(terminal.sim);
    const quint32 announced = argc > 4 ? quint32(std::atoll(argv[4])) : 0xFFFFFF;
    InstallEndlessRecords(terminal.sim, announced);
    InstallEndlessPhoto(terminal.sim);
    DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open("Provider=QSQLITE;Data Source=" + terminal.dir.filePath("bench.mdb"), &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
    }
    UpgradeDatabase(*DM);
    CreateUserCtrlLog(*DM, &error);
    DM->DataModuleCreate();
    DM->MemAttPic.Open();
    if (!terminal.Connect()) return 1;

    FakeWindow form;
    TPhotoGaugeNone gauge;
    const qint64 id = terminal.sim.DeviceId();
    std::printf("bounds: operation log %d entries, photo list %d keys, %u records announced; memory before: %.1f MB\n",
                ReadBounds.DeviceLog, ReadBounds.PhotoIndex, announced, double(StatusKb("VmRSS")) / 1024);
    if (runs("log"))
    Run("operation log", [&] { return DownloadDeviceLog(form, "1[Bench]", id); }, LogRows, form, terminal.sim);
    if (runs("slide")) {
        InstallSlidingLog(terminal.sim, 1);
        const int before = LogRows();
        Run("sliding log", [&] { return DownloadDeviceLog(form, "1[Bench]", id); },
            [before] { return LogRows() - before; }, form, terminal.sim);
    }
    if (runs("last")) {
        InstallLogRepeatingItsLast(terminal.sim);
        const int before = LogRows();
        Run("log repeating its last entry", [&] { return DownloadDeviceLog(form, "1[Bench]", id); },
            [before] { return LogRows() - before; }, form, terminal.sim);
    }
    if (runs("list"))
    Run("photo list", [&] { return ReadPhotoIndex(form, "1[Bench]", id, DM->MemAttPic, gauge); },
        [] { return DM->MemAttPic.RecordCount(); }, form, terminal.sim);
    DM->MemAttPic.Empty();
    form.AddRow("1", "Bench", id, lmNetwork, "127.0.0.1");
    TFrmAttPic dialog(form, 0, DM->MemAttPic);
    dialog.show();
    if (runs("dialog"))
    Run("photo dialog", [&] {
            dialog.S_ReadInfoClick();
            QCoreApplication::processEvents();   // the grid lays out and paints its rows
            return true;
        },
        [&] { return dialog.cxGrid1->model()->rowCount(); }, form, terminal.sim);
    if (runs("photo"))
    Run("endless photo", [&] { return ReadPhoto(form, "1[Bench]", {1, 5}, id); },
        [] { return int(QDir(AppPath + "AttPic").entryList(QDir::Files).size()); }, form, terminal.sim);
    if (runs("records")) {
    LoadStatusTable(*DM, StatusItems);
    CurMachine.ClientNumber = 1;
    CurMachine.NewTimeFormat = true;
    CurMachine.RepairDone = true;
    Run("record download", [&] { return ReadAllRecords(form, "1[Bench]", id); },
        [] {
            QSqlQuery q(DM->ADOConnection1);
            return q.exec("select count(*) from Checkinout") && q.next() ? q.value(0).toInt() : -1;
        },
        form, terminal.sim);
    }
    for (const QString& line : form.memo) std::printf("  memo: %s\n", qPrintable(line));
    DisconnectTerminal();
    return 0;
}
