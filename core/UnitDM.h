#pragma once
// The data module: the database connection, its transactions and the in-memory tables.
#include "core/MemTable.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What the database said to an insert. Only a unique-key refusal is a duplicate;
// anything else (locked, read-only, disk full, missing table) is an error that must
// stop the batch, never be taken for "already stored".
enum class InsertResult { Inserted, Duplicate, Error };
bool IsDuplicateKeyError(const QSqlError& error);
InsertResult ClassifyInsert(const QSqlError& error);   // no error = Inserted
// Executes a prepared insert and classifies it; *error gets the database's text on Error.
InsertResult ExecInsert(QSqlQuery& query, QString* error = nullptr);

// Why a database step failed, as the user is told it. The failures a user can act on
// get the program's own words: the busy time-out passed on a database that another
// program keeps locked, the connection to the server was lost (the next command opens
// it again), the disk is full. Any other failure is the database's own message (the
// driver's step, such as "Unable to fetch row", is left out: it names no reason).
// Never empty. A step that SQLite refuses as a write to a read-only database is
// NotWritable (a file or folder that this user cannot write, never damage); ReadOnlyVolume
// is never a step's failure: only an open tells it (OpenFailure). A file that SQLite finds
// damaged (cut short, overwritten) is Damaged, in the program's words too. ServerDown is
// never a step's failure either: a database server that does not answer an open (stopped,
// starting, out of reach), where nothing in the settings need be wrong.
enum class TDbFailure { Locked, ConnectionLost, DiskFull, NotWritable, ReadOnlyVolume, Damaged, ServerDown, Other };
TDbFailure ClassifyDbError(const QSqlError& error);
QString DbErrorText(const QSqlError& error);
// The same for a failure on the connection db, naming what the user can act on where it
// is an SQLite file: the database file on a full disk or damaged, the file or folder that
// this user cannot write where SQLite would write it.
QString DbErrorText(const QSqlDatabase& db, const QSqlError& error);
// The running program's texts for the failures above: Horvane's language files by
// default; EB8222_U installs the lookup of its own files. Keys: DBLocked,
// DBConnectionLost, DBDiskFull (with the system's reason for %s), DBNotWritable, DBDamaged,
// DBNoReason, and the notices of NotConnectedNotice (LinkDBError, LinkDBDiskFull,
// LinkDBLocked, LinkDBNotWritable, LinkDBReadOnlyVolume, LinkDBDamaged, LinkDBServerDown).
using TDbTextLookup = QString (*)(const char* key, const QString& def);
void SetDbTextLookup(TDbTextLookup lookup);
// The running program's text of key (def where its files have none), with values put in
// for its %s.
QString DbText(const char* key, const QString& def, const QStringList& values = {});
// The database cannot be reached (LinkDBError of the running program).
QString NotConnectedText();
// The notice of a database that did not open, in both programs, with the advice that fits
// why (OpenFailure): setting the database again cures a wrong one, not a full disk
// (LinkDBDiskFull), a file or folder that this user may not write (LinkDBNotWritable:
// write access), one on a volume mounted read-only, where no access right helps
// (LinkDBReadOnlyVolume: another place, or the volume mounted writable), a damaged file
// (LinkDBDamaged: a backup in its place), another program's lock (LinkDBLocked, whose
// reason says what to do), or a server that does not answer (LinkDBServerDown: again once
// it is back); LinkDBError for every other reason (a refused login, an unknown database: the
// settings). The reason follows on the next line when one is given.
QString NotConnectedNotice(TDbFailure failure, const QString& reason = {});
// A database file or folder that cannot be written, by the system's reason for it
// (errno): ReadOnlyVolume for a read-only file system, NotWritable for any other.
TDbFailure NotWritableFailure(int systemErrno);
// Who tells the user, once, that a database file was found damaged (DBDamaged: the file
// named, and that nothing is written into it until it is replaced): each program's window
// installs its box. It is called from the event loop, never inside the step that found
// the damage. Empty: nobody is told.
using TDbDamageNotice = std::function<void(const QString& text)>;
void SetDbDamageNotice(TDbDamageNotice notice);

