// Reads that a lying terminal never ends, run to their real bounds over loopback TCP
// into a new SQLite database: the operation log (1,000,000 entries) and the photo list
// (200,000 keys). For each: the exchanges, the seconds, the growth of the peak resident
// memory over the memory before the read, and the size of the trace file it wrote.
// Usage: bench_bounded_reads [log bound] [photo-list bound]   (lower bounds for a quick look)
#include "BenchTerminal.h"
#include "fakes/SimEndless.h"
#include "terminal/OperationLog.h"
#include "terminal/Photos.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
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

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) ReadBounds.DeviceLog = std::atoi(argv[1]);
    if (argc > 2) ReadBounds.PhotoIndex = std::atoi(argv[2]);

    TBenchTerminal terminal(0);
    InstallEndlessLog(terminal.sim);
    InstallEndlessPhotoList(terminal.sim);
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
    std::printf("bounds: operation log %d entries, photo list %d keys; memory before: %.1f MB\n", ReadBounds.DeviceLog,
                ReadBounds.PhotoIndex, double(StatusKb("VmRSS")) / 1024);
    Run("operation log", [&] { return DownloadDeviceLog(form, "1[Bench]", id); },
        [] {
            QSqlQuery q(DM->ADOConnection1);
            return q.exec("select count(*) from UserCtrlLog") && q.next() ? q.value(0).toInt() : -1;
        },
        form, terminal.sim);
    Run("photo list", [&] { return ReadPhotoIndex(form, "1[Bench]", id, DM->MemAttPic, gauge); },
        [] { return DM->MemAttPic.RecordCount(); }, form, terminal.sim);
    for (const QString& line : form.memo) std::printf("  memo: %s\n", qPrintable(line));
    DisconnectTerminal();
    return 0;
}
