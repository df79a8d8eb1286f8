#pragma once
// What an SQLite connection does while a test looks: how many statements ran, and which
// of them stepped through a whole table (a WHERE that no index serves). A cost that
// grows with a table's size shows here at any size, without timing anything.
#include "core/UnitDM.h"
#include <QStringList>
#include <sqlite3.h>

class TStatementTrace {
public:
    explicit TStatementTrace(const QSqlDatabase& db) : handle_(SqliteHandle(db))
    {
        if (handle_) sqlite3_trace_v2(handle_, SQLITE_TRACE_PROFILE, &TStatementTrace::Profile, this);
    }
    ~TStatementTrace()
    {
        if (handle_) sqlite3_trace_v2(handle_, 0, nullptr, nullptr);
    }
    TStatementTrace(const TStatementTrace&) = delete;
    TStatementTrace& operator=(const TStatementTrace&) = delete;

    bool Active() const { return handle_ != nullptr; }
    int Statements = 0;        // runs of statements (a transaction's begin and commit too)
    QStringList Scanning;      // the statements that read a whole table, once per run
    // The statements that read a whole table other than the schema catalogue.
    QStringList ScanningData() const
    {
        QStringList out;
        for (const QString& sql : Scanning)
            if (!sql.contains(QLatin1String("sqlite_master"), Qt::CaseInsensitive)) out << sql;
        return out;
    }

private:
    static int Profile(unsigned, void* self, void* statement, void*)
    {
        auto* trace = static_cast<TStatementTrace*>(self);
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        ++trace->Statements;
        // Counted since the statement last ran: a prepared statement is run many times.
        if (sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1) > 0)
            trace->Scanning << QString::fromUtf8(sqlite3_sql(stmt));
        return 0;
    }
    sqlite3* handle_;
};
