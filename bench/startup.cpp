// Start-up of the main window (made, its start-up run, shown) on an empty database, on
// one of a million records and with a settings file holding a 10 MB value, after a run
// that ended cleanly; the median of a few rounds of each, and their ratios. Then a site's
// staff (20,000 persons, two fingers each) whose template folder holds markers of this
// version, and the first start after the update on the same folder whose markers are the
// previous version's links: the start to the window's showing, and until the markers are
// rewritten, with the longest the window went unanswered from its showing to then.
// Last, a site's data in one folder (the staff above, the records, 60 terminals), started
// as the program starts, in a process of its own: after a clean end with the file cache
// kept (warm) and emptied (cold: as after the PC was switched on; it takes root), and
// after an unclean end (a program killed while it wrote records, its log left hot), warm
// and cold. Each start to its window's showing and to its start-up's end, and how long a
// stop signal sent halfway through such a start takes to end the program.
// Usage: bench_startup [records=1000000] [--rounds 5] [--persons 20000] [--site-only]
//        bench_startup --child FOLDER [--write]   (the program started by the site's figures)
#include "BenchFigures.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/ManagerStartup.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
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


// ---- a site's start in a process of its own ------------------------------------------

// The program as main runs it, on folder: prints "shown" once its window is shown and
// "ready" once its start-up has ended (its checks and sweeps done, no command holding the
// window), then closes as the user closes it. With write, it stores records once ready,
// as a download does (its checkpoints held back), and prints "writing" once the log holds
// 30 MB; it goes on until it is killed.
int RunChild(QApplication& app, const QString& folder, bool write)
{
    SetMessageBoxHook([](const QString&, const QString&, unsigned) { return int(IDOK); });
    TManagerStartup program;
    if (!program.Start(folder)) return 3;
    TFrmMain& w = program.Form();
    QTimer::singleShot(0, &w, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    auto* ready = new QTimer(&w);
    QObject::connect(ready, &QTimer::timeout, &w, [&w, ready, write, folder] {
        if (w.StartupResult() != TFrmMain::TStartup::Complete || Busy) return;
        ready->stop();
        std::printf("ready\n");
        std::fflush(stdout);
        if (!write) {
            w.close();
            return;
        }
        DM->SetAutoCheckpoint(10000);
        const qint64 first = RunSql(DM->Database(), "Select max(Logid) From Checkinout").Value().toLongLong() + 1;
        QSqlQuery q(DM->Database());
        q.prepare("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) values (?, ?, 'I', '1', 1)");
        const QDateTime start(QDate(2030, 1, 1), QTime(0, 0));
        bool told = false;
        for (qint64 i = first;; ++i) {
            if ((i - first) % 2000 == 0 && !DM->BeginTrans()) return;
            q.addBindValue(QStringLiteral("w%1").arg(i % 500));
            q.addBindValue(start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss"));
            if (!q.exec()) return;
            if ((i - first) % 2000 == 1999) {
                if (!DM->CommitTrans()) return;
                if (!told && QFileInfo(folder + "/Att2003.db-wal").size() > (30 << 20)) {
                    told = true;
                    std::printf("writing\n");
                    std::fflush(stdout);
                }
            }
        }
    });
    ready->start(5);
    app.exec();
    return 0;
}

// Empties the system's file cache, as after the PC was switched on: every file, where the
// system lets us (root), else the site's files (the database's, the template folder's);
// the program is not running meanwhile.
void EmptyFileCache(const QString& folder)
{
    ::sync();
    if (QFile drop("/proc/sys/vm/drop_caches"); drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2) return;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct TChildStart {
    double shown = -1;
    double ready = -1;
};

// Reads the child's lines until one is `line` (or it ends); seconds since timer started.
double WaitForLine(QProcess& child, const QByteArray& line, const QElapsedTimer& timer, QByteArray& seen)
{
    for (;;) {
        while (child.canReadLine()) {
            const QByteArray got = child.readLine().trimmed();
            seen += got + "\n";
            if (got == line) return timer.nsecsElapsed() / 1e9;
        }
        if (child.state() == QProcess::NotRunning || !child.waitForReadyRead(120000)) return -1;
    }
}

QStringList ChildArguments(const QString& folder, bool write)
{
    QStringList args{"--child", folder};
    if (write) args << "--write";
    return args;
}

// A start of the program on the site's folder, to its showing and to its start-up's end;
// it then closes.
TChildStart StartChild(const QString& folder)
{
    TChildStart r;
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), ChildArguments(folder, false));
    QByteArray seen;
    r.shown = WaitForLine(child, "shown", timer, seen);
    r.ready = WaitForLine(child, "ready", timer, seen);
    if (!child.waitForFinished(120000) || child.exitCode() != 0) r.ready = -1;
    return r;
}

// A program killed while it writes records: its log stays, hot, for the next start.
bool KillWhileWriting(const QString& folder)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), ChildArguments(folder, true));
    QByteArray seen;
    const bool writing = WaitForLine(child, "writing", timer, seen) > 0;
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
    return writing && QFile::exists(folder + "/Horvane.running");
}

