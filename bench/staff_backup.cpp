// Staff backup over loopback TCP from the simulated terminal into a new SQLite database:
// the staff list, then every finger the terminal reports of every person, stored. Prints
// the whole backup's time and fingers per second, the median of a few rounds; then the
// same with every template equal (one person's files written under every number).
// Usage: bench_staff_backup [persons=2000] [--rounds 5] [--reply-delay-ms n]
#include "BenchFigures.h"
#include "BenchTerminal.h"
#include "fakes/SimStaff.h"
#include "terminal/StaffTransfer.h"
#include "core/MemTable.h"
#include "core/UnitDM.h"
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <vector>

namespace {

bool OpenNewDatabase(const QString& file)
{
    DM->Close();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + suffix);
    DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    UpgradeDatabase(*DM);
    return true;
}

// One backup of a fresh terminal of `persons` persons; its seconds, or -1 when it failed.
double BackupOnce(int persons, bool equalTemplates, int replyDelayMs, int* fingers)
{
    TBenchTerminal terminal(0);
    SimStaff staff(30);
    staff.Install(terminal.sim);
    staff.Generate(persons);
    // The templates are copied once, so the count and the first template come from the generated
    // set, before any are overwritten.
    const auto templates = staff.Templates();
    // For the equal case, every key gets the first entry's bytes. The empty check keeps begin()
    // from being dereferenced when no template exists.
    if (equalTemplates && !templates.empty())
        for (const auto& [key, bytes] : templates) staff.SetTemplate(key.first, key.second, templates.begin()->second);
    *fingers = int(templates.size());
    terminal.sim.SetReplyDelay(replyDelayMs);
    // When the database or the connection fails, the round reports -1, and main stops that pass.
    if (!OpenNewDatabase(terminal.dir.filePath("bench.db")) || !terminal.Connect()) return -1;
    CurMachine.Model = "KM-A";
    FakeWindow form;
    form.busy = true;
    form.curClientNumberText = "1";
    // The in-memory user table that BackupStaff receives, with its columns declared before Open.
    TMemTable memUser("MemUser");
    memUser.SetDefinitions({{"Lsh", TMemFieldType::AutoInc, 0}, {"Ucode", TMemFieldType::Text, 20},
                            {"Uname", TMemFieldType::Text, 64}, {"Upwd", TMemFieldType::Text, 10},
                            {"UCardNo", TMemFieldType::Text, 10}, {"UAuth", TMemFieldType::Integer, 0},
                            {"Udept", TMemFieldType::Integer, 0}, {"Ugroup", TMemFieldType::Integer, 0},
                            {"Uattmode", TMemFieldType::Integer, 0}, {"UFP1", TMemFieldType::Integer, 0},
                            {"UFP2", TMemFieldType::Integer, 0}},
                           {});
    memUser.Open();
    // Only BackupStaff is timed. Building the staff and opening the database fall outside the
    // figure.
    QElapsedTimer timer;
    timer.start();
    const bool done = BackupStaff(form, CurrentStaffJob(form, "bench", terminal.sim.DeviceId()), TStaffFormat::B30, memUser);
    // nsecsElapsed is in nanoseconds, so 2,500,000,000 ns gives 2.5 s.
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Disconnecting and closing happen after the clock is read, so they stay out of the figure.
    // They also release the database before the next round removes its files.
    DisconnectTerminal();
    DM->Close();
    if (!done) {
        // The form's memo lines are the only account of why the backup stopped.
        std::fprintf(stderr, "the backup did not complete:\n%s\n", qPrintable(form.MemoTexts().join('\n')));
        return -1;
    }
    return seconds;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("persons", "Number of persons (default 2000).");
    parser.addOptions({
        {"rounds", "Rounds; the median is printed.", "n", "5"},
        {"reply-delay-ms", "The terminal works n ms on every request before it answers.", "n", "0"},
    });
    parser.process(app);
    // If the positional argument is not a number, toInt gives 0 persons.
    const int persons = parser.positionalArguments().isEmpty() ? 2000 : parser.positionalArguments()[0].toInt();
    // A round count of 0 or less, or one that is not a number, becomes 1, so the median never gets
    // an empty list.
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const int replyDelayMs = parser.value("reply-delay-ms").toInt();
    // The first pass uses the generated templates and the second makes every template equal.
    for (const bool equal : {false, true}) {
        std::vector<double> times;
        int fingers = 0;
        for (int round = 0; round < rounds; ++round) {
            const double seconds = BackupOnce(persons, equal, replyDelayMs, &fingers);
            // The first failure ends the pass, but the rounds timed before it are still printed.
            if (seconds < 0) {
                std::printf("backup%s: failed\n", equal ? " with equal templates" : "");
                break;
            }
            times.push_back(seconds);
        }
        // Nothing is printed for a pass whose first round failed, because that pass has no time to
        // show.
        if (times.empty()) continue;
        const double median = Median(times);
        std::printf("backup%s: %d persons, %d fingers, reply delay %d ms: %.3f s (median of %d), %.0f fingers/s\n",
                    equal ? " with equal templates" : "", persons, fingers, replyDelayMs, median, int(times.size()),
                    fingers / median);
    }
    return 0;
}
