#pragma once
// Shared set-up of the database tests: a data module over a file in a fresh folder.
#include "core/UnitDM.h"
#include "TestDatabases.h"
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QString SourceSchemaFile() { return QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql"); }

inline QString ConnStr(const QString& file, const QString& extra = {})
{
    return "Provider=QSQLITE;Data Source=" + file + extra;
}

// Opens (and creates) a database in its own temporary folder, or a new database on
// the test server.
struct TempDatabase {
    QTemporaryDir dir;
    DbEngine engine;
    std::unique_ptr<ServerTestDatabase> server;
    TDM dm;
    QString file;
    QString connStr;   // empty when the engine is not there: whyNot says why
    QString whyNot;
    explicit TempDatabase(const QString& name = "Att2003.db") : TempDatabase(DbEngine::SQLite, name) {}
    explicit TempDatabase(DbEngine e, const QString& name = "Att2003.db") : engine(e)
    {
        file = dir.filePath(name);
        connStr = FreshDatabase(engine, file, &server, &whyNot);
        dm.SchemaFile = SourceSchemaFile();
        dm.BusyTimeoutMs = 50;
    }
    ~TempDatabase() { dm.Close(); }
    bool Open(QString* error = nullptr) { return dm.Open(connStr, error); }
    // Runs one statement on the module's connection; fails the test on an error.
    void Exec(const QString& sql)
    {
        QSqlQuery q(dm.ADOConnection1);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant Scalar(const QString& sql)
    {
        QSqlQuery q(dm.ADOConnection1);
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
};

// Skips the test when its engine is not there.
#define SKIP_WITHOUT_ENGINE(t) \
    if ((t).connStr.isEmpty()) GTEST_SKIP() << "PostgreSQL: " << (t).whyNot.toStdString()

// A second connection to the same file, as the USB tool would have.
struct OtherConnection {
    QString name;
    QSqlDatabase db;
    OtherConnection(const QString& file, const QString& options = {})
    {
        static int n = 0;
        name = QStringLiteral("other%1").arg(++n);
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        db.setConnectOptions(options);
        db.open();
    }
    ~OtherConnection()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};