// A statement that another program's lock on an SQLite file keeps waiting serves the
// window meanwhile: it is tried again every few milliseconds, with the window's events
// between the tries, within the same busy time-out (on the program's clock). Only while
// a command holds the window (CommandRuns), so that no timer pass or other command
// starts under it, and only where a try may simply be repeated (outside a transaction);
// a false CommandRuns meanwhile (the stop button) ends the wait as the lock's refusal.
// Any other wait (no command, a statement of an event served meanwhile) is SQLite's own,
// as long, without the window. Waiting(true) as such a wait begins and (false) as it
// ends: the window says meanwhile that it waits for another program. Each program's
// window installs them; none installed: no statement serves the window.
struct TLockWaitHooks {
    std::function<bool()> CommandRuns;
    std::function<void(bool waiting)> Waiting;
};
// Installs hooks and returns the ones they replace (a dialog's work puts its own in for
// its time).
TLockWaitHooks SetLockWaitHooks(TLockWaitHooks hooks);

// A lookup's answer: found (Value), not found (no Value), or failed (Error, the reason
// in the user's words, never empty). A failed lookup is never taken for "not found":
// the command that asked ends with the reason.
template <class T>
struct TLookup {
    std::optional<T> Value;
    QString Error;
    bool Failed() const { return !Error.isEmpty(); }
    bool Found() const { return Value.has_value(); }
};

// What a statement run by RunSql gave: every row it returned, read whole.
struct TSqlResult {
    bool Ok = false;
    QSqlError Failure;          // the database's refusal when not Ok
    QString FailureText;        // the refusal as the user is told it (DbErrorText on the connection)
    QList<QSqlRecord> Rows;
    int RowsAffected = 0;       // of a change (an insert's new key: "returning" it, as a row)
    QString Error() const { return FailureText.isEmpty() ? DbErrorText(Failure) : FailureText; }
    // The first column of the first row (a count, a single value); invalid when there is no row.
    QVariant Value() const { return Rows.isEmpty() ? QVariant() : Rows.first().value(0); }
};
// Runs one statement with its bound values (in order, "?" or named placeholders) and
// finishes it before returning: rows are read whole, so no read transaction outlives
// the call. A connection that kept a result open would stay on an old snapshot of the
// database and, once another program had written, could no longer write at all.
TSqlResult RunSql(QSqlDatabase db, const QString& sql, const QVariantList& values = {});
// count copies of mark ("?", "(?,?,?)"), separated by commas: the bound values of a
// statement that names many rows at once.
QString SqlMarks(const char* mark, qsizetype count);
// How many persons one statement names ("Userid in (...)"): well below the bound values
// either engine takes, and enough that 20,000 persons are a few dozen statements.
constexpr qsizetype PersonsPerStatement = 500;
// The same for a select of many rows, handed one at a time to eachRow instead of kept;
// finished before returning. Fails (false, *error) as RunSql does.
bool ForEachRow(QSqlDatabase db, const QString& sql, const QVariantList& values,
                const std::function<void(const QSqlQuery&)>& eachRow, QString* error);
// The same for an insert, told apart as ClassifyInsert does (*error on Error).
InsertResult RunInsert(QSqlDatabase db, const QString& sql, const QVariantList& values, QString* error = nullptr);

struct sqlite3;
struct sqlite3_stmt;
class TWalCheckpointer;
class TCheckpointHold;
// The connection's SQLite handle, or null on another driver: the paths that move many
// rows (the record insert, the record cursor) run their statements on it directly.
sqlite3* SqliteHandle(const QSqlDatabase& db);
// The last failure on such a handle, told as DbErrorText tells a failure on its connection.
QString SqliteErrorText(sqlite3* db);