// How long the program takes to end after a stop signal sent `after` seconds into its start.
double StopSignalEnds(const QString& folder, double after)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), ChildArguments(folder, false));
    if (!child.waitForStarted(30000)) return -1;
    while (timer.nsecsElapsed() / 1e9 < after && child.state() == QProcess::Running) child.waitForFinished(5);
    QElapsedTimer sent;
    sent.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    if (!child.waitForFinished(120000)) return -1;
    return sent.nsecsElapsed() / 1e9;
}

// The site's four kinds of start, rounds of each; then the stop signal halfway through
// the longest of them.
bool SiteStarts(const QString& folder, int rounds)
{
    struct TKind {
        const char* name;
        bool unclean, cold;
        std::vector<double> shown, ready;
    };
    TKind kinds[] = {{"warm, after a clean end", false, false, {}, {}},
                     {"cold, after a clean end", false, true, {}, {}},
                     {"warm, after an unclean end", true, false, {}, {}},
                     {"cold, after an unclean end", true, true, {}, {}}};
    qint64 logBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (TKind& k : kinds) {
            if (k.unclean) {
                if (!KillWhileWriting(folder)) return false;
                logBytes = std::max(logBytes, QFileInfo(folder + "/Att2003.db-wal").size());
            }
            if (k.cold) EmptyFileCache(folder);
            const TChildStart s = StartChild(folder);
            if (s.shown < 0 || s.ready < 0) return false;
            k.shown.push_back(s.shown);
            k.ready.push_back(s.ready);
        }
    }
    for (const TKind& k : kinds)
        std::printf("site's start, %-27s window shown %.3f s, start-up ended %.3f s  (median of %d)\n", k.name,
                    Median(k.shown), Median(k.ready), rounds);
    std::printf("(the unclean end left a log of %.1f MB)\n", logBytes / 1048576.0);
    for (const TKind* k : {&kinds[1], &kinds[3]}) {
        std::vector<double> ends;
        const double halfway = Median(k->ready) / 2;
        for (int round = 0; round < rounds; ++round) {
            if (k->unclean && !KillWhileWriting(folder)) return false;
            EmptyFileCache(folder);
            ends.push_back(StopSignalEnds(folder, halfway));
            if (ends.back() < 0) return false;
        }
        std::printf("stop signal %.2f s into a start %s: the program ended %.3f s later (median, longest %.3f s)\n",
                    halfway, k->name, Median(ends), *std::max_element(ends.begin(), ends.end()));
    }
    return true;
}

bool GenerateTerminals(int count)
{
    for (int t = 1; t <= count; ++t)
        if (!RunSql(DM->Database(), "Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress) "
                                    "values (?, ?, ?, 1, '127.0.0.1')",
                    {QString::number(t), QStringLiteral("Gate %1").arg(t), 10000 + t}).Ok)
            return false;
    return true;
}

