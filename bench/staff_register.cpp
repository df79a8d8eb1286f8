// The staff register's changes of many persons at once, on SQLite (and, with
// --postgresql, on a throw-away PostgreSQL server): a site of persons with their
// records spread evenly over them, each person with a row in every table a deletion
// touches (the other programs' attendance tables and terminal assignments). All
// persons get the rights to 60 terminals (Set rights), are moved to a department, and
// are deleted a group at a time with a pass of the event loop between, as the staff
// tab does; the times and the deletion's ratio against the smallest site are printed.
// Where the first persons show that deleting all of them would take longer than a
// minute, only they are deleted and the time is multiplied up (said so).
// Usage: bench_staff_register [--postgresql] [--sizes persons:records,...]
#include "BenchFigures.h"
#include "core/UnitDM.h"
#include "core/StaffRightsTable.h"
#include "core/SysParam.h"
#include "core/UserinfoTable.h"
#include "platform/EventPump.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Terminals = 5;
constexpr int TerminalsWithRights = 60;
constexpr int Probe = 500;                // persons timed first (a group)
constexpr double LongestMeasured = 60.0;  // seconds: beyond this the rest is multiplied up

QString PersonId(int i) { return QString::number(100000 + i); }

bool Exec(const QString& sql)
{
    QSqlQuery q(DM->Database());
    if (q.exec(sql)) return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(60)), qPrintable(q.lastError().text()));
    return false;
}

// The numbers 0 .. count-1 as a table expression, on both engines.
QString Numbers(qint64 count)
{
    return QStringLiteral("(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %1) SELECT i FROM n) AS s")
        .arg(count - 1);
}

bool OpenDatabase(const QString& connStr)
{
    DM->Close();
    DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open(connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    const QStringList problems = UpgradeDatabase(*DM);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "upgrade: %s\n", qPrintable(problems.join("; ")));
        return false;
    }
    return true;
}

// persons with records spread evenly over them (one a minute, each person in turn).
bool Fill(int persons, int records)
{
    const bool server = DM->IsServer();
    const QString text = server ? QStringLiteral("CAST(%1 AS varchar)") : QStringLiteral("CAST(%1 AS TEXT)");
    const QString time = server ? QStringLiteral("to_char(timestamp '2020-01-01' + i * interval '1 minute', "
                                                 "'YYYY-MM-DD HH24:MI:SS')")
                                : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 1577836800 + i * 60, 'unixepoch')");
    const QString id = text.arg(QStringLiteral("100000 + i % %1").arg(persons));
    bool ok = Exec("Delete from Checkinout") && Exec("Delete from Userinfo") && Exec("Delete from UserPower")
        && Exec("Delete from FingerClient");
    for (const char* table : {"CheckLog", "Usershift", "UserTempshift", "UserLeave"})
        ok = ok && Exec(QStringLiteral("Delete from %1").arg(table))
            && Exec(QStringLiteral("Insert into %1 (Userid) Select %2 from %3").arg(table, id, Numbers(persons)));
    ok = ok && Exec(QStringLiteral("Insert into Userinfo (Userid, Name) Select %1, 'P' from %2").arg(id, Numbers(persons)))
        && Exec(QStringLiteral("Insert into UserPower (Userid, ClientNumber, PowerFlag) Select %1, %2, 0 from %3")
                    .arg(text.arg(QStringLiteral("100000 + i / %1").arg(Terminals)),
                         text.arg(QStringLiteral("1 + i % %1").arg(Terminals)), Numbers(qint64(persons) * Terminals)))
        && Exec(QStringLiteral("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid) Select %1, %2, 'I', '1' "
                               "from %3")
                    .arg(id, time, Numbers(records)));
    if (ok && server) ok = Exec("Vacuum Analyze");
    return ok;
}

struct TFigure {
    double seconds = -1;   // all persons (multiplied up from `measured` when fewer)
    int measured = 0;
};

// Deletes every person as the staff tab does: a pass of the event loop, then a group.
TFigure DeleteAll(int persons)
{
    QElapsedTimer timer;
    timer.start();
    TFigure f;
    TPersonDeletion deletion(*DM);
    for (int first = 0; first < persons; first += int(TPersonDeletion::GroupSize)) {
        if (first >= Probe && timer.nsecsElapsed() / 1e9 * persons / first > LongestMeasured) break;
        ProcessMessages();
        QStringList group;
        for (int i = first; i < std::min(persons, first + int(TPersonDeletion::GroupSize)); ++i) group << PersonId(i);
        QString error;
        if (!deletion.Delete(group, &error)) {
            std::fprintf(stderr, "delete from %s: %s\n", qPrintable(group[0]), qPrintable(error));
            return {};
        }
        f.measured = first + int(group.size());
    }
    f.seconds = timer.nsecsElapsed() / 1e9 * persons / f.measured;
    return f;
}

