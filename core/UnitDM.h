#pragma once
// The data module: the database connection and the shared queries.
#include "core/MemTable.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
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

struct sqlite3;
// The connection's SQLite handle, or null on another driver: the paths that move many
// rows (the record insert, the record cursor) run their statements on it directly.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// The ADO-form connection string, "Key=Value;..." (keys without case, values may be quoted):
//   Provider=QSQLITE;Data Source=<file>             the embedded database (the default)
//   Provider=QPSQL;Data Source=host[:port]/database;User ID=...;Password=...
//                                                   a PostgreSQL server that several PCs share
// (Host, Port and Database may also be given as keys of their own).
struct TConnectionParams {
    QString Provider;     // Qt SQL driver: QSQLITE or QPSQL
    QString DataSource;   // QSQLITE: the database file, absolute (relative names are taken under AppPath)
    bool ReadOnly = false;   // "Mode=Read"
    // QPSQL only.
    QString Host;
    int Port = 0;         // 0 = the server's default
    QString Database;
    QString UserName;     // "User ID"
    QString Password;     // empty = from the password file (ServerPasswordFilePath)
    bool IsServer() const { return Provider == QLatin1String("QPSQL"); }
};
bool ParseConnectionString(const QString& connStr, TConnectionParams* params, QString* error = nullptr);
// The connection string without its password: what the settings file keeps.
QString ConnectionStringWithoutPassword(const QString& connStr);

// A server's password is never written to the settings file: it goes to a password
// file of the PostgreSQL client library beside it ("host:port:database:user:password"
// lines, readable by its owner only), which the connection reads when its string has
// no password.
QString ServerPasswordFilePath();   // AppPath + "RODedir.pgpass"
// Writes the password of a server connection string to the password file, replacing
// the line of the same host, port, database and user. No server password = nothing to do.
bool StoreServerPassword(const QString& connStr, QString* error = nullptr);

// The one schema description is written for SQLite; on a server it runs translated:
// autonumber keys, the local-time default, blobs, unbounded texts (SQLite takes any
// length, so the server must too) and date-time texts compared byte by byte.
QString SchemaSqlFor(const QString& driverName, const QString& sql);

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
    // True on a database server (PostgreSQL), false on an SQLite file.
    bool IsServer() const;
    QSqlDatabase Database() const;
    // A statement of the schema in the form for this connection's engine.
    QString SchemaSql(const QString& sql) const;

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
    // A transaction that will write. On SQLite it takes the write lock at once, so a
    // database that another program is writing is waited for within the busy time-out;
    // a transaction that has read and then wants to write would be refused at once.
    bool BeginWriteTrans(QString* error = nullptr);
    bool CommitTrans();
    bool RollbackTrans();
    // Puts everything committed so far on disk (WAL checkpoint with a full sync; a
    // server has every commit on disk when the commit returns).
    // Called before a terminal is told to delete or un-mark records; false = not
    // sure it is on disk, the caller must leave the terminal's records alone.
    bool MakeDurable(QString* error = nullptr);
    // Whether the database can be used for storing records: a damaged file or one
    // that another process keeps locked would otherwise fail every download later.
    // Empty when it can; else the reason, in the user's language. wholeFile: every page
    // is read (PRAGMA quick_check), which takes long on a large file; otherwise only
    // the lock is tried.
    QString CheckDatabase(bool wholeFile = true);
    // Ends every open result of the named queries, releasing their read locks.
    void FinishQueries();
    // Reads QryRecStatus (the terminals' serials and record states) or QryMachine
    // (the staff rights per terminal) afresh after their tables changed; false on a
    // database error, the query then holds no rows.
    bool ReopenRecStatus();
    bool ReopenMachine();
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
    // The columns of a table or view, in their order (empty when there is none).
    QSqlRecord Columns(const QString& table) const;
    // On a server: the case-blind collation "nocase" that the schema names (SQLite has
    // it built in). False with the server's message when it cannot be made.
    bool CreateCaseBlindCollation(QString* error = nullptr);

private:
    bool CreateNewDatabase(QString* error);
    bool OpenFile(const TConnectionParams& p, QString* error);
    bool OpenServer(const TConnectionParams& p, QString* error);
    bool HasCatalogRow(const char* sql, const QStringList& names) const;
    std::array<QSqlQuery*, 10> NamedQueries();
    void ResetQueries();
    QString connectionName_;
};

extern TDM* DM;

// Brings the schema of an open database up to date; runs at every start.
// Every object of the current layout is checked and what is missing is created,
// so an upgrade stopped halfway completes the next time. Failures land in DM->UpgradeErrors.
void UpgradeDatabase(bool checkWholeFile = true);
// The same on a given data module; returns what could not be done. checkWholeFile as
// for CheckDatabase: start-up reads the whole file only after a run that did not end
// cleanly.
QStringList UpgradeDatabase(TDM& dm, bool checkWholeFile = true);
// Creates the operation-log table UserCtrlLog when it is missing (each showing of the main window).
void CreateUserCtrlLog();
bool CreateUserCtrlLog(TDM& dm, QString* error);