// The empty database, a million records, a large settings file.
bool DatabaseFigures(int records, int rounds)
{
    QTemporaryDir empty, full, largeSettings;
    for (const QTemporaryDir* folder : {&empty, &full, &largeSettings})
        QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder->filePath("schema.sql"));
    // A settings file with a value of 10 MB beside its keys: read once, it costs one reading.
    {
        QFile settings(largeSettings.filePath("RODedir.dat"));
        if (!settings.open(QIODevice::WriteOnly)) return false;
        settings.write("[System]\nStyle=Blue\nNote=" + QByteArray(10 << 20, 'x') + "\n[SYSCONTROL]\nNETPort=5010\n");
    }
    // The first start makes each database.
    if (StartUp(empty.path()) < 0 || StartUp(largeSettings.path()) < 0 || StartUp(full.path()) < 0
        || !Generate(records)) {
        std::fprintf(stderr, "the databases could not be made\n");
        return false;
    }
    DM->Close();
    std::vector<double> emptySeconds, fullSeconds, largeSettingsSeconds;
    for (int round = 0; round < rounds; ++round) {
        emptySeconds.push_back(StartUp(empty.path()));
        fullSeconds.push_back(StartUp(full.path()));
        largeSettingsSeconds.push_back(StartUp(largeSettings.path()));
        if (emptySeconds.back() < 0 || fullSeconds.back() < 0 || largeSettingsSeconds.back() < 0) {
            std::fprintf(stderr, "a start-up failed\n");
            return false;
        }
    }
    DM->Close();
    const double a = Median(emptySeconds), b = Median(fullSeconds);
    std::printf("start-up, empty database:       %.3f s  (median of %d)\n", a, rounds);
    std::printf("start-up, %d records:     %.3f s\n", records, b);
    std::printf("start-up with %d records / empty: %.2f  (target <= 1.05)\n", records, b / a);
    const double c = Median(largeSettingsSeconds);
    std::printf("start-up, settings file with a 10 MB value: %.3f s  (/ empty: %.2f)\n", c, c / a);
    return true;
}

// Markers of this version, then the previous version's links, on the site's staff.
bool MarkerFigures(const QString& site, int persons, int rounds)
{
    std::vector<double> current, linksShown, linksRewritten, linksPause;
    for (int round = 0; round < rounds; ++round) {
        current.push_back(StartUp(site));
        DM->Close();
        if (MarkersAsLinks(site + "/") != persons) {
            std::fprintf(stderr, "the markers could not be made links\n");
            return false;
        }
        const TSiteStart links = StartOnSite(site);
        DM->Close();
        if (current.back() < 0 || links.shown < 0 || LinksIn(site + "/") > 0) {
            std::fprintf(stderr, "a start on the site's staff failed\n");
            return false;
        }
        linksShown.push_back(links.shown);
        linksRewritten.push_back(links.rewritten);
        linksPause.push_back(double(links.longestPauseMs));
    }
    std::printf("start-up, %d persons' template folder, markers of this version: %.3f s\n", persons, Median(current));
    std::printf("start-up, the same with the previous version's markers (links): shown %.3f s, markers rewritten "
                "%.3f s, longest pause after the showing %.0f ms\n",
                Median(linksShown), Median(linksRewritten), Median(linksPause));
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QStringList args = app.arguments(); args.size() >= 3 && args[1] == "--child")
        return RunChild(app, args[2], args.contains("--write"));
    QCommandLineParser parser;
    parser.addPositionalArgument("records", "Number of records (default 1000000).");
    parser.addOptions({{"rounds", "Rounds; the median is printed.", "n", "5"},
                       {"persons", "Persons of the site's staff (default 20000).", "n", "20000"},
                       {"site-only", "Only the site's starts in a process of their own."}});
    parser.process(app);
    const int records = parser.positionalArguments().isEmpty() ? 1000000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const int persons = std::max(1, parser.value("persons").toInt());
    const bool siteOnly = parser.isSet("site-only");
    if (!siteOnly && !DatabaseFigures(records, rounds)) return 1;

    // A site's staff, then its records and terminals beside them.
    QTemporaryDir site;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), site.filePath("schema.sql"));
    if (StartUp(site.path()) < 0 || !GenerateStaff(persons, site.path() + "/")) {
        std::fprintf(stderr, "the site's staff could not be made\n");
        return 1;
    }
    DM->Close();
    if (!siteOnly && !MarkerFigures(site.path(), persons, rounds)) return 1;
    if (StartUp(site.path()) < 0 || !Generate(records) || !GenerateTerminals(60)) {
        std::fprintf(stderr, "the site's records could not be made\n");
        return 1;
    }
    DM->Close();
    if (!SiteStarts(site.path(), rounds)) {
        std::fprintf(stderr, "a start on the site's data failed\n");
        return 1;
    }
    return 0;
}
