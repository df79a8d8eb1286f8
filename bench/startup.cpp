// Start-up of the main window (made, its start-up run, shown) on an empty database, on
// one of a million records and with a settings file holding a 10 MB value, after a run
// that ended cleanly; the median of a few rounds of each, and their ratios. Then a site's
// staff (20,000 persons, two fingers each) whose template folder holds markers of this
// version, and the first start after the update on the same folder whose markers are the
// previous version's links: the start to the window's showing, and until the markers are
// rewritten, with the longest the window went unanswered from its showing to then.
// Usage: bench_startup [records=1000000] [--rounds 5] [--persons 20000]
#include "BenchFigures.h"
#include "core/UnitDM.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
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

// A site's staff: persons 1..persons, two fingers each, bound by the marker a program
// writes beside them (a file holding the person's value).
bool GenerateStaff(int persons, const QString& appPath)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.prepare("Insert into Userinfo (Userid, Name, Deptid) values (?, ?, 1)");
    for (int u = 1; u <= persons; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("Person %1").arg(u));
        if (!q.exec()) return false;
    }
    if (!DM->CommitTrans() || !q.exec("Select Userid, TemplateKey From Userinfo")) return false;
    QDir().mkpath(appPath + "Template");
    while (q.next()) {
        const quint64 number = q.value(0).toULongLong();
        for (int finger : {1, 2}) {
            QFile f(TemplateFilePath(appPath, number, finger));
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(TemplateFileMinSize, 'x')) != TemplateFileMinSize)
                return false;
        }
        QFile marker(appPath + QStringLiteral("Template/%1.key").arg(number));
        if (!marker.open(QIODevice::WriteOnly) || marker.write(q.value(1).toByteArray()) <= 0) return false;
    }
    return true;
}

// Every marker of the folder made a link whose target is its value, as the previous
// version wrote them; the number of links.
int MarkersAsLinks(const QString& appPath)
{
    int links = 0;
    for (QDirIterator it(appPath + "Template", {"*.key"}, QDir::Files | QDir::NoSymLinks); it.hasNext();) {
        const QString path = it.next();
        QFile marker(path);
        if (!marker.open(QIODevice::ReadOnly)) return -1;
        const QString value = QString::fromLatin1(marker.readAll());
        marker.close();
        if (!QFile::remove(path) || !QFile::link(value, path)) return -1;
        ++links;
    }
    return links;
}

int LinksIn(const QString& appPath)
{
    int links = 0;
    for (QDirIterator it(appPath + "Template", {"*.key"}, QDir::System); it.hasNext();)
        if (QFileInfo(it.next()).isSymLink()) ++links;
    return links;
}

// A start on a site's folder: to the window's showing (its first paint comes with the
// event loop's next pass), then until no marker is a link any more, with the longest the
// window went without a pass of its event loop from its showing to then.
struct TSiteStart {
    double shown = -1;
    double rewritten = -1;
    qint64 longestPauseMs = 0;
};

TSiteStart StartOnSite(const QString& folder)
{
    TSiteStart r;
    QElapsedTimer timer;
    timer.start();
    TFrmMain window;
    if (!window.FormCreate(folder) || window.StartupResult() != TFrmMain::TStartup::Complete) return r;
    window.show();
    r.shown = timer.nsecsElapsed() / 1e9;
    QElapsedTimer since;
    since.start();
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] { r.longestPauseMs = std::max(r.longestPauseMs, since.restart()); });
    pass.start(0);
    const QString appPath = QDir(folder).absolutePath() + "/";
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        r.longestPauseMs = std::max(r.longestPauseMs, since.elapsed());
        r.rewritten = timer.nsecsElapsed() / 1e9;
    } while (LinksIn(appPath) > 0 && timer.elapsed() < 120000);
    return r;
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
    parser.addOptions({{"rounds", "Rounds; the median is printed.", "n", "5"},
                       {"persons", "Persons of the site's staff (default 20000).", "n", "20000"}});
    parser.process(app);
    const int records = parser.positionalArguments().isEmpty() ? 1000000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const int persons = std::max(1, parser.value("persons").toInt());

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

    // A site's staff: markers of this version, then the previous version's links.
    QTemporaryDir site;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), site.filePath("schema.sql"));
    if (StartUp(site.path()) < 0 || !GenerateStaff(persons, site.path() + "/")) {
        std::fprintf(stderr, "the site's staff could not be made\n");
        return 1;
    }
    DM->Close();
    std::vector<double> current, linksShown, linksRewritten, linksPause;
    for (int round = 0; round < rounds; ++round) {
        current.push_back(StartUp(site.path()));
        DM->Close();
        if (MarkersAsLinks(site.path() + "/") != persons) {
            std::fprintf(stderr, "the markers could not be made links\n");
            return 1;
        }
        const TSiteStart links = StartOnSite(site.path());
        DM->Close();
        if (current.back() < 0 || links.shown < 0 || LinksIn(site.path() + "/") > 0) {
            std::fprintf(stderr, "a start on the site's staff failed\n");
            return 1;
        }
        linksShown.push_back(links.shown);
        linksRewritten.push_back(links.rewritten);
        linksPause.push_back(double(links.longestPauseMs));
    }
    std::printf("start-up, %d persons' template folder, markers of this version: %.3f s\n", persons, Median(current));
    std::printf("start-up, the same with the previous version's markers (links): shown %.3f s, markers rewritten "
                "%.3f s, longest pause after the showing %.0f ms\n",
                Median(linksShown), Median(linksRewritten), Median(linksPause));
    return 0;
}
