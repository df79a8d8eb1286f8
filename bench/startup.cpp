// Start-up of the main window (made, its start-up run, shown) on an empty database, on
// one of a million records and with a settings file holding a 10 MB value, after a run
// that ended cleanly; the median of a few rounds of each, and their ratios.
// Usage: bench_startup [records=1000000] [--rounds 5]
#include "BenchFigures.h"
#include "core/UnitDM.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Seconds from making the window to its first showing; -1 when the start-up failed.
double StartUp(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    TFrmMain window;
    if (!window.FormCreate(folder) || window.StartupResult() != TFrmMain::TStartup::Complete) return -1;
    window.show();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

bool Generate(int records)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.prepare("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) values (?, ?, ?, '1', 1)");
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 0; i < records; ++i) {
        q.addBindValue(QString::number(1 + i % 2000));
        q.addBindValue(start.addSecs(qint64(i / 2000) * 60 * 53 + i % 2000).toString("yyyy-MM-dd HH:mm:ss"));
        q.addBindValue(i % 2 ? QStringLiteral("O") : QStringLiteral("I"));
        if (!q.exec()) return false;
    }
    return DM->CommitTrans();
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("records", "Number of records (default 1000000).");
    parser.addOptions({{"rounds", "Rounds; the median is printed.", "n", "5"}});
    parser.process(app);
    const int records = parser.positionalArguments().isEmpty() ? 1000000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());

    QTemporaryDir empty, full, largeSettings;
    for (const QTemporaryDir* folder : {&empty, &full, &largeSettings})
        QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder->filePath("schema.sql"));
    // A settings file with a value of 10 MB beside its keys: read once, it costs one reading.
    {
        QFile settings(largeSettings.filePath("RODedir.dat"));
        if (!settings.open(QIODevice::WriteOnly)) return 1;
        settings.write("[System]\nStyle=Blue\nNote=" + QByteArray(10 << 20, 'x') + "\n[SYSCONTROL]\nNETPort=5010\n");
    }
    // The first start makes each database.
    if (StartUp(empty.path()) < 0 || StartUp(largeSettings.path()) < 0 || StartUp(full.path()) < 0
        || !Generate(records)) {
        std::fprintf(stderr, "the databases could not be made\n");
        return 1;
    }
    DM->Close();
    std::vector<double> emptySeconds, fullSeconds, largeSettingsSeconds;
    for (int round = 0; round < rounds; ++round) {
        emptySeconds.push_back(StartUp(empty.path()));
        fullSeconds.push_back(StartUp(full.path()));
        largeSettingsSeconds.push_back(StartUp(largeSettings.path()));
        if (emptySeconds.back() < 0 || fullSeconds.back() < 0 || largeSettingsSeconds.back() < 0) {
            std::fprintf(stderr, "a start-up failed\n");
            return 1;
        }
    }
    DM->Close();
    const double a = Median(emptySeconds), b = Median(fullSeconds);
    std::printf("start-up, empty database:       %.3f s  (median of %d)\n", a, rounds);
    std::printf("start-up, %d records:     %.3f s\n", records, b);
    std::printf("start-up with %d records / empty: %.2f  (target <= 1.05)\n", records, b / a);
    const double c = Median(largeSettingsSeconds);
    std::printf("start-up, settings file with a 10 MB value: %.3f s  (/ empty: %.2f)\n", c, c / a);
    return 0;
}
