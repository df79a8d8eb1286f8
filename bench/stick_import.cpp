// Attendance import of the USB tool: writes a *.KQ file of its own into a stick
// folder (records of 1000 known staff, every one new), imports it into a new SQLite
// database and prints the time and the process's peak memory. With --unknown no
// staff number of the file is in the database, and the memo's lines are kept as the
// window keeps them.
// Usage: bench_stick_import [records=1000000] [--unknown]
#include "usbtool/PageSink.h"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool unknown = args.contains("--unknown");
    const QStringList numbers = args.filter(QRegularExpression("^\\d+$"));
    const int records = numbers.isEmpty() ? 1000000 : numbers.first().toInt();
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    const QString folder = AppPath + "stick/12345/";
    QDir().mkpath(folder);
    QDir().mkpath(AppPath + "Template");
    const QString file = folder + "A.KQ";
    if (!WriteStickFile(file, records)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }

    const QString connStr = "Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db";
    {
        ::TDM maker;
        maker.SchemaFile = QCoreApplication::applicationDirPath() + "/../bin/schema.sql";
        if (!QFile::exists(maker.SchemaFile)) maker.SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
        QString error;
        if (!maker.Open(connStr, &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
        UpgradeDatabase(maker);
        QSqlQuery q(maker.ADOConnection1);
        maker.BeginTrans();
        q.prepare("insert into Userinfo(Userid,Name) values(?,?)");
        for (int i = 0; i < (unknown ? 0 : Staff); ++i) {
            q.addBindValue(QString::number(1000 + i));
            q.addBindValue(QStringLiteral("P%1").arg(i));
            q.exec();
        }
        maker.CommitTrans();
    }

    usbtool::TDM dm;
    QString error;
    if (!dm.Open(connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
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
        std::printf("%d records of unknown staff read in %.1f s, peak %ld MB, %lld memo lines\n", r.Total, seconds,
                    PeakMegabytes(), sink.count);
        return 0;
    }
    if (r.Stored != records) std::fprintf(stderr, "stored %d of %d\n", r.Stored, records);
    std::printf("%d records imported in %.1f s, peak %ld MB\n", r.Stored, seconds, PeakMegabytes());
    return r.Stored == records ? 0 : 1;
}