// A statement that a long write runs many times inside its own transaction (an insert of
// hundreds of rows at once): prepared once, each run binding its values afresh, in order.
// On SQLite it runs on the handle with its plain "?" marks: Qt names every mark before
// SQLite sees it, and SQLite then takes longer to prepare a statement of hundreds of
// named marks than to run it. Never outside a transaction: a refusal for another
// program's lock is not waited for here.
class TRepeatedStatement {
public:
    TRepeatedStatement(QSqlDatabase db, QString sql);
    ~TRepeatedStatement();
    TRepeatedStatement(const TRepeatedStatement&) = delete;
    TRepeatedStatement& operator=(const TRepeatedStatement&) = delete;
    // False with the database's message.
    bool Run(const QVariantList& values, QString* error);

private:
    QSqlDatabase db_;
    QString sql_;
    sqlite3* handle_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::optional<QSqlQuery> query_;
};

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
    // Called as each command of either program starts. On a server whose connection
    // was lost (the server restarted, the network dropped), opens it again, once; a
    // command that was running when it dropped has failed already. A database that did
    // not open (at start, or when it was set) is opened again the same way, so that a
    // command finds it once its reason has gone (write access given back, a lock
    // released, room made on the disk); so is a file sealed as damaged, so that a backup
    // put in its place is taken. True when the database can be used; else false
    // with the notice in *error: why it cannot be opened, with the advice that fits
    // (NotConnectedNotice). A connection closed on purpose stays closed.
    bool ReconnectIfLost(QString* error = nullptr);
    // Why the connection's last step failed (DbErrorText of its lastError).
    QString LastErrorText() const;
    // True on a database server (PostgreSQL), false on an SQLite file.
    bool IsServer() const;
    // Another program that waits for an SQLite file's write lock tries again at most every
    // 100 ms (SQLite's busy handler): write transactions that follow each other at once
    // leave it moments no try falls in, and it would wait out its whole busy time-out
    // behind a long work whose every transaction is short. So between two of them the
    // window is served as long as the one before held the lock, at most this long: a
    // pause longer than the longest sleep, with room for a busy PC to wake the other
    // program (10-20 ms), lets it in after the transaction it met; one as long as a
    // shorter transaction, at one try in two or more.
    static constexpr int OtherWritersTurnMs = 130;
    // That pause after a write transaction that held the lock heldMs; it ends early once
    // goOn turns false or waits are given up. A server locks rows, not the database: none.
    void GiveOtherWritersTheirTurn(std::int64_t heldMs, const std::function<bool()>& goOn = {}) const;
    // True while a database that Open refused stays unopened: an SQLite file, or a server
    // that did not answer or refused the settings (a statement meanwhile is told why,
    // never as a lost connection).
    bool OpenRefused() const;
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
    // Why the last Open failed, where the database itself refused: its file is on a full
    // disk (DiskFull), another program keeps it locked past the busy time-out (Locked),
    // SQLite finds it damaged (Damaged), or the file, its folder or a file beside it cannot
    // be written by this user (NotWritable) or by anyone, its volume being mounted
    // read-only (ReadOnlyVolume); the reason then names which. What counts is what SQLite
    // writes to store in this database as it stands: a file beside it only where its
    // journal mode keeps one, the folder only where SQLite must make or remove one there.
    // ServerDown when a database server did not answer at all (its reason names it).
    // Other for every other reason (a wrong string, a missing file, a refused login).
    TDbFailure OpenFailure = TDbFailure::Other;
    // What the last UpgradeDatabase could not do (empty when the schema is whole).
    QStringList UpgradeErrors;
    // Every page of an SQLite file is read as it opens (PRAGMA quick_check), so that a
    // damaged file is found before anything is written into it (EB8222_U's start). A file
    // found damaged before in this run is read so whatever this says.
    bool CheckWholeFileAtOpen = false;

    // Once a step finds the SQLite file damaged (SQLite's "malformed" or "not a
    // database", or the whole-file check), the connection writes nothing more into it:
    // no transaction begins or commits, nothing is made durable for a terminal to settle
    // on, and SQLite refuses every change (query_only), whichever path runs it. Every
    // connection of this run on the file is sealed alike, and the program is told once
    // (SetDbDamageNotice). The seal lasts until the file is replaced: an open of it reads
    // every page again and takes it as whole only then. The damaged file's write-ahead log
    // never reaches a backup put in its place: the last close of the run copies nothing
    // into the file, and sets the log and its index aside under names SQLite never reads
    // (<file>-wal.damaged, <file>-shm.damaged); an open that finds the file damaged does
    // the same, and says where. The log is known by what it holds (its header), so that a
    // backup's own log copied over it stays with the backup. While another program holds
    // that log, or when it cannot be renamed (told, naming it and why), no file in the
    // damaged one's place is opened, by either program: a mark beside it
    // (<file>-wal.damaged-mark) names the log to the other program and to later runs.
    // Meanwhile the sealed connection stays open, so that the other program's close cannot
    // write the log into a backup copied over the damaged file; where this program let go
    // first, the file in that place is opened only after it was put there again.
    bool Damaged() const { return damaged_; }
    void SealDamaged();

    // Transactions of the connection (a batch of records is stored in one).
    // On SQLite every transaction takes the write lock at once, so a database that
    // another program is writing is waited for within the busy time-out; a transaction
    // that had read and then wanted to write would be refused at once. *error gets the
    // database's message when it fails (as with CommitTrans). A commit that went into a
    // file its path no longer names fails, saying that what was saved did not reach the
    // file (StillWritesItsFile, DatabaseOnly); so does every statement that commits on its
    // own through RunSql, ForEachRow, RunInsert or ExecInsert.
    bool BeginTrans(QString* error = nullptr);
    bool CommitTrans(QString* error = nullptr);
    bool RollbackTrans();
    // Puts everything committed so far on disk (WAL checkpoint with a full sync; a
    // server has every commit on disk when the commit returns).
    // Called before a terminal is told to delete or un-mark records; false = not
    // sure it is on disk, the caller must leave the terminal's records alone.
    // An SQLite file removed or replaced meanwhile fails it too (StillWritesItsFile).
    bool MakeDurable(QString* error = nullptr);
    // Whether the path of the SQLite file still names the file this connection writes
    // into. One removed, renamed or replaced (a copy put in its place) while the program
    // runs goes on taking the connection's writes where no one will find them: a step
    // that changes a terminal's records or persons on the word of what was stored asks
    // this first, and leaves the terminal alone when it is false (*why names the file,
    // and that the terminal keeps its records and persons); a step that writes only to
    // the database is told so by its commits (DatabaseOnly: *why says that what was saved
    // did not reach the file). Either way the advice is to start the program again. Told
    // by the file system (the inode of the file SQLite has open, the device it was opened
    // on), never by opening the file. Always true on a server. Once it is false, the log
    // is emptied into the moved file as this run lets go of it (EmptyLogIntoItsFile).
    enum class TStep { ChangesTerminal, DatabaseOnly };
    bool StillWritesItsFile(QString* why = nullptr, TStep step = TStep::ChangesTerminal) const;
    // SQLite: sets how many WAL pages trigger an automatic checkpoint and returns the
    // setting it replaced (-1 on a server, or when it could not be read). The checkpoint
    // runs beside the window (TWalCheckpointer) wherever SQLite could open the file for it.
    int SetAutoCheckpoint(int pages);
    // Waits until the checkpoints asked for so far have ended (tests, benchmarks).
    void WaitForCheckpoints();
    // Holds the checkpoints beside the window off while it lives, once the one under way
    // has ended (a step that checkpoints the file itself takes one).
    [[nodiscard]] std::unique_ptr<TCheckpointHold> HoldCheckpoints();
    // Whether the database can be used for storing records: a damaged file or one
    // that another process keeps locked would otherwise fail every download later.
    // Empty when it can; else the reason, in the user's language. wholeFile: every page
    // is read (PRAGMA quick_check), which takes long on a large file; otherwise only
    // the lock is tried.
    QString CheckDatabase(bool wholeFile = true);

    // The connection. Its statements live in the core/ table modules and run through
    // RunSql (or a query that is finished within the call); the data module keeps no
    // query of its own, so nothing holds a read transaction between calls.
    QSqlDatabase ADOConnection1;

    // In-memory tables and the data source of the real-time grid.
    TMemTable MemUser{"MemUser"};
    TMemTable MemRecord{"MemRecord"};
    TMemTable MemMessage{"MemMessage"};
    TMemTable MemAttPic{"MemAttPic"};
    TMemTableModel DSRealRecord{&MemRecord};

    // Gives the four in-memory tables their fields and indexes; they stay closed.
    void DataModuleCreate();

    // Schema checks used by the upgrade (names compare without case): found, not
    // found, or failed when the catalogue cannot be read (never taken for "missing").
    TLookup<bool> HasTable(const QString& name) const;
    TLookup<bool> HasView(const QString& name) const;
    TLookup<bool> HasColumn(const QString& table, const QString& column) const;
    TLookup<bool> HasIndex(const QString& name) const;
    TLookup<bool> HasTrigger(const QString& name) const;
    // Whether the column is declared of the type (as the catalogue names it).
    TLookup<bool> HasColumnType(const QString& table, const QString& column, const QString& type) const;
    // The columns of a table or view, in their order (empty when there is none).
    QSqlRecord Columns(const QString& table) const;
    // On a server: the case-blind collation "nocase" that the schema names (SQLite has
    // it built in). False with the server's message when it cannot be made.
    bool CreateCaseBlindCollation(QString* error = nullptr);