TFigure RightsForAll(int persons)
{
    QStringList ids, checked;
    for (int i = 0; i < persons; ++i) ids << PersonId(i);
    for (int t = 1; t <= TerminalsWithRights; ++t) checked << QString::number(t);
    if (!Exec(QStringLiteral("Insert into FingerClient (Clientid, ClientName, ClientNumber, Floorid) Select i + 1, 'T', "
                             "CAST(i + 1 AS varchar(10)), 0 from %1")
                  .arg(Numbers(TerminalsWithRights))))
        return {};
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!ReplaceRights(*DM, ids, checked, &error)) {
        std::fprintf(stderr, "rights: %s\n", qPrintable(error));
        return {};
    }
    return {timer.nsecsElapsed() / 1e9, persons};
}

TFigure MoveAll(int persons)
{
    QStringList ids;
    for (int i = 0; i < persons; ++i) ids << PersonId(i);
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!MoveStaff(*DM, ids, 7, &error)) {
        std::fprintf(stderr, "move: %s\n", qPrintable(error));
        return {};
    }
    return {timer.nsecsElapsed() / 1e9, persons};
}

struct TSize {
    int persons, records;
};

bool RunEngine(const char* engine, const QString& connStr, const QList<TSize>& sizes)
{
    std::printf("%s\n", engine);
    double smallest = 0;
    for (const TSize& s : sizes) {
        if (!OpenDatabase(connStr) || !Fill(s.persons, s.records)) return false;
        const TFigure rights = RightsForAll(s.persons);
        const TFigure move = MoveAll(s.persons);
        const TFigure del = DeleteAll(s.persons);
        if (rights.seconds < 0 || move.seconds < 0 || del.seconds < 0) return false;
        if (smallest == 0) smallest = del.seconds;
        std::printf("  %6d persons, %7d records: delete all %8.2f s (%6.3f ms a person, %7.1fx the smallest)%s;"
                    " set rights %.2f s, move all %.2f s\n",
                    s.persons, s.records, del.seconds, del.seconds * 1e3 / s.persons, del.seconds / smallest,
                    del.measured == s.persons
                        ? ""
                        : qPrintable(QStringLiteral(" [%1 persons measured, times %2]")
                                         .arg(del.measured)
                                         .arg(double(s.persons) / del.measured, 0, 'f', 0)),
                    rights.seconds, move.seconds);
        std::fflush(stdout);
    }
    DM->Close();
    return true;
}

// A throw-away PostgreSQL server as the tests have it, stopped at the end.
struct TServer {
    QString state;
    bool started = false;
    ~TServer()
    {
        if (started) QProcess::execute("bash", {QStringLiteral(HORVANE_SOURCE_DIR "/scripts/pg-test-server.sh"), "stop", state});
    }
    QString Start()
    {
        started = true;
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return {};
        const QString port = QString::number(probe.serverPort());
        probe.close();
        QProcess::execute("bash", {QStringLiteral(HORVANE_SOURCE_DIR "/scripts/pg-test-server.sh"), "start", state, port});
        QFile connection(state + "/connection");
        return connection.open(QIODevice::ReadOnly) ? QString::fromUtf8(connection.readAll()).trimmed() : QString();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"postgresql", "Also on a throw-away PostgreSQL server."},
        {"sizes", "persons:records pairs, comma-separated.", "list",
         "1000:1000,20000:1000,1000:1000000,20000:1000000"},
    });
    parser.process(app);
    QList<TSize> sizes;
    for (const QString& pair : parser.value("sizes").split(',', Qt::SkipEmptyParts))
        sizes.append({pair.section(':', 0, 0).toInt(), pair.section(':', 1, 1).toInt()});
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    std::printf("every person of a site given the rights to %d terminals, moved to a department, and deleted a group "
                "at a time (with a row in each attendance table)\n",
                TerminalsWithRights);
    if (!RunEngine("SQLite", "Provider=QSQLITE;Data Source=" + dir.filePath("staff.db"), sizes)) return 1;
    if (parser.isSet("postgresql")) {
        TServer server{dir.filePath("pg-server")};
        const QString connStr = server.Start();
        if (connStr.isEmpty()) {
            std::fprintf(stderr, "no PostgreSQL server\n");
            return 1;
        }
        if (!RunEngine("PostgreSQL", connStr, sizes)) return 1;
    }
    return 0;
}
