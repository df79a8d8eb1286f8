#pragma once
// The two engines the database tests run on: an SQLite file in a fresh folder, and a
// database of its own on the throw-away PostgreSQL server that CTest starts before the
// tests (scripts/pg-test-server.sh); HORVANE_TEST_PG may name another server instead
// ("Provider=QPSQL;Data Source=host:port/database;User ID=...;Password=..." of a user
// that may create databases). Without a server the PostgreSQL cases skip, saying why.
#include "core/UnitDM.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

enum class DbEngine { SQLite, PostgreSQL };

// Puts an SQLite file in a journal mode. SQLite changes it only on the file's one
// connection, and an open data module has two (its log is copied on a connection of
// its own): this runs once the module is closed.
inline bool SetJournalMode(const QString& file, const char* mode)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal-mode"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        ok = db.open() && q.exec(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(mode))) && q.next()
            && q.value(0).toString().compare(QLatin1String(mode), Qt::CaseInsensitive) == 0;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("journal-mode"));
    return ok;
}

inline void PrintTo(DbEngine engine, std::ostream* os) { *os << (engine == DbEngine::SQLite ? "SQLite" : "PostgreSQL"); }
inline std::string EngineName(const ::testing::TestParamInfo<DbEngine>& info)
{
    return info.param == DbEngine::SQLite ? "SQLite" : "PostgreSQL";
}
#define HORVANE_BOTH_ENGINES(Suite) \
    INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::Values(DbEngine::SQLite, DbEngine::PostgreSQL), EngineName)

// The test server's connection string; empty with the reason in *whyNot when there is none.
inline QString TestServerConnStr(QString* whyNot)
{
    const QString fromEnvironment = qEnvironmentVariable("HORVANE_TEST_PG");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QFile connection(QStringLiteral(HORVANE_PG_STATE "/connection"));
    if (connection.open(QIODevice::ReadOnly)) return QString::fromUtf8(connection.readAll()).trimmed();
    QFile skipped(QStringLiteral(HORVANE_PG_STATE "/skipped"));
    *whyNot = skipped.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(skipped.readAll()).trimmed()
        : QStringLiteral("no test server was started (run the tests through ctest, or set HORVANE_TEST_PG)");
    return {};
}

// The log file of the throw-away server that CTest started; empty for another server.
inline QString TestServerLogFile()
{
    if (!qEnvironmentVariable("HORVANE_TEST_PG").isEmpty()) return {};
    QFile dataDir(QStringLiteral(HORVANE_PG_STATE "/data-dir"));
    if (!dataDir.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(dataDir.readAll()).trimmed() + "/server.log";
}

// The string of a server that is stopped: a database on a loopback port where nothing
// listens (bound, read, and let go).
inline QString StoppedServerConnStr()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return QStringLiteral("Provider=QPSQL;Data Source=127.0.0.1:%1/att;User ID=hr;Password=x").arg(ntohs(addr.sin_port));
}

// A new, empty database on the test server, dropped again at the end.
class ServerTestDatabase {
public:
    ServerTestDatabase()
    {
        const QString base = TestServerConnStr(&whyNot);
        if (base.isEmpty()) return;
        if (!ParseConnectionString(base, &server_, &whyNot)) return;
        static int serial = 0;
        name_ = QStringLiteral("horvane_test_%1_%2").arg(::getpid()).arg(++serial);
        if (!Admin("DROP DATABASE IF EXISTS " + name_) || !Admin("CREATE DATABASE " + name_)) return;
        ConnStr = QStringLiteral("Provider=QPSQL;Host=%1;Port=%2;Database=%3;User ID=%4;Password=%5")
                      .arg(server_.Host).arg(server_.Port).arg(name_, server_.UserName, server_.Password);
    }
    ~ServerTestDatabase()
    {
        if (!ConnStr.isEmpty()) Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
    ServerTestDatabase(const ServerTestDatabase&) = delete;
    ServerTestDatabase& operator=(const ServerTestDatabase&) = delete;

    QString ConnStr;   // empty when there is no server: whyNot says why
    QString whyNot;

    // Ends every connection to this database, as a restart of the server does (the
    // server itself stays up for the other tests that share it).
    bool DropConnections()
    {
        return Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname='" + name_
                     + "' AND pid<>pg_backend_pid()");
    }

private:
    // A statement on the server's own database (a database cannot drop itself).
    bool Admin(const QString& sql)
    {
        const QString connection = "admin-" + name_;
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
            db.setHostName(server_.Host);
            if (server_.Port) db.setPort(server_.Port);
            db.setDatabaseName(server_.Database);
            db.setUserName(server_.UserName);
            db.setPassword(server_.Password);
            db.setConnectOptions("options='-c client_min_messages=warning'");
            QSqlQuery q(db);
            ok = db.open() && q.exec(sql);
            if (!ok) whyNot = "test server: " + (db.isOpen() ? q.lastError().text() : db.lastError().text());
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    }

    TConnectionParams server_;
    QString name_;
};

// The connection string of a fresh database on the engine: an SQLite file at sqliteFile,
// or a new database on the test server (held by *server). Empty, with the reason in
// *whyNot, when the engine is not there.
inline QString FreshDatabase(DbEngine engine, const QString& sqliteFile, std::unique_ptr<ServerTestDatabase>* server,
                             QString* whyNot)
{
    if (engine == DbEngine::SQLite) return "Provider=QSQLITE;Data Source=" + sqliteFile;
    *server = std::make_unique<ServerTestDatabase>();
    *whyNot = (*server)->whyNot;
    return (*server)->ConnStr;
}

// Cuts an SQLite database file short, as a copy broken off or a failing disk leaves it:
// a table made last has its root page in the half that goes, so SQLite finds the file
// damaged as soon as it reads the schema. No connection may be open on it.
inline bool CutDatabaseShort(const QString& file)
{
    const QString name = QStringLiteral("cut-short");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery q(db);
        const bool grown = db.open() && q.exec("create table Filler(x blob)") &&
                           q.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<200) "
                                  "insert into Filler select zeroblob(4000) from n") &&
                           q.exec("create table Late(x)");
        q = QSqlQuery();
        db.close();
        if (!grown) return false;
    }
    QSqlDatabase::removeDatabase(name);
    QFile f(file);
    return f.resize(f.size() / 2);
}