private:
    bool CreateNewDatabase(QString* error);
    bool OpenFile(const TConnectionParams& p, QString* error);
    bool OpenServer(const TConnectionParams& p, QString* error);
    TLookup<bool> CatalogRow(const char* sql, const QStringList& names) const;
    QString ClosedText() const;
    void NoteOpenFailure(const QSqlError& error);
    // DbErrorText of a step's failure on this connection.
    QString StepErrorText(const QSqlError& error) const;
    QString connectionName_;
    // What ReconnectIfLost opens again: the string of an open server connection, or of
    // the last Open that failed; empty once closed on purpose.
    QString reopenConnStr_;
    // Why that Open failed (empty while the connection is open or was lost unopened).
    QString openError_;
    // The string of the open connection.
    QString openedConnStr_;
    bool damaged_ = false;
    // Copies the log into the file after the commits that filled it past
    // checkpointPages_; none on a server, a file opened for reading, or a sealed one.
    std::unique_ptr<TWalCheckpointer> checkpointer_;
    int checkpointPages_ = 1000;   // SQLite's own default
    void StartCheckpointer();
    // The device of the SQLite file as it was opened.
    quint64 openedDevice_ = 0;
    // The refusal of a sealed connection, naming its file.
    QString DamagedText() const;
};

extern TDM* DM;

// Brings the schema of an open database up to date; runs at every start.
// Every object of the current layout is checked and what is missing is created,
// so an upgrade stopped halfway completes the next time. Failures land in DM->UpgradeErrors.
void UpgradeDatabase(bool checkWholeFile = true);
// The same on a given data module; returns what could not be done. checkWholeFile as
// for CheckDatabase: start-up reads the whole file only after a run that did not end
// cleanly.
// Whether the table is in the connection's catalogue (as TDM::HasTable, for code that
// holds only a connection).
TLookup<bool> HasTableOn(QSqlDatabase db, const QString& name);
QStringList UpgradeDatabase(TDM& dm, bool checkWholeFile = true);
// Creates the operation-log table UserCtrlLog when it is missing (each showing of the main window).
void CreateUserCtrlLog();
bool CreateUserCtrlLog(TDM& dm, QString* error);
