// The USB tool's files on a stick of a large site. Attendance import: writes a *.KQ
// file of its own into a stick folder (records of 1000 known staff, every one new),
// imports it into a new SQLite database and prints the time and the process's peak
// memory, at each size given (1,000 and 1,000,000 by default) and the ratio of the
// largest to the smallest. With --unknown no staff number of the file is in the
// database, and the memo's lines are kept as the window keeps them. Then the staff
// files, at 1,000 and 20,000 persons: the import of a *.YG2 file of new persons, and
// the export of all of them (the query that lists them and the writing of bak.yg2).
// Usage: bench_stick_import [records...] [--unknown] [--no-staff]
#include "usbtool/PageSink.h"
#include "usbtool/StaffFiles.h"
#include "usbtool/StickStaff.h"
#include "usbtool/StickFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/UnitDM.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "terminal/formats/BigEndian.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Staff = 1000;

struct TQuietSink : usbtool::TPageSink {
    bool keep = false;
    QStringList lines;
    qint64 count = 0;
    void Log(const QString& line) override
    {
        ++count;
        if (keep) lines << line;
    }
    void SetProgress(int, int) override {}
    void Pump() override { QCoreApplication::processEvents(); }
};

// Written in pieces, so that the file costs the bench no memory of its own.
bool WriteStickFile(const QString& path, int records)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray header(usbtool::StickHeaderSize, '\0');
    WriteBigEndian(reinterpret_cast<quint8*>(header.data()), quint64(records), usbtool::StickHeaderSize);
    f.write(header);
    QByteArray chunk;
    for (int i = 0; i < records; ++i) {
        QByteArray r(14, '\0');
        auto* p = reinterpret_cast<quint8*>(r.data());
        WriteBigEndian(p, quint64(1000 + i % Staff), 5);
        WriteBigEndian(p + 5, quint64(86400 + (i / Staff) * 60 + i % 60), 4);
        p[9] = 1;
        p[10] = quint8(i % 4);
        chunk += r;
        if (chunk.size() >= (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    return f.error() == QFileDevice::NoError;
}

long PeakMegabytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

// A new database with the staff numbers 1000.. of known persons.
bool MakeDatabase(const QString& connStr, int known)
{
    ::TDM maker;
    maker.SchemaFile = QCoreApplication::applicationDirPath() + "/../bin/schema.sql";
    if (!QFile::exists(maker.SchemaFile)) maker.SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!maker.Open(connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    UpgradeDatabase(maker);
    QSqlQuery q(maker.ADOConnection1);
    maker.BeginTrans();
    q.prepare("insert into Userinfo(Userid,Name) values(?,?)");
    for (int i = 0; i < known; ++i) {
        q.addBindValue(QString::number(1000 + i));
        q.addBindValue(QStringLiteral("P%1").arg(i));
        q.exec();
    }
    return maker.CommitTrans();
}

// A folder of its own for each run: its program folder, stick and database.
struct TRunFolder {
    QTemporaryDir dir;
    QString connStr;
    QString stick;
    TRunFolder()
    {
        AppPath = dir.path() + "/";
        stick = AppPath + "stick/12345/";
        QDir().mkpath(stick);
        QDir().mkpath(AppPath + "Template");
        connStr = "Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db";
    }
};

// One attendance import; seconds, or < 0 on a failure.
double ImportRecords(int records, bool unknown)
{
    TRunFolder run;
    const QString file = run.stick + "A.KQ";
    if (!WriteStickFile(file, records)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return -1;
    }
    if (!MakeDatabase(run.connStr, unknown ? 0 : Staff)) return -1;
    usbtool::TDM dm;
    QString error;
    if (!dm.Open(run.connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return -1;
    }
    std::array<TStatusItem, 16> statuses;
    LoadStatusTable(dm.Connection, statuses, &error, TStatusSeed::Numbers);

    TQuietSink sink;
    sink.keep = unknown;
    QElapsedTimer timer;
    timer.start();
    const usbtool::TImportResult r = usbtool::ImportAttendanceFile(dm, statuses, file, 12345, 12345, sink);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!r.StopError.isEmpty()) std::fprintf(stderr, "stopped: %s\n", qPrintable(r.StopError));
    if (unknown) {
        std::printf("  %8d records of unknown staff read in %6.2f s, peak %ld MB, %lld memo lines\n", r.Total, seconds,
                    PeakMegabytes(), sink.count);
        return seconds;
    }
    std::printf("  %8d records imported in %6.2f s, peak %ld MB\n", r.Stored, seconds, PeakMegabytes());
    if (r.Stored != records) {
        std::fprintf(stderr, "stored %d of %d\n", r.Stored, records);
        return -1;
    }
    return seconds;
}

struct TStaffSeconds {
    double import = -1, query = -1, write = -1;
};

// The staff files of persons: a *.YG2 of new persons imported, then all of them exported.
TStaffSeconds StaffFiles(int persons)
{
    TStaffSeconds t;
    TRunFolder run;
    const QString file = run.stick + "A.YG2";
    QByteArray records;
    for (int i = 0; i < persons; ++i) {
        usbtool::TStickStaff staff;
        staff.UserId = quint64(200000 + i);
        staff.Name = QStringLiteral("N%1").arg(i);
        staff.Card = quint64(5000000 + i);
        staff.Password = QString::number(i % 9999);
        QByteArray r(usbtool::StaffRecord28Size, '\0');
        int problems = 0;
        usbtool::EncodeStickStaff(staff, usbtool::StaffRecord28Size, reinterpret_cast<quint8*>(r.data()), &problems);
        records += r;
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(usbtool::StickFileBytes(persons, records)) < 0) return t;
    out.close();
    if (!MakeDatabase(run.connStr, 0)) return t;
    usbtool::TDM dm;
    QString error;
    if (!dm.Open(run.connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return t;
    }
    TQuietSink sink;
    QElapsedTimer timer;
    timer.start();
    const usbtool::TImportResult imported = usbtool::ImportStaffFile(dm, file, 12345, false, sink);
    t.import = timer.nsecsElapsed() / 1e9;
    if (imported.Stored != persons) {
        std::fprintf(stderr, "staff stored %d of %d: %s\n", imported.Stored, persons, qPrintable(imported.StopError));
        t.import = -1;
        return t;
    }
    timer.start();
    qint64 clientNumber = 0;
    if (!usbtool::QueryExportStaff(dm, QString(), &clientNumber, sink, &error)) {
        std::fprintf(stderr, "export query: %s\n", qPrintable(error));
        return t;
    }
    t.query = timer.nsecsElapsed() / 1e9;
    QList<int> rows;
    for (int i = 0; i < dm.MemTab2.RecordCount(); ++i) rows << i;
    timer.start();
    const usbtool::TExportResult exported = usbtool::ExportStaff(dm, rows, run.stick, false, sink);
    t.write = timer.nsecsElapsed() / 1e9;
    if (exported.Staff != persons || !exported.FileError.isEmpty()) {
        std::fprintf(stderr, "exported %d of %d: %s\n", exported.Staff, persons, qPrintable(exported.FileError));
        t.write = -1;
    }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool unknown = args.contains("--unknown");
    QList<int> sizes;
    for (const QString& n : args.filter(QRegularExpression("^\\d+$"))) sizes << n.toInt();
    if (sizes.isEmpty()) sizes = {1000, 1000000};
    std::printf("attendance import%s:\n", unknown ? " (no staff number known)" : "");
    std::vector<double> seconds;
    for (int records : sizes) {
        seconds.push_back(ImportRecords(records, unknown));
        if (seconds.back() < 0) return 1;
    }
    if (sizes.size() > 1)
        std::printf("  %d records take %.0fx the time of %d (%.0fx the records)\n", sizes.last(),
                    seconds.back() / seconds.front(), sizes.first(), double(sizes.last()) / sizes.first());
    if (args.contains("--no-staff")) return 0;
    std::printf("staff files (*.YG2 of new persons imported; all persons exported: the list, then bak.yg2):\n");
    TStaffSeconds first;
    for (int persons : {1000, 20000}) {
        const TStaffSeconds t = StaffFiles(persons);
        if (t.import < 0 || t.query < 0 || t.write < 0) return 1;
        if (first.import < 0) first = t;
        std::printf("  %5d persons: import %6.2f s (%5.1fx), export list %6.2f s (%5.1fx), export files %6.2f s (%5.1fx)\n",
                    persons, t.import, t.import / first.import, t.query, t.query / first.query, t.write,
                    t.write / first.write);
    }
    return 0;
}
