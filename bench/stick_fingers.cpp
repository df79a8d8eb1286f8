// The USB tool's fingerprint import on a site's stick, and what the main window makes of
// fingerprints taken before their persons: a *.ZW file of 20,000 numbers with two
// fingers each (40,000 fingers) imported into a new database that holds none of the
// persons (files a second); then another program adds the 20,000 persons (an order the
// tool allows); then the main window starts on that database (from making the window to
// its first showing, and the longest the event loop went without a pass meanwhile) and
// lists the company (the processor time of the grid's reload, the median of a few
// rounds, and the longest pause of the first listing, which is the first use of the
// files); last the same stick imported again over the persons' files, with the persons
// present (files a second).
// Usage: bench_stick_fingers [numbers=20000] [--rounds 5]
#include "BenchFigures.h"
#include "BenchPause.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/MainControllers.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"
#include "usbtool/PageSink.h"
#include "usbtool/UnitDM.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct TQuietSink : usbtool::TPageSink {
    void Log(const QString&) override {}
    void SetProgress(int, int) override {}
    void Pump() override { QCoreApplication::processEvents(); }
};

bool WriteStick(const QString& path, int numbers)
{
    QByteArray records;
    records.reserve(qsizetype(numbers) * 2 * (FingerTemplatesSize + 16));
    const QByteArray templates(FingerTemplatesSize, 'x');
    for (int n = 1; n <= numbers; ++n)
        for (int finger : {1, 2}) records += usbtool::FingerRecordBytes(quint64(n), finger, templates);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(usbtool::StickFileBytes(numbers * 2, records)) > 0;
}

// The fingers imported a second, and the import's figures.
bool Import(const QString& dbFile, const QString& stick, bool replace, double* perSecond, TTimed* timed)
{
    usbtool::TDM dm;
    QString error;
    if (!dm.Open("Provider=QSQLITE;Data Source=" + dbFile, &error)) {
        std::fprintf(stderr, "the tool could not open the database: %s\n", qPrintable(error));
        return false;
    }
    TQuietSink sink;
    usbtool::TImportResult result;
    *timed = Time([&] { result = usbtool::ImportTemplateFile(dm, stick, replace, sink); });
    if (!result.Ended() || result.Stored != result.Total) {
        std::fprintf(stderr, "the import stored %d of %d: %s\n", result.Stored, result.Total, qPrintable(result.StopError));
        return false;
    }
    *perSecond = timed->seconds > 0 ? result.Stored / timed->seconds : 0;
    return true;
}

// The persons, added as another program adds them: plain inserts that name no value.
bool AddPersons(const QString& dbFile, int numbers)
{
    bool done = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-program");
        other.setDatabaseName(dbFile);
        if (other.open()) {
            QSqlQuery q(other);
            q.exec("BEGIN");
            q.prepare("Insert into Userinfo (Userid, Name, Deptid) values (?, ?, 1)");
            done = true;
            for (int n = 1; n <= numbers && done; ++n) {
                q.addBindValue(QString::number(n));
                q.addBindValue(QStringLiteral("Person %1").arg(n));
                done = q.exec();
            }
            done = done && q.exec("COMMIT");
            q.finish();
            other.close();
        }
    }
    QSqlDatabase::removeDatabase("other-program");
    return done;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("numbers", "Numbers on the stick, two fingers each (default 20000).");
    parser.addOptions({{"rounds", "Rounds of the grid's reload; the median is printed.", "n", "5"}});
    parser.process(app);
    const int numbers = parser.positionalArguments().isEmpty() ? 20000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());

    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    const QString stick = folder.filePath("stick/A.ZW");
    QDir().mkpath(folder.filePath("stick"));
    if (!WriteStick(stick, numbers)) return 1;
    double absent = 0, present = 0;
    TTimed importAbsent, importPresent;
    {
        // The database the main program made, without the persons.
        TFrmMain maker;
        if (!maker.FormCreate(folder.path()) || !DM->IsOpen()) {
            std::fprintf(stderr, "the database could not be made\n");
            return 1;
        }
        QSqlQuery(DM->Database()).exec("Insert into Dept (Deptid, DeptName, SupDeptid) values (1, 'Bench', 0)");
        DM->Close();
    }
    if (!Import(folder.filePath("Att2003.db"), stick, false, &absent, &importAbsent)) return 1;
    if (!AddPersons(folder.filePath("Att2003.db"), numbers)) {
        std::fprintf(stderr, "the persons could not be added\n");
        return 1;
    }

    TTimed start;
    std::unique_ptr<TFrmMain> window;
    start = Time([&] {
        window = std::make_unique<TFrmMain>();
        if (window->FormCreate(folder.path()) && window->StartupResult() == TFrmMain::TStartup::Complete) window->show();
        QCoreApplication::processEvents();
    });
    if (window->StartupResult() != TFrmMain::TStartup::Complete) return 1;
    TStaffView& view = *window->Staff().View;
    auto* tree = window->findChild<QTreeWidget*>("cxTreeView1");
    tree->setCurrentItem(tree->topLevelItem(0));
    const TTimed firstList = Time([&] { view.cxTreeView1Click(); });
    std::vector<double> cpu;
    for (int r = 0; r < rounds; ++r) {
        const double before = CpuSeconds();
        view.cxTreeView1Click();
        cpu.push_back(CpuSeconds() - before);
    }
    std::sort(cpu.begin(), cpu.end());
    int withFingers = 0;
    for (int row = 0; row < view.Model->rowCount(); ++row) withFingers += view.Model->HasTemplate(row, 0);
    window.reset();
    // The same stick again, over the persons' own files.
    if (!Import(folder.filePath("Att2003.db"), stick, true, &present, &importPresent)) return 1;

    std::printf("fingerprint import of %d fingers (%d numbers):\n", numbers * 2, numbers);
    std::printf("  persons absent      %8.3f s  %8.0f files/s  longest pause %5lld ms\n", importAbsent.seconds, absent,
                importAbsent.longestPauseMs);
    std::printf("  persons present     %8.3f s  %8.0f files/s  longest pause %5lld ms\n", importPresent.seconds, present,
                importPresent.longestPauseMs);
    std::printf("then %d persons added by another program:\n", numbers);
    std::printf("  start to the window shown   %8.3f s  longest pause %5lld ms\n", start.seconds, start.longestPauseMs);
    std::printf("  first listing of the company %8.3f s  longest pause %5lld ms  (%d of %d persons with fingers)\n",
                firstList.seconds, firstList.longestPauseMs, withFingers, numbers);
    std::printf("  reload of the company       %8.3f s CPU (median of %d)\n", cpu[cpu.size() / 2], rounds);
    return 0;
}
