#pragma once
// The data module: the database connection and the shared queries.
#include "core/MemTable.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>
#include <array>

// What the database said to an insert. Only a unique-key refusal is a duplicate;
// anything else (locked, read-only, disk full, missing table) is an error that must
// stop the batch, never be taken for "already stored".
enum class InsertResult { Inserted, Duplicate, Error };
bool IsDuplicateKeyError(const QSqlError& error);
InsertResult ClassifyInsert(const QSqlError& error);   // no error = Inserted
// Executes a prepared insert and classifies it; *error gets the database's text on Error.
InsertResult ExecInsert(QSqlQuery& query, QString* error = nullptr);

// The ADO-form connection string, "Key=Value;..." (keys without case, values may be quoted).
struct TConnectionParams {
    QString Provider;     // Qt SQL driver; only QSQLITE is served
    QString DataSource;   // the database file, absolute (relative names are taken under AppPath)
    bool ReadOnly = false;   // "Mode=Read"
};
bool ParseConnectionString(const QString& connStr, TConnectionParams* params, QString* error = nullptr);

class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Opens the connection from an ADO-form string ("Provider=QSQLITE;Data Source=<file>").
    // Returns false with a message in *error when it cannot be opened.
    // A missing file in an existing folder becomes a new database from the schema file.
    bool Open(const QString& connStr, QString* error = nullptr);
    void Close();
    bool IsOpen() const;
    QSqlDatabase Database() const;

    // The schema of a new database; empty = AppPath + "schema.sql".
    QString SchemaFile;
    // False: a missing (or empty) database file is an error instead of a new database.
    bool CreateWhenMissing = true;
    // How long a statement waits for the other program's lock before it fails.
    int BusyTimeoutMs = 5000;
    // Set when the last Open created the database.
    bool CreatedNew = false;
    // What the last UpgradeDatabase could not do (empty when the schema is whole).
    QStringList UpgradeErrors;

    // Transactions of the connection (a batch of records is stored in one).
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    // Puts everything committed so far on disk (WAL checkpoint with a full sync).
    // Called before a terminal is told to delete or un-mark records; false = not
    // sure it is on disk, the caller must leave the terminal's records alone.
    bool MakeDurable(QString* error = nullptr);
    // Whether the database can be used for storing records: a damaged file or one
    // that another process keeps locked would otherwise fail every download later.
    // Empty when it can; else the reason, in the user's language.
    QString CheckDatabase();
    // Ends every open result of the named queries, releasing their read locks.
    void FinishQueries();
    // Prepares the designed SQL of QryUser, QryRecord, QryStatus, QryRecStatus and
    // QryMachine (again after the schema changed).
    void PrepareDesignedQueries();

    // Designed SQL of the named queries.
    static const char* const QryUserSql;
    static const char* const QryRecordSql;
    static const char* const QryStatusSql;
    static const char* const QryRecStatusSql;
    static const char* const QryMachineSql;

    // The connection; the named queries run on it. A user of a scratch query gives it
    // its own statement every time (finish, prepare, bind every value, exec) and never
    // relies on what the previous user left; SQL text is never built from input.
    QSqlDatabase ADOConnection1;
    QSqlQuery Qry;           // shared scratch query
    QSqlQuery QryUser;
    QSqlQuery QryRecord;     // :Rq1 first day, :Rq2 the day after the last day (excluded)
    QSqlQuery Qry2;          // second scratch query of the terminal routines
    QSqlQuery QryStatus;
    QSqlQuery QryRecStatus;
    QSqlQuery QryPower;
    QSqlQuery QryMachine;
    QSqlQuery AdoQry;        // the download schedule
    QSqlQuery AQDownLoadLog; // the operation-log viewer

    // In-memory tables and the data sources that show them.
    TMemTable MemUser{"MemUser"};
    TMemTable MemRecord{"MemRecord"};
    TMemTable MemMessage{"MemMessage"};
    TMemTable MemAttPic{"MemAttPic"};
    TMemTableModel DSRealRecord{&MemRecord};
    TMemTableModel DSMessage{&MemMessage};
    TMemTableModel DSAttPic{&MemAttPic};
    // Grid sources over queries; filled by their windows, emptied when the connection closes.
    QSqlQueryModel DSUser;
    QSqlQueryModel DSRecord;
    QSqlQueryModel DSStatus;

    // Gives the four in-memory tables their fields and indexes; they stay closed.
    void DataModuleCreate();

    // Schema checks used by the upgrade (names compare without case).
    bool HasTable(const QString& name) const;
    bool HasView(const QString& name) const;
    bool HasColumn(const QString& table, const QString& column) const;
    bool HasIndex(const QString& name) const;

private:
    bool CreateNewDatabase(QString* error);
    std::array<QSqlQuery*, 10> NamedQueries();
    void ResetQueries();
    QString connectionName_;
};

extern TDM* DM;

// Brings the schema of an open database up to date; runs at every start.
// Every object of the current layout is checked and what is missing is created,
// so an upgrade stopped halfway completes the next time. Failures land in DM->UpgradeErrors.
void UpgradeDatabase();
// The same on a given data module; returns what could not be done.
QStringList UpgradeDatabase(TDM& dm);
// Creates the operation-log table UserCtrlLog when it is missing (each showing of the main window).
void CreateUserCtrlLog();
bool CreateUserCtrlLog(TDM& dm, QString* error);
