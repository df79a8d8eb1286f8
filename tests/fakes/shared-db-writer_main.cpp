// Another program on the database, in a process of its own: the tests of the shared
// database start it while Horvane or EB8222_U has the file open.
//   shared-db-writer <database file | QPSQL connection string> [--hold-ms N] <statement>...
// runs the statements in one transaction and exits 0 when they were committed;
// --hold-ms keeps the write lock that long before committing, as a program writing a
// long batch does. Without statements it stays open and runs each line of its input
// as a statement of its own, answering "ok" or the error on a line, and closes its
// connection at the end of the input.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace {

// A database server named by the program's own connection string form
// (Provider=QPSQL;Host=...;Port=...;Database=...;User ID=...;Password=...).
void UseServer(QSqlDatabase& db, const QString& connStr)
{
    for (const QString& part : connStr.split(u';', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0).trimmed(), value = part.section(u'=', 1);
        if (key == "Host") db.setHostName(value);
        else if (key == "Port") db.setPort(value.toInt());
        else if (key == "Database") db.setDatabaseName(value);
        else if (key == "User ID") db.setUserName(value);
        else if (key == "Password") db.setPassword(value);
    }
}

bool RunBatch(QSqlQuery& q, const QStringList& statements, int holdMs)
{
    auto run = [&](const QString& sql) {
        if (q.exec(sql)) return true;
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    };
    bool ok = run(q.driver()->dbmsType() == QSqlDriver::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    for (const QString& sql : statements) ok = ok && run(sql);
    if (ok && holdMs > 0) {
        std::printf("holding\n");   // the test goes on once the lock is taken
        std::fflush(stdout);
        QThread::msleep(holdMs);
    }
    return ok && run("COMMIT");
}

void RunLines(QSqlQuery& q)
{
    QTextStream in(stdin), out(stdout);
    for (QString sql; in.readLineInto(&sql);) {
        out << (q.exec(sql) ? QStringLiteral("ok") : q.lastError().text()) << Qt::endl;
        q.finish();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: shared-db-writer <database file> [--hold-ms N] [<statement>...]\n");
        return 2;
    }
    const QString file = args.takeFirst();
    int holdMs = 0;
    if (args.size() >= 2 && args.first() == "--hold-ms") {
        args.takeFirst();
        holdMs = args.takeFirst().toInt();
    }
    bool ok = false;
    {
        const bool server = file.startsWith("Provider=QPSQL");
        QSqlDatabase db = QSqlDatabase::addDatabase(server ? "QPSQL" : "QSQLITE", "writer");
        if (server) {
            UseServer(db, file);
        } else {
            db.setDatabaseName(file);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        }
        if (db.open()) {
            QSqlQuery q(db);
            if (args.isEmpty()) {
                RunLines(q);
                ok = true;
            } else {
                ok = RunBatch(q, args, holdMs);
            }
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("writer");
    return ok ? 0 : 1;
}
