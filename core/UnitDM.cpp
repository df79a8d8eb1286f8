#include "core/UnitDM.h"
#include "core/DatabaseFile.h"
#include "core/WalCheckpointer.h"
#include "platform/SystemReason.h"
#include "core/SysParam.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include "platform/FileNames.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QThread>
#include <sqlite3.h>
#include <utility>
#include <libpq-fe.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <vector>

static TDM theDM;
TDM* DM = &theDM;

static QString SqliteFailureText(sqlite3* db, const QSqlError& error);
static sqlite3* SqliteHandleOf(const QSqlDriver* driver);
static TDM* ModuleOf(sqlite3* db);
static TDM* ModuleReporting(int sqliteCode);
static QString FileMovedNotSavedText(const QString& file);
static bool MovedAway(const QSqlError& error);
static QSqlError CommitLanded(const QSqlDriver* driver);
static const TDM* ModuleMovedAway();


// ---- insert results -------------------------------------------------------------

bool IsDuplicateKeyError(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError) return false;
    const QString code = error.nativeErrorCode();
    // SQLite extended codes: UNIQUE 2067, PRIMARYKEY 1555, ROWID 2579; PostgreSQL 23505.
    if (code == "2067" || code == "1555" || code == "2579" || code == "23505") return true;
    // A driver that gives only the primary code 19 (any constraint): tell by the text.
    if (code == "19") {
        const QString text = error.databaseText();
        return text.contains("UNIQUE constraint failed", Qt::CaseInsensitive)
            || text.contains("PRIMARY KEY must be unique", Qt::CaseInsensitive)
            || text.contains("is not unique", Qt::CaseInsensitive);
    }
    return false;
}

InsertResult ClassifyInsert(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError) return InsertResult::Inserted;
    return IsDuplicateKeyError(error) ? InsertResult::Duplicate : InsertResult::Error;
}

InsertResult ExecInsert(QSqlQuery& query, QString* error)
{
    // PostgreSQL ends a transaction at its first error, so a duplicate would take the
    // rows before it along: each insert there has a savepoint of its own to go back to.
    // (Outside a transaction the savepoint is refused, and there is nothing to keep.)
    const QSqlDriver* driver = query.driver();
    std::optional<QSqlQuery> mark;
    if (driver && driver->dbmsType() == QSqlDriver::PostgreSQL) {
        mark.emplace(driver->createResult());
        if (!mark->exec(QStringLiteral("SAVEPOINT horvane_insert"))) mark.reset();
    }
    if (query.exec()) {
        if (mark) mark->exec(QStringLiteral("RELEASE SAVEPOINT horvane_insert"));
        const QSqlError elsewhere = CommitLanded(driver);
        if (elsewhere.type() == QSqlError::NoError) return InsertResult::Inserted;
        if (error) *error = SqliteFailureText(SqliteHandleOf(driver), elsewhere);
        return InsertResult::Error;
    }
    const QSqlError failure = query.lastError();
    if (mark) {
        mark->exec(QStringLiteral("ROLLBACK TO SAVEPOINT horvane_insert"));
        mark->exec(QStringLiteral("RELEASE SAVEPOINT horvane_insert"));
    }
    const InsertResult r = ClassifyInsert(failure);
    if (r == InsertResult::Error && error) *error = SqliteFailureText(SqliteHandleOf(driver), failure);
    return r;
}

// ---- failure reasons ---------------------------------------------------------------

namespace {
QString HorvaneDbText(const char* key, const QString& def)
{
    return ReadLangString(QStringLiteral("Resource"), QString::fromLatin1(key), def);
}
TDbTextLookup& DbTextLookup()
{
    static TDbTextLookup lookup = HorvaneDbText;
    return lookup;
}
}

void SetDbTextLookup(TDbTextLookup lookup) { DbTextLookup() = lookup ? lookup : HorvaneDbText; }

QString DbText(const char* key, const QString& def, const QStringList& values)
{
    const QString text = DbTextLookup()(key, def);
    return values.isEmpty() ? text : FormatLangText(text, values);
}

static QString LockedText()
{
    return DbTextLookup()("DBLocked",
                          QStringLiteral("数据库被其他程序锁定，记录无法保存。请关闭占用数据库的程序后再试。"));
}

// Why a database cannot be used, in the running program's words, naming the file or database.
static QString NamedDbText(const char* key, const char* def, const QString& name, const QString& reason = {})
{
    return DbText(key, QString::fromUtf8(def), {name, reason});
}

QString NotConnectedText()
{
    return DbTextLookup()("LinkDBError", QStringLiteral("数据库连接失败，请重新配置数据库！"));
}

QString NotConnectedNotice(TDbFailure failure, const QString& reason)
{
    const TDbTextLookup text = DbTextLookup();
    QString notice;
    switch (failure) {
    case TDbFailure::DiskFull:
        notice = text("LinkDBDiskFull", QStringLiteral("数据库连接失败，请在磁盘上腾出空间后再试！"));
        break;
    case TDbFailure::Locked: notice = text("LinkDBLocked", QStringLiteral("数据库连接失败！")); break;
    case TDbFailure::NotWritable:
        notice = text("LinkDBNotWritable", QStringLiteral("数据库连接失败，请让运行本软件的用户获得写入权限后再试！"));
        break;
    case TDbFailure::Damaged:
        notice = text("LinkDBDamaged", QStringLiteral("数据库连接失败，请用备份替换损坏的数据库文件，或重新配置数据库！"));
        break;
    case TDbFailure::ReadOnlyVolume:
        notice = text("LinkDBReadOnlyVolume",
                      QStringLiteral("数据库连接失败：数据库所在的卷以只读方式挂载。请把数据库移到可写的位置并重新配置，"
                                     "或把该卷重新挂载为可写后再试！"));
        break;
    case TDbFailure::ServerDown:
        notice = text("LinkDBServerDown", QStringLiteral("数据库服务器没有应答，请在它恢复运行后再试！"));
        break;
    case TDbFailure::ConnectionLost:
    case TDbFailure::Other: notice = NotConnectedText(); break;
    }
    return reason.isEmpty() ? notice : notice + QLatin1Char('\n') + reason;
}

TDbFailure NotWritableFailure(int systemErrno)
{
    // No right given to anyone lets a read-only mount be written.
    return systemErrno == EROFS ? TDbFailure::ReadOnlyVolume : TDbFailure::NotWritable;
}

TDbFailure ClassifyDbError(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // SQLite gives its (extended) result code in decimal, PostgreSQL a five-character SQLSTATE.
    const bool sqlState = code.size() == 5;
    bool numeric = false;
    const int sqliteCode = sqlState ? -1 : code.toInt(&numeric) & 0xff;   // the primary code of an extended one
    if (numeric) {
        if (sqliteCode == 5 || sqliteCode == 6) return TDbFailure::Locked;   // SQLITE_BUSY, SQLITE_LOCKED
        if (sqliteCode == 13) return TDbFailure::DiskFull;                   // SQLITE_FULL
        if (sqliteCode == 8) return TDbFailure::NotWritable;                 // SQLITE_READONLY
        if (sqliteCode == 11 || sqliteCode == 26) return TDbFailure::Damaged;   // SQLITE_CORRUPT, SQLITE_NOTADB
        return TDbFailure::Other;
    }
    // lock_timeout, disk full, connection gone or ended by the server (administrator, crash, shutdown).
    if (code == QLatin1String("55P03")) return TDbFailure::Locked;
    if (code == QLatin1String("53100")) return TDbFailure::DiskFull;
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))
        || error.type() == QSqlError::ConnectionError)
        return TDbFailure::ConnectionLost;
    // A connection lost on the client's side has no SQLSTATE, only the client library's words.
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    for (const char* lost : {"server closed the connection", "no connection to the server", "terminating connection",
                             "could not receive data from server", "could not send data to server",
                             "connection to server", "SSL SYSCALL error"})
        if (text.contains(QLatin1String(lost), Qt::CaseInsensitive)) return TDbFailure::ConnectionLost;
    return TDbFailure::Other;
}

static QString ConnectionLostText()
{
    return DbTextLookup()("DBConnectionLost", QStringLiteral("与数据库服务器的连接已断开，下一个命令将重新连接。"));
}

QString DbErrorText(const QSqlError& error)
{
    const TDbTextLookup text = DbTextLookup();
    const QString own = error.databaseText().simplified();
    switch (ClassifyDbError(error)) {
    case TDbFailure::Locked: return LockedText();
    case TDbFailure::ConnectionLost:
        // A statement while the database is not open (a start that refused it: a file, or
        // a server that is down or refused the settings) lost no connection: the data
        // module says why it is not open, in the words of its database.
        if (DM && DM->OpenRefused()) return DM->LastErrorText();
        return ConnectionLostText();
    case TDbFailure::DiskFull:
        // SQLite says only "database or disk is full"; the server names the file and the system's reason.
        return FormatLangText(text("DBDiskFull", QStringLiteral("磁盘已满，数据无法写入（%s）")),
                              {error.nativeErrorCode() == QLatin1String("53100") && !own.isEmpty()
                                   ? own
                                   : SystemReason(ENOSPC)});
    case TDbFailure::NotWritable:
        if (const TDM* moved = MovedAway(error) ? ModuleMovedAway() : nullptr)
            return FileMovedNotSavedText(moved->ADOConnection1.databaseName());
        // A connection sealed because its file is damaged refuses every change as read-only.
        if (const TDM* sealed = ModuleReporting(SQLITE_READONLY); sealed && sealed->Damaged())
            return DamagedNoticeText(sealed->ADOConnection1.databaseName());
        // SQLite's "attempt to write a readonly database": a matter of access rights, never of damage.
        return text("DBNotWritable", QStringLiteral("数据库无法写入：运行本软件的用户不能写入数据库文件或其旁边的文件。"));
    case TDbFailure::Damaged:
        // SQLite's "database disk image is malformed" or "file is not a database". The
        // connection that met it (its last result says so) writes nothing more.
        for (int code : {SQLITE_CORRUPT, SQLITE_NOTADB})
            if (TDM* found = ModuleReporting(code)) found->SealDamaged();
        return text("DBDamagedUnnamed", QStringLiteral("数据库文件已损坏。"));
    case TDbFailure::ReadOnlyVolume:
    case TDbFailure::ServerDown:
    case TDbFailure::Other: break;
    }
    if (!own.isEmpty()) return own;
    const QString driver = error.driverText().simplified();
    return driver.isEmpty() ? text("DBNoReason", QStringLiteral("数据库没有给出失败的原因")) : driver;
}

// ---- failures on an SQLite file: what it cannot write, a full disk, damage -----------

// SQLite says SQLITE_FULL when a write runs out of room, but only "disk I/O error" when
// its shared-memory file cannot grow (the first read of a WAL database on a full disk):
// the system's reason for that error tells the full disk.
static QSqlError WithSqliteFullDisk(sqlite3* db, const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    if (!db || !numeric || (code & 0xff) != SQLITE_IOERR || sqlite3_system_errno(db) != ENOSPC) return error;
    return QSqlError(error.driverText(), error.databaseText(), error.type(), QString::number(SQLITE_FULL));
}

// The journal mode of the database, as SQLite keeps it ("wal", "delete", ...); empty when
// it cannot say.
static QString JournalMode(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    QString mode;
    if (db && sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toLower();
    sqlite3_finalize(stmt);
    return mode;
}

// The files SQLite writes beside a database in its journal mode: its write-ahead log and
// index in WAL mode, its rollback journal in the other modes that keep one. Where the
// mode is not known (SQLite could not read the file), every one of them.
static QStringList SideFiles(const QString& file, const QString& journalMode)
{
    if (journalMode == QLatin1String("wal")) return {file + "-wal", file + "-shm"};
    if (journalMode == QLatin1String("memory") || journalMode == QLatin1String("off")) return {};
    if (journalMode.isEmpty()) return {file + "-wal", file + "-shm", file + "-journal"};
    return {file + "-journal"};
}

// Whether SQLite must make or remove a file in the database's folder to write to it: a
// journal in mode "delete" is made and removed by every transaction; in the other modes
// a side file that is not there yet is made. Where the mode is not known, the folder counts.
static bool WritesInFolder(const QString& file, const QString& journalMode)
{
    if (journalMode.isEmpty() || journalMode == QLatin1String("delete")) return true;
    for (const QString& side : SideFiles(file, journalMode))
        if (!QFileInfo::exists(side)) return true;
    return false;
}

// A database file, or the folder of one, that cannot be written, with the system's reason.
static QString FileNotWritableText(const QString& file, int systemErrno)
{
    return NamedDbText("DBFileNotWritable", "无法写入数据库文件：%s（%s）", QDir::toNativeSeparators(file),
                       SystemReason(systemErrno));
}
static QString FolderNotWritableText(const QString& file, int systemErrno)
{
    return NamedDbText("DBFolderNotWritable", "无法写入数据库所在的文件夹：%s（%s）",
                       QDir::toNativeSeparators(QFileInfo(file).absolutePath()), SystemReason(systemErrno));
}

// Whether this user cannot write path (false for one that is not there); *systemErrno gets why.
// Only the file system is asked: nothing but SQLite opens the database or its side files
// (closing any descriptor of them would drop SQLite's locks).
static bool Unwritable(const QString& path, int* systemErrno)
{
    if (!QFileInfo::exists(path) || ::access(QFile::encodeName(path).constData(), W_OK) == 0) return false;
    *systemErrno = errno;
    return true;
}

// Why this user cannot write the database as SQLite writes it in its journal mode (empty:
// not known), naming the folder, the file or the file beside it with the system's reason
// (its errno in *systemErrno); empty when SQLite can write all it needs. The folder comes
// first: on a volume mounted read-only it is the reason to name. SQLite itself says only
// "unable to open database file" or "attempt to write a readonly database".
static QString NotWritableReason(const QString& file, const QString& journalMode, int* systemErrno)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (WritesInFolder(file, journalMode) && ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        *systemErrno = errno;
        return FolderNotWritableText(file, *systemErrno);
    }
    if (Unwritable(file, systemErrno)) return FileNotWritableText(file, *systemErrno);
    for (const QString& side : SideFiles(file, journalMode))
        if (Unwritable(side, systemErrno))
            return NamedDbText("DBSideFileNotWritable", "无法写入数据库旁边的文件：%s（%s）",
                               QDir::toNativeSeparators(side), SystemReason(*systemErrno));
    return {};
}

// DbErrorText of a failure on an SQLite handle (null: another engine), naming the file.
static QString SqliteFailureText(sqlite3* db, const QSqlError& error)
{
    const QSqlError failure = WithSqliteFullDisk(db, error);
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!name || !*name) return DbErrorText(failure);
    const QString file = QString::fromUtf8(name);
    if (MovedAway(failure)) return FileMovedNotSavedText(file);
    switch (ClassifyDbError(failure)) {
    case TDbFailure::DiskFull:
        return NamedDbText("DBDiskFullFile", "磁盘已满，无法写入数据库文件：%s（%s）", QDir::toNativeSeparators(file),
                           SystemReason(ENOSPC));
    case TDbFailure::NotWritable: {
        // A connection sealed because its file is damaged refuses every change as read-only.
        if (const TDM* sealed = ModuleOf(db); sealed && sealed->Damaged()) return DamagedNoticeText(file);
        int reason = 0;
        if (QString why = NotWritableReason(file, JournalMode(db), &reason); !why.isEmpty()) return why;
        break;
    }
    case TDbFailure::Damaged:
        if (TDM* found = ModuleOf(db)) found->SealDamaged();
        return DamagedFileText(file);
    default: break;
    }
    return DbErrorText(failure);
}

static sqlite3* SqliteHandleOf(const QSqlDriver* driver)
{
    if (!driver || driver->dbmsType() != QSqlDriver::SQLite) return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE") ? SqliteHandleOf(db.driver()) : nullptr;
}

QString DbErrorText(const QSqlDatabase& db, const QSqlError& error)
{
    return SqliteFailureText(SqliteHandle(db), error);
}

QString SqliteErrorText(sqlite3* db)
{
    return SqliteFailureText(db, QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                                           QString::number(sqlite3_extended_errcode(db))));
}

TRepeatedStatement::TRepeatedStatement(QSqlDatabase db, QString sql)
    : db_(std::move(db)), sql_(std::move(sql)), handle_(SqliteHandle(db_))
{
}

TRepeatedStatement::~TRepeatedStatement() { sqlite3_finalize(statement_); }

bool TRepeatedStatement::Run(const QVariantList& values, QString* error)
{
    if (!handle_) {
        if (!query_) {
            query_.emplace(db_);
            if (!query_->prepare(sql_)) {
                if (error) *error = DbErrorText(db_, query_->lastError());
                query_.reset();
                return false;
            }
        }
        for (int i = 0; i < values.size(); ++i) query_->bindValue(i, values[i]);
        if (query_->exec()) return true;
        if (error) *error = DbErrorText(db_, query_->lastError());
        return false;
    }
    auto fail = [&] {
        if (error) *error = SqliteErrorText(handle_);
        return false;
    };
    if (!statement_) {
        const QByteArray text = sql_.toUtf8();
        if (sqlite3_prepare_v2(handle_, text.constData(), int(text.size()), &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(std::exchange(statement_, nullptr));
            return fail();
        }
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(statement_, i + 1);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(statement_, i + 1, v.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(statement_, i + 1, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob(statement_, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = v.toString();
                rc = sqlite3_bind_text16(statement_, i + 1, text.utf16(), int(text.size() * sizeof(char16_t)),
                                         SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) return fail();
    }
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        sqlite3_reset(statement_);
        return true;
    }
    // The message is read before the reset, which would replace it.
    const bool failed = fail();
    sqlite3_reset(statement_);
    return failed;
}

// ---- waiting for another program's lock ------------------------------------------

namespace {
TLockWaitHooks& LockWaitHooks()
{
    static TLockWaitHooks hooks;
    return hooks;
}
// Set while a wait serves the window: the statements of the events served meanwhile
// wait as SQLite waits.
bool servingWindowInLockWait = false;
// How often a refused statement is tried again: the window is served in between.
constexpr int LockWaitTryMs = 10;

bool RefusedForLock(const QSqlError& error)
{
    return error.type() != QSqlError::NoError && (error.nativeErrorCode().toInt() & 0xff) == SQLITE_BUSY;
}

// Runs attempt (one statement that has done nothing when it is refused for a lock) and,
// while another program's lock refuses it and a command holds the window, tries it again
// between passes of the window's events, within the module's busy time-out.
QSqlError TryServingWindow(const QSqlDatabase& db, const std::function<QSqlError()>& attempt)
{
    // SQLite's own wait for the statements of the events served by a wait, off the
    // window's thread, and inside a transaction, where a refused statement may not
    // simply be tried again.
    const TLockWaitHooks& installed = LockWaitHooks();
    if (servingWindowInLockWait || !installed.CommandRuns) return attempt();
    sqlite3* handle = SqliteHandle(db);
    TDM* dm = handle && sqlite3_get_autocommit(handle) ? ModuleOf(handle) : nullptr;
    if (!dm || !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()
        || !installed.CommandRuns())
        return attempt();
    // Refused at once instead of waiting in SQLite.
    sqlite3_busy_timeout(handle, 0);
    QSqlError failure = attempt();
    if (RefusedForLock(failure)) {
        const TLockWaitHooks hooks = installed;   // a dialog served meanwhile may change them
        servingWindowInLockWait = true;
        if (hooks.Waiting) hooks.Waiting(true);
        TEventWait between;
        const std::int64_t until = currentClock().tickMs() + dm->BusyTimeoutMs;
        for (std::int64_t left = dm->BusyTimeoutMs; RefusedForLock(failure) && left > 0;
             left = until - currentClock().tickMs()) {
            sqlite3_busy_timeout(handle, dm->BusyTimeoutMs);
            if (!between.Wait(int(std::min<std::int64_t>(left, LockWaitTryMs))) || !hooks.CommandRuns()) break;
            sqlite3_busy_timeout(handle, 0);
            failure = attempt();
        }
        if (hooks.Waiting) hooks.Waiting(false);
        servingWindowInLockWait = false;
    }
    sqlite3_busy_timeout(handle, dm->BusyTimeoutMs);
    return failure;
}
}

TLockWaitHooks SetLockWaitHooks(TLockWaitHooks hooks) { return std::exchange(LockWaitHooks(), std::move(hooks)); }

// ---- statements that finish -------------------------------------------------------

namespace {
// A query prepared with its values bound in order.
bool Prepare(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    if (!q.prepare(sql)) return false;
    for (const QVariant& v : values) q.addBindValue(v);
    return true;
}

// Runs the statement, hands each row to eachRow, and finishes it. The error is the database's.
QSqlError Run(QSqlDatabase db, const QString& sql, const QVariantList& values,
              const std::function<void(const QSqlQuery&)>& eachRow, TSqlResult* change = nullptr)
{
    std::optional<QSqlQuery> tried;
    const QSqlError refused = TryServingWindow(db, [&] {
        // A fresh query each try: Qt does not run one again after SQLite refused it.
        tried.emplace(db);
        tried->setForwardOnly(true);
        return Prepare(*tried, sql, values) && tried->exec() ? QSqlError() : tried->lastError();
    });
    if (refused.type() != QSqlError::NoError) return refused;
    QSqlQuery& q = *tried;
    // (Never lastInsertId: on PostgreSQL it runs "select lastval()", which fails after an
    // insert into a table without a sequence and so ends the caller's transaction, and
    // after one that used another sequence gives that one's value. An insert that needs
    // its new key says "returning".)
    if (change && !q.isSelect()) change->RowsAffected = q.numRowsAffected();
    while (q.isSelect() && q.next()) eachRow(q);
    const QSqlError error = q.lastError();
    q.finish();
    if (error.type() == QSqlError::NoError && !q.isSelect()) return CommitLanded(q.driver());
    return error;
}
}

QString SqlMarks(const char* mark, qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count; ++i) {
        if (i) out += QLatin1Char(',');
        out += QLatin1String(mark);
    }
    return out;
}

TSqlResult RunSql(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    TSqlResult r;
    r.Failure = Run(db, sql, values, [&](const QSqlQuery& q) { r.Rows << q.record(); }, &r);
    r.Ok = r.Failure.type() == QSqlError::NoError;
    if (!r.Ok) {
        r.Rows.clear();
        r.FailureText = DbErrorText(db, r.Failure);
    }
    return r;
}

bool ForEachRow(QSqlDatabase db, const QString& sql, const QVariantList& values,
                const std::function<void(const QSqlQuery&)>& eachRow, QString* error)
{
    const QSqlError failure = Run(db, sql, values, eachRow);
    if (failure.type() == QSqlError::NoError) return true;
    if (error) *error = DbErrorText(db, failure);
    return false;
}

InsertResult RunInsert(QSqlDatabase db, const QString& sql, const QVariantList& values, QString* error)
{
    InsertResult result = InsertResult::Error;
    TryServingWindow(db, [&] {
        QSqlQuery q(db);
        if (!Prepare(q, sql, values)) {
            if (error) *error = DbErrorText(q.lastError());
            return q.lastError();
        }
        result = ExecInsert(q, error);
        return q.lastError();
    });
    return result;
}

// ---- connection string ----------------------------------------------------------

namespace {
QString Unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// Splits "a=1;b="x;y";c=3" at the semicolons outside quotes.
QStringList SplitPairs(const QString& s)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

bool IsAccessFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(32);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

QSet<TDM*>& OpenModules()
{
    // Never destroyed: the global DM closes in its destructor at exit, which may
    // come after a destroyed set's turn.
    static auto* open = new QSet<TDM*>;
    return *open;
}

// Connections must be gone before Qt unloads its drivers at exit.
void CloseOpenModules()
{
    const auto modules = OpenModules();
    for (TDM* dm : modules) dm->Close();
}
}

static TDM* ModuleOf(sqlite3* db)
{
    if (!db) return nullptr;
    for (TDM* dm : OpenModules())
        if (SqliteHandle(dm->ADOConnection1) == db) return dm;
    return nullptr;
}

// The open module whose SQLite connection's last step ended with sqliteCode (primary):
// where a failure that came without its connection happened.
static TDM* ModuleReporting(int sqliteCode)
{
    for (TDM* dm : OpenModules())
        if (sqlite3* db = SqliteHandle(dm->ADOConnection1); db && (sqlite3_errcode(db) & 0xff) == sqliteCode) return dm;
    return nullptr;
}
// Every commit is checked where it landed: SQLite commits into the file it has open, and
// one moved away, removed or replaced meanwhile (a copy put in its place) takes the
// commit where no one will find it. Told as SQLite tells a write it refuses for that reason.
static QSqlError MovedAwayError()
{
    return QSqlError(QString(), QStringLiteral("database file moved"), QSqlError::StatementError,
                     QString::number(SQLITE_READONLY_DBMOVED));
}

static bool MovedAway(const QSqlError& error)
{
    return error.nativeErrorCode() == QString::number(SQLITE_READONLY_DBMOVED);
}

static QString FileMovedNotSavedText(const QString& file)
{
    return NamedDbText("DBFileMovedNotSaved",
                       "数据库文件 %s 在本软件运行时被移走或替换，本软件保存的数据写不进它。请重新启动本软件后再试。",
                       QDir::toNativeSeparators(file));
}

static const TDM* ModuleMovedAway()
{
    for (const TDM* dm : OpenModules())
        if (!dm->StillWritesItsFile()) return dm;
    return nullptr;
}

static QSqlError CommitLanded(const QSqlDriver* driver)
{
    sqlite3* handle = SqliteHandleOf(driver);
    // Within a transaction nothing is committed yet: its commit is checked (CommitTrans).
    if (!handle || !sqlite3_get_autocommit(handle)) return {};
    const TDM* dm = ModuleOf(handle);
    return !dm || dm->StillWritesItsFile() ? QSqlError() : MovedAwayError();
}

// "host[:port]/database" of a server's Data Source; "[v6 address]:port" keeps its brackets off.
static bool ParseServerSource(const QString& source, TConnectionParams* p)
{
    const int slash = source.indexOf('/');
    if (slash >= 0) p->Database = source.mid(slash + 1).trimmed();
    QString host = (slash >= 0 ? source.left(slash) : source).trimmed();
    QString port;
    if (host.startsWith('[')) {
        const int close = host.indexOf(']');
        if (close < 0) return false;
        if (host.mid(close + 1).startsWith(':')) port = host.mid(close + 2);
        host = host.mid(1, close - 1);
    } else if (host.count(':') == 1) {
        port = host.section(':', 1);
        host = host.section(':', 0, 0);
    }
    p->Host = host;
    if (!port.isEmpty()) {
        bool ok = false;
        p->Port = port.toInt(&ok);
        if (!ok || p->Port < 1 || p->Port > 65535) return false;
    }
    return true;
}

bool ParseConnectionString(const QString& connStr, TConnectionParams* params, QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    TConnectionParams p;
    const QString text = connStr.trimmed();
    if (text.isEmpty()) return fail(DbTextLookup()("DBConnEmpty", QStringLiteral("数据库连接字符串是空的。")));
    QString host, port, database;
    if (!text.contains('=')) {
        p.Provider = "QSQLITE";   // a plain file name
        p.DataSource = text;
    } else {
        for (const QString& pair : SplitPairs(text)) {
            const int eq = pair.indexOf('=');
            if (eq < 0) continue;
            const QString key = pair.left(eq).trimmed().toLower().remove(' ');
            const QString value = Unquote(pair.mid(eq + 1));
            if (key == "provider") p.Provider = value;
            else if (key == "datasource") p.DataSource = value;
            else if (key == "mode") p.ReadOnly = value.trimmed().compare("Read", Qt::CaseInsensitive) == 0;
            else if (key == "host" || key == "server") host = value;
            else if (key == "port") port = value;
            else if (key == "database" || key == "initialcatalog") database = value;
            else if (key == "userid" || key == "user" || key == "uid") p.UserName = value;
            else if (key == "password" || key == "pwd") p.Password = value;
        }
        if (p.Provider.isEmpty()) p.Provider = "QSQLITE";
    }
    if (p.Provider.compare("QPSQL", Qt::CaseInsensitive) == 0) {
        p.Provider = "QPSQL";
        if (!ParseServerSource(p.DataSource, &p))
            return fail(NamedDbText("DBConnBadServer", "数据源“%s”不是“主机[:端口]/数据库”的形式。", p.DataSource));
        if (!host.isEmpty()) p.Host = host;
        if (!database.isEmpty()) p.Database = database;
        if (!port.isEmpty()) {
            bool ok = false;
            p.Port = port.toInt(&ok);
            if (!ok || p.Port < 1 || p.Port > 65535)
                return fail(NamedDbText("DBConnBadPort", "端口“%s”不是端口号（1 至 65535）。", port));
        }
        if (p.Database.isEmpty())
            return fail(DbTextLookup()("DBConnNoDatabase", QStringLiteral("数据库连接字符串没有指明服务器上的数据库。")));
        p.DataSource.clear();
        if (params) *params = p;
        return true;
    }
    if (p.Provider.compare("QSQLITE", Qt::CaseInsensitive) != 0) {
        if (p.Provider.contains("Jet", Qt::CaseInsensitive) || p.Provider.contains("ACE", Qt::CaseInsensitive))
            return fail(NamedDbText("DBConnAccess",
                                    "本程序不能打开 Access 数据库（提供程序 %s），请使用 Provider=QSQLITE;Data Source=<文件>。",
                                    p.Provider));
        return fail(NamedDbText("DBConnUnknownProvider",
                                "未知的数据库提供程序“%s”，请使用 Provider=QSQLITE 或 Provider=QPSQL。", p.Provider));
    }
    p.Provider = "QSQLITE";
    if (p.DataSource.isEmpty())
        return fail(DbTextLookup()("DBConnNoDataSource", QStringLiteral("数据库连接字符串没有指明数据源（Data Source）。")));
    QString path = QDir::fromNativeSeparators(p.DataSource);
    if (QDir::isRelativePath(path)) path = QDir(AppPath.isEmpty() ? QDir::currentPath() : AppPath).filePath(path);
    p.DataSource = QDir::cleanPath(path);
    if (params) *params = p;
    return true;
}

QString ConnectionStringWithoutPassword(const QString& connStr)
{
    if (!connStr.contains('=')) return connStr;
    QStringList kept;
    for (const QString& pair : SplitPairs(connStr)) {
        const QString key = pair.section('=', 0, 0).trimmed().toLower().remove(' ');
        if (key != "password" && key != "pwd" && !pair.trimmed().isEmpty()) kept << pair.trimmed();
    }
    return kept.join(';');
}

// ---- the server's password file -------------------------------------------------

QString ServerPasswordFilePath() { return AppPath + QStringLiteral("RODedir.pgpass"); }

// A field of a password-file line: the client library reads "\:" and "\\" as the characters.
static QString PassFileField(const QString& value)
{
    return QString(value).replace('\\', "\\\\").replace(':', "\\:");
}

static QString PassFileKey(const TConnectionParams& p)
{
    return QStringList{PassFileField(p.Host.isEmpty() ? QStringLiteral("localhost") : p.Host),
                       p.Port ? QString::number(p.Port) : QStringLiteral("*"), PassFileField(p.Database),
                       PassFileField(p.UserName)}.join(':') + ':';
}

bool StoreServerPassword(const QString& connStr, QString* error)
{
    TConnectionParams p;
    if (!ParseConnectionString(connStr, &p) || !p.IsServer() || p.Password.isEmpty()) return true;
    const QString path = ServerPasswordFilePath();
    const QString key = PassFileKey(p);
    QStringList lines;
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts))
                if (!line.startsWith(key)) lines << line;
    }
    lines << key + PassFileField(p.Password);
    // Saved whole as every other file, and private before a byte is in it: the client
    // library ignores a password file that others can read.
    TAtomicFile out(path);
    bool saved = out.Open();
    if (saved) {
        MakeFilePrivate(out.TemporaryName());
        saved = out.Write((lines.join('\n') + '\n').toUtf8()) && out.Commit();
    }
    if (!saved && error) *error = WithSystemReason(QDir::toNativeSeparators(path), out.Error());
    return saved;
}

// ---- schema statements for the engine ----------------------------------------------

QString SchemaSqlFor(const QString& driverName, const QString& sql)
{
    if (driverName != QLatin1String("QPSQL")) return sql;
    static const QRegularExpression definition(QStringLiteral(R"(^\s*(CREATE\s+TABLE|ALTER\s+TABLE)\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!definition.match(sql).hasMatch()) return sql;
    struct Rule { QRegularExpression from; QString to; };
    static const Rule rules[] = {
        {QRegularExpression(QStringLiteral(R"(\binteger\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")},
        {QRegularExpression(QStringLiteral(R"(datetime\(\s*'now'\s*,\s*'localtime'\s*\))"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')")},
        {QRegularExpression(QStringLiteral(R"(\bblob\b)"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("bytea")},
        {QRegularExpression(QStringLiteral(R"(\bvarchar\s*\(\s*\d+\s*\))"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("varchar")},
        // Date-times are text that must sort as time, whatever the server's language.
        {QRegularExpression(QStringLiteral(R"(\btext\b)"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("text COLLATE \"C\"")},
    };
    QString out = sql;
    for (const Rule& r : rules) out.replace(r.from, r.to);
    return out;
}

// ---- the data module ------------------------------------------------------------

// A table of the connection's own schema on a server (Qt's table list names those of
// every schema).
static const char* const ServerTableSql = "select 1 from information_schema.tables where table_schema=current_schema() "
                                          "and table_type='BASE TABLE' and lower(table_name)=?";

TDM::TDM()
{
    static int instances = 0;
    connectionName_ = instances++ == 0 ? QStringLiteral("ADOConnection1")
                                       : QStringLiteral("ADOConnection1#%1").arg(instances);
    DataModuleCreate();
}

TDM::~TDM() { Close(); }

void TDM::DataModuleCreate()
{
    using F = TMemFieldType;
    MemUser.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Ucode", F::Text, 20}, {"Uname", F::Text, 64},
                            {"Upwd", F::Text, 10}, {"UCardNo", F::Text, 10}, {"UAuth", F::Integer, 0},
                            {"Udept", F::Integer, 0}, {"Ugroup", F::Integer, 0}, {"Uattmode", F::Integer, 0},
                            {"UFP1", F::Integer, 0}, {"UFP2", F::Integer, 0}},
                           {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    MemRecord.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Ucode", F::Text, 20}, {"Uname", F::Text, 64},
                              {"Udept", F::Text, 50}, {"Uduty", F::Text, 50}, {"Udate", F::Text, 19},
                              {"UStatusChar", F::Text, 2}, {"UStatusText", F::Text, 50},
                              {"UAttFlag", F::Integer, 0}, {"UAttFlagName", F::Text, 50},
                              {"UWorktype", F::Integer, 0}, {"Sensorid", F::Text, 10},
                              {"SensorNumber", F::Text, 20}, {"SensorName", F::Text, 50}},
                             {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    MemMessage.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Udept", F::Text, 50}, {"Ucode", F::Text, 20},
                               {"Uname", F::Text, 64}, {"Message_id", F::Integer, 0},
                               {"Message_Flag", F::Text, 20}, {"Message_SDate", F::Text, 10},
                               {"Message_EDate", F::Text, 10}, {"Message_Text", F::Text, 48}},
                              {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Message_id"}}});
    MemAttPic.SetDefinitions({{"Lsh", F::AutoInc, 0}, {"Udept", F::Text, 50}, {"Ucode", F::Text, 20},
                              {"Uname", F::Text, 64}, {"Utime", F::Text, 19}, {"USecond", F::Text, 10}},
                             {{"PKey", {"Lsh"}}});
}

bool TDM::Open(const QString& connStr, QString* error)
{
    Close();
    CreatedNew = false;
    OpenFailure = TDbFailure::Other;
    TConnectionParams p;
    QString msg;
    bool ok = ParseConnectionString(connStr, &p, &msg);
    if (ok && !QSqlDatabase::isDriverAvailable(p.Provider)) {
        msg = NamedDbText("DBNoDriver", "没有安装数据库驱动程序：%s", p.Provider);
        ok = false;
    }
    if (ok) ok = p.IsServer() ? OpenServer(p, &msg) : OpenFile(p, &msg);
    if (!ok) {
        if (error) *error = msg;
        Close();
        // The next command tries it again: the reason may be gone by then.
        reopenConnStr_ = connStr;
        openError_ = msg;
        return false;
    }
    if (p.IsServer()) reopenConnStr_ = connStr;
    openedConnStr_ = connStr;
    OpenModules().insert(this);
    static bool postRoutine = false;
    if (!postRoutine && QCoreApplication::instance()) {
        qAddPostRoutine(CloseOpenModules);
        postRoutine = true;
    }
    return true;
}

bool TDM::OpenFile(const TConnectionParams& p, QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    // Linux compares names with case; the file may have come from a system that does not.
    const QFileInfo given(p.DataSource);
    const QString file = ResolveFileNameCase(given.path() + QLatin1Char('/'), given.fileName());
    const QFileInfo fi(file);
    if (!fi.dir().exists())
        return fail(NamedDbText("DBFolderMissing", "数据库所在的文件夹不存在：%s", QDir::toNativeSeparators(fi.absolutePath())));
    if (fi.exists() && fi.isDir())
        return fail(NamedDbText("DBIsFolder", "这是一个文件夹，不是数据库文件：%s", file));
    // An empty file (made by hand or by a tool) is a database without tables: set it up.
    const bool existed = fi.exists();
    const bool isNew = !existed || fi.size() == 0;
    // A step of SQLite's that failed on a file or folder this user cannot write: that is
    // the reason, and its advice is write access, not another database.
    auto failSqlite = [&](const QString& msg) {
        // SQLite says only that the disk is full: the notice names what could not be
        // written, the file or the folder where a new one was to be made.
        if (OpenFailure == TDbFailure::DiskFull)
            return fail(QFileInfo::exists(file) ? FileNotWritableText(file, ENOSPC) : FolderNotWritableText(file, ENOSPC));
        int reason = 0;
        if (const QString why = p.ReadOnly ? QString() : NotWritableReason(file, {}, &reason); !why.isEmpty()) {
            OpenFailure = NotWritableFailure(reason);
            return fail(why);
        }
        return fail(msg);
    };
    if (!existed && (p.ReadOnly || !CreateWhenMissing))
        return fail(NamedDbText("DBFileMissing", "数据库文件不存在：%s", file));
    if (isNew && (p.ReadOnly || !CreateWhenMissing))
        return fail(NamedDbText("DBFileEmpty", "数据库文件是空的，没有本程序的表：%s", file));
    // A file that cannot be written is named before SQLite opens it. SQLite would open it
    // for reading only and make its log and index beside it in the file's own mode, so
    // that they would keep the database from being written after write access came back.
    // A log or index beside it that cannot be written is named the same way: SQLite reads
    // through them, and this open puts every database it can in WAL mode. (A rollback
    // journal counts only once SQLite has said that it keeps one, below.)
    if (!p.ReadOnly && existed) {
        int reason = 0;
        if (Unwritable(file, &reason) || Unwritable(file + "-wal", &reason) || Unwritable(file + "-shm", &reason)) {
            // A folder that cannot be written either (a read-only volume) is the reason to name.
            const QString why = NotWritableReason(file, {}, &reason);
            OpenFailure = NotWritableFailure(reason);
            return fail(why);
        }
    }

    // The log of a damaged file beside it: SQLite would apply it to whatever file is now in
    // its place (a backup). Nothing is opened until it is set aside.
    if (const QString why = LogInTheWay(file); !why.isEmpty()) {
        OpenFailure = TDbFailure::Locked;
        return fail(why);
    }

    ADOConnection1 = QSqlDatabase::addDatabase(p.Provider, connectionName_);
    ADOConnection1.setDatabaseName(file);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
    if (p.ReadOnly) options += ";QSQLITE_OPEN_READONLY";
    ADOConnection1.setConnectOptions(options);
    if (!ADOConnection1.open()) {
        NoteOpenFailure(ADOConnection1.lastError());
        return failSqlite(DbErrorText(ADOConnection1.lastError()));
    }

    QSqlQuery q(ADOConnection1);
    // SQLite opens any file lazily; reading the catalogue tells a database from other files.
    if (!q.exec("select count(*) from sqlite_master")) {
        const QSqlError failure = WithSqliteFullDisk(SqliteHandle(ADOConnection1), q.lastError());
        const TDbFailure kind = ClassifyDbError(failure);
        // A damaged file's log is not copied into it as the connection closes: it is set
        // aside below, whole. (An empty one holds nothing, and goes with the connection.)
        if (kind == TDbFailure::Damaged && QFileInfo(file + "-wal").size() > 0)
            sqlite3_db_config(SqliteHandle(ADOConnection1), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        q = QSqlQuery();
        ADOConnection1.close();
        // A full disk or another program's lock is no fault of the file.
        if (kind != TDbFailure::Other && kind != TDbFailure::Damaged) {
            NoteOpenFailure(failure);
            return failSqlite(DbErrorText(failure));
        }
        // Only now, with no connection of ours on it, is the file read other than by
        // SQLite: closing that descriptor would drop SQLite's locks on the file.
        if (existed && IsAccessFile(file))
            return fail(NamedDbText("DBIsAccess", "这是 Access 数据库，本程序使用 SQLite 数据库：%s", file));
        constexpr int SqliteNotADatabase = 26;
        if ((failure.nativeErrorCode().toInt() & 0xff) == SqliteNotADatabase)
            return fail(NamedDbText("DBNotADatabase", "这个文件不是数据库：%s", file));
        // A database cut short or overwritten: no new setting or access right cures it.
        if (kind == TDbFailure::Damaged) {
            OpenFailure = TDbFailure::Damaged;
            const QString log = SetDamagedFilesLogAside(file);
            return fail(log.isEmpty() ? DamagedFileText(file) : DamagedFileText(file) + QLatin1Char('\n') + log);
        }
        return failSqlite(NamedDbText("DBNotUsable", "无法使用这个数据库：%s\n%s", file, DbErrorText(failure)));
    }
    q.finish();
    openedDevice_ = StampOf(file).Device;
    // A program that makes no database finds the tables of one already there.
    if (p.ReadOnly || !CreateWhenMissing) {
        const TLookup<bool> records = HasTable(QStringLiteral("Checkinout"));
        if (records.Failed()) return fail(records.Error);
        if (!*records.Value) return fail(NamedDbText("DBNoTables", "数据库中没有本程序的表：%s", file));
    }
    // A file found damaged before in this run is sealed again unless it was replaced, and
    // before its journal mode is touched.
    if (!p.ReadOnly && !isNew && (CheckWholeFileAtOpen || FoundDamaged(file))) {
        QSqlError failure;
        if (PagesDamaged(ADOConnection1, &failure)) SealDamaged();
        else if (failure.type() == QSqlError::NoError) ForgetDamaged(file);
    }
    if (!p.ReadOnly) {
        // WAL lets Horvane and EB8222_U read and write the one file at once; with
        // synchronous=NORMAL a commit is cheap and MakeDurable syncs before records
        // are cleared on a terminal. A file where WAL is impossible keeps its journal.
        if (!damaged_ && q.exec("PRAGMA journal_mode=WAL")) q.finish();
        q.exec("PRAGMA synchronous=NORMAL");
        // The staff and record tables of a large site outgrow SQLite's default 2 MB page
        // cache, and each lookup then reads its index pages from the system again.
        q.exec("PRAGMA cache_size=-16384");
        q.finish();
        // SQLite opens and reads a database that it cannot write without a word, and the
        // first download then fails on it: a file this user cannot write (opened for
        // reading only), a folder where its journal mode must make its journal, or a file
        // beside it that this mode writes. Such a database is told now, naming what cannot
        // be written with the system's reason and the advice to get write access.
        sqlite3* handle = SqliteHandle(ADOConnection1);
        int reason = EACCES;
        const QString journalMode = JournalMode(handle);
        QString why = NotWritableReason(file, journalMode, &reason);
        if (why.isEmpty() && sqlite3_db_readonly(handle, "main") == 1) why = FileNotWritableText(file, reason);
        if (!why.isEmpty()) {
            q = QSqlQuery();
            Close();
            OpenFailure = NotWritableFailure(reason);
            return fail(why);
        }
        // A file where WAL is impossible keeps SQLite's own checkpoints of its journal.
        if (!damaged_ && journalMode == QLatin1String("wal")) StartCheckpointer();
    }
    if (isNew) {
        QString msg;
        if (!CreateNewDatabase(&msg)) {
            Close();
            if (!existed) QFile::remove(file);
            for (const QString& side : SideFiles(file, {})) QFile::remove(side);
            return failSqlite(msg);
        }
        CreatedNew = true;
    }
    return true;
}

// Whether the server of a connection that did not open is down: it does not answer at
// all, or answers that it takes no connections yet (starting) or any more (stopping). The client
// library's words cannot tell (they come in the server's language and the PC's), but its
// ping can: a server that takes connections answers it without a login, so a refusal
// then came from the settings (the password, the database), as does a string the library
// will not even try.
static bool ServerDown(const TConnectionParams& p)
{
    std::vector<QByteArray> values;
    std::vector<const char*> keys;
    const auto add = [&](const char* key, const QString& value) {
        if (value.isEmpty()) return;
        keys.push_back(key);
        values.push_back(value.toUtf8());
    };
    add("host", p.Host);
    add("port", p.Port ? QString::number(p.Port) : QString());
    add("dbname", p.Database);
    add("user", p.UserName);
    // Within a short time: the open has waited its whole time-out already.
    add("connect_timeout", QStringLiteral("3"));
    std::vector<const char*> texts;
    for (const QByteArray& v : values) texts.push_back(v.constData());
    keys.push_back(nullptr);
    texts.push_back(nullptr);
    const PGPing answer = PQpingParams(keys.data(), texts.data(), 0);
    return answer == PQPING_NO_RESPONSE || answer == PQPING_REJECT;
}

// Values of the client library's connection options go in single quotes.
static QString ConnectOptionValue(const QString& value)
{
    return '\'' + QString(value).replace('\\', "\\\\").replace('\'', "\\'") + '\'';
}

bool TDM::OpenServer(const TConnectionParams& p, QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    ADOConnection1 = QSqlDatabase::addDatabase(p.Provider, connectionName_);
    ADOConnection1.setHostName(p.Host);
    if (p.Port) ADOConnection1.setPort(p.Port);
    ADOConnection1.setDatabaseName(p.Database);
    ADOConnection1.setUserName(p.UserName);
    if (!p.Password.isEmpty()) ADOConnection1.setPassword(p.Password);
    // A statement waits this long for another PC's lock, as SQLite waits for the other program's.
    // (Longer there: another PC's download commits far more often than that.)
    // A commit counts only once it is on the server's disk: a server set to acknowledge
    // commits before writing them (synchronous_commit=off, for speed) loses the last
    // ones in a crash, though every one was reported as stored, and a terminal's
    // records would be settled on such a word.
    QString serverOptions =
        QStringLiteral("-c lock_timeout=30000 -c client_min_messages=warning -c synchronous_commit=on");
    if (p.ReadOnly) serverOptions += QStringLiteral(" -c default_transaction_read_only=on");
    QStringList options{QStringLiteral("connect_timeout=10"),
                        QStringLiteral("options=") + ConnectOptionValue(serverOptions)};
    if (p.Password.isEmpty() && QFileInfo::exists(ServerPasswordFilePath()))
        options << QStringLiteral("passfile=") + ConnectOptionValue(ServerPasswordFilePath());
    ADOConnection1.setConnectOptions(options.join(';'));
    const QString where = QStringLiteral("%1 on %2").arg(p.Database, p.Host.isEmpty() ? QStringLiteral("localhost") : p.Host);
    if (!ADOConnection1.open()) {
        // A connection that never opened was not lost: the client library's own words
        // say why (refused, wrong password, no such database).
        const QSqlError refused = ADOConnection1.lastError();
        const QString own = refused.databaseText().simplified();
        if (ServerDown(p)) OpenFailure = TDbFailure::ServerDown;
        return fail(QStringLiteral("%1: %2").arg(where, own.isEmpty() ? DbErrorText(refused) : own));
    }
    // A database without the record table is a new one: it gets the schema (a catalogue
    // that cannot be read is no new database).
    const TLookup<bool> records = CatalogRow(ServerTableSql, {QStringLiteral("Checkinout")});
    if (records.Failed()) return fail(QStringLiteral("%1: %2").arg(where, records.Error));
    if (!*records.Value) {
        if (p.ReadOnly || !CreateWhenMissing)
            return fail(NamedDbText("DBNoTables", "数据库中没有本程序的表：%s", where));
        QString msg;
        if (!CreateNewDatabase(&msg)) return fail(msg);
        CreatedNew = true;
    }
    return true;
}

void TDM::StartCheckpointer()
{
    checkpointer_ = TWalCheckpointer::Start(ADOConnection1.databaseName());
    if (!checkpointer_) return;   // SQLite's own automatic checkpoint stays
    // Takes the place of SQLite's automatic checkpoint: after each commit, with the
    // number of pages in the log.
    sqlite3_wal_hook(
        SqliteHandle(ADOConnection1),
        [](void* module, sqlite3*, const char*, int pages) {
            TDM* dm = static_cast<TDM*>(module);
            if (dm->checkpointer_) dm->checkpointer_->Committed(dm->checkpointPages_ > 0 && pages >= dm->checkpointPages_);
            return SQLITE_OK;
        },
        this);
}

void TDM::WaitForCheckpoints()
{
    if (checkpointer_) checkpointer_->WaitIdle();
}

std::unique_ptr<TCheckpointHold> TDM::HoldCheckpoints() { return std::make_unique<TCheckpointHold>(checkpointer_.get()); }

void TDM::NoteOpenFailure(const QSqlError& error)
{
    const TDbFailure kind = ClassifyDbError(WithSqliteFullDisk(SqliteHandle(ADOConnection1), error));
    if (kind == TDbFailure::Locked || kind == TDbFailure::DiskFull) OpenFailure = kind;
}

void TDM::SealDamaged()
{
    if (!IsOpen() || ADOConnection1.driverName() != QLatin1String("QSQLITE")) return;
    const QString file = ADOConnection1.databaseName();
    const bool toldBefore = !NoteFoundDamaged(file);
    QList<TDM*> modules{this};
    for (TDM* dm : OpenModules())
        if (dm != this && dm->IsOpen() && dm->ADOConnection1.databaseName() == file) modules << dm;
    NoteSealedFile(file, SqliteHandle(ADOConnection1));
    for (TDM* dm : modules) {
        if (dm->damaged_) continue;
        dm->damaged_ = true;
        // Nothing more of the log is copied into the file. (Stopped, not gone: a step
        // under way, which found the damage, may hold it.)
        if (dm->checkpointer_) dm->checkpointer_->Stop();
        sqlite3* handle = SqliteHandle(dm->ADOConnection1);
        // SQLite itself refuses every change on the connection from now on, on every
        // path (the record inserts run on its handle directly).
        sqlite3_exec(handle, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
        // Nor does its close copy the log into whatever file is then in that place (a
        // backup copied over it): Close decides what becomes of the log.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (!toldBefore) TellDamaged(DamagedNoticeText(file));
}

QString TDM::DamagedText() const { return DamagedNoticeText(ADOConnection1.databaseName()); }

bool TDM::ReconnectIfLost(QString* error)
{
    // A file sealed as damaged whose place another file took (a backup moved or copied
    // there) is opened again: the backup is taken once its pages are read whole.
    if (IsOpen() && damaged_ && !openedConnStr_.isEmpty() && SealedFileReplaced(ADOConnection1.databaseName())) {
        // While another program holds the damaged file's log, this connection stays open:
        // the lock it keeps on the file stops that program's close from writing the log
        // into it (a backup copied over the damaged file keeps its inode). Once that program
        // let go, the log is still in its place, and is set aside as this one closes.
        const QString file = ADOConnection1.databaseName();
        if (SealedLogHeldElsewhere(file)) {
            if (error) *error = NotConnectedNotice(TDbFailure::Locked, LogHeldText(file));
            return false;
        }
        const QString connStr = openedConnStr_;
        QString why;
        if (Open(connStr, &why)) return true;
        if (error) *error = NotConnectedNotice(OpenFailure, why);
        return false;
    }
    // An SQLite file that opened stays usable; a server's connection is asked.
    if (IsOpen() && (!IsServer() || RunSql(ADOConnection1, QStringLiteral("select 1")).Ok)) return true;
    if (reopenConnStr_.isEmpty()) {   // never opened, or closed on purpose
        if (error) *error = NotConnectedText();
        return false;
    }
    const QString connStr = reopenConnStr_;
    QString why;
    if (Open(connStr, &why)) return true;
    // Open keeps the string for the command after this one.
    if (error) *error = NotConnectedNotice(OpenFailure, why);
    return false;
}

// Why the connection cannot be used: a server connection that the driver closed after
// a failure (the server went away) is lost, not unconfigured; a database that did not
// open says why, with its advice.
QString TDM::ClosedText() const
{
    if (reopenConnStr_.isEmpty()) return NotConnectedText();
    if (openError_.isEmpty()) return ConnectionLostText();
    return NotConnectedNotice(OpenFailure, openError_);
}

QString TDM::LastErrorText() const
{
    if (!IsOpen()) return ClosedText();
    // Every step a sealed connection refuses, and any that fails on the damaged file.
    if (damaged_) return DamagedText();
    const QSqlError error = ADOConnection1.lastError();
    // A commit that went into a file no longer at its path (CommitLanded) left no error.
    if (error.type() == QSqlError::NoError && !StillWritesItsFile())
        return FileMovedNotSavedText(ADOConnection1.databaseName());
    // A commit or rollback on a connection the server has dropped may come back without
    // any words: whether the server still answers tells a lost connection apart.
    if (IsServer() && ClassifyDbError(error) == TDbFailure::Other && error.databaseText().trimmed().isEmpty()
        && !RunSql(ADOConnection1, QStringLiteral("select 1")).Ok)
        return DbErrorText(QSqlError(QString(), QString(), QSqlError::ConnectionError));
    return StepErrorText(error);
}

QString TDM::StepErrorText(const QSqlError& error) const
{
    return SqliteFailureText(SqliteHandle(ADOConnection1), error);
}

void TDM::Close()
{
    // Before the connection closes, so that its close decides what becomes of the log.
    checkpointer_.reset();
    reopenConnStr_.clear();
    openError_.clear();
    openedConnStr_.clear();
    // A sealed file's last connection of this run: its log is the damaged file's, and is
    // never copied into whatever file is in that place (the damaged one, or a backup moved
    // or copied over it): the close copies nothing, and the log and its index are set
    // aside under a name that SQLite never reads, so that no later open applies them.
    // A file moved away, removed or replaced meanwhile: SQLite's close would leave its log
    // at the path, for the next open to apply to whatever file is there; it is emptied
    // into the moved file first.
    QString leftLog;
    if (IsOpen() && ADOConnection1.driverName() == QLatin1String("QSQLITE")) {
        const QString file = ADOConnection1.databaseName();
        bool last = true;
        for (const TDM* dm : OpenModules())
            if (dm != this && dm->IsOpen() && dm->ADOConnection1.databaseName() == file) last = false;
        if (last && damaged_) {
            if (IsSealedFile(file)) leftLog = file;   // its record is taken once the connection is closed
        } else if (last && !StillWritesItsFile()) {
            EmptyLogIntoItsFile(SqliteHandle(ADOConnection1));
        }
    }
    damaged_ = false;
    if (ADOConnection1.isValid()) {
        ADOConnection1 = QSqlDatabase();   // drop our handle first
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
    OpenModules().remove(this);
    if (!leftLog.isEmpty())
        if (const QString why = LetGoOfSealedLog(leftLog); !why.isEmpty()) TellDamaged(why);
}

bool TDM::OpenRefused() const { return !IsOpen() && !openError_.isEmpty(); }

bool TDM::IsOpen() const { return ADOConnection1.isValid() && ADOConnection1.isOpen(); }

bool TDM::IsServer() const { return IsOpen() && ADOConnection1.driverName() == QLatin1String("QPSQL"); }

void TDM::GiveOtherWritersTheirTurn(std::int64_t heldMs, const std::function<bool()>& goOn) const
{
    if (IsServer() || heldMs <= 0) return;
    TEventWait between;
    const std::int64_t until = currentClock().tickMs() + std::min<std::int64_t>(heldMs, OtherWritersTurnMs);
    for (std::int64_t now = currentClock().tickMs(); now < until && (!goOn || goOn()); now = currentClock().tickMs())
        if (!between.Wait(int(until - now))) return;
}

QString TDM::SchemaSql(const QString& sql) const { return SchemaSqlFor(ADOConnection1.driverName(), sql); }

QSqlDatabase TDM::Database() const { return ADOConnection1; }

bool TDM::BeginTrans(QString* error)
{
    if (!IsOpen()) {
        if (error) *error = ClosedText();
        return false;
    }
    if (damaged_) {
        if (error) *error = DamagedText();
        return false;
    }
    bool ok = false;
    if (IsServer()) {
        ok = ADOConnection1.transaction();
    } else {
        // SQLite: the write lock is taken at the start, waiting within the busy time-out
        // for the other program's writer. A deferred transaction that read first could
        // not wait for it later: its write would fail at once.
        // (Run by the connection, so that a refusal is its lastError as with transaction().)
        ok = TryServingWindow(ADOConnection1, [this] {
                 ADOConnection1.exec(QStringLiteral("BEGIN IMMEDIATE"));
                 return ADOConnection1.lastError();
             }).type() == QSqlError::NoError;
    }
    if (!ok && error) *error = LastErrorText();
    return ok;
}
bool TDM::CommitTrans(QString* error)
{
    // A transaction under way when the damage was found keeps nothing.
    if (damaged_) {
        RollbackTrans();
        if (error) *error = DamagedText();
        return false;
    }
    bool ok = false;
    if (IsServer()) {
        ok = ADOConnection1.commit();
    } else if (IsOpen()) {
        // Run by the connection: the driver's own commit keeps only SQLite's words of a
        // refusal, not its code, and a full disk or a lock would not be told as such.
        ADOConnection1.exec(QStringLiteral("COMMIT"));
        ok = ADOConnection1.lastError().type() == QSqlError::NoError
             && CommitLanded(ADOConnection1.driver()).type() == QSqlError::NoError;
    }
    if (!ok && error) *error = LastErrorText();
    return ok;
}
bool TDM::RollbackTrans() { return IsOpen() && ADOConnection1.rollback(); }

int TDM::SetAutoCheckpoint(int pages)
{
    if (!IsOpen() || IsServer()) return -1;
    if (checkpointer_) return std::exchange(checkpointPages_, pages);
    const TSqlResult old = RunSql(ADOConnection1, QStringLiteral("PRAGMA wal_autocheckpoint"));
    if (!old.Ok || old.Rows.isEmpty()) return -1;
    // A pragma's value cannot be bound; pages is a number of ours, never input.
    RunSql(ADOConnection1, QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages));
    return old.Value().toInt();
}

bool TDM::MakeDurable(QString* error)
{
    auto fail = [&](const QString& msg) { if (error) *error = msg; return false; };
    if (!IsOpen()) return fail(ClosedText());
    // Nothing a terminal would settle on is stored in a damaged file.
    if (damaged_) return fail(DamagedText());
    if (IsServer()) return true;
    // A checkpoint of this program's under way would make SQLite refuse this one at once.
    const auto hold = HoldCheckpoints();
    QSqlQuery q(ADOConnection1);
    // FULL waits (busy time-out) for the other program's writer, copies the log into
    // the database file and syncs it. In rollback-journal mode every commit was synced already.
    if (!q.exec("PRAGMA wal_checkpoint(FULL)") || !q.next())
        return fail(StepErrorText(q.lastError()));
    if (q.value(0).toInt() != 0)
        return fail(LockedText());
    if (QString why; !StillWritesItsFile(&why)) return fail(why);
    return true;
}

bool TDM::StillWritesItsFile(QString* why, TStep step) const
{
    sqlite3* handle = SqliteHandle(ADOConnection1);
    if (!handle) return true;
    const QString file = ADOConnection1.databaseName();
    bool moved = SqliteFileMoved(handle);
    if (!moved) {
        const TFileStamp now = StampOf(file);
        moved = !now.Exists || quint64(now.Device) != openedDevice_;
    }
    if (!moved) return true;
    if (why)
        *why = step == TStep::ChangesTerminal
                   ? NamedDbText("DBFileMoved",
                                 "数据库文件 %s 在本软件运行时被移走或替换，本软件保存的数据写不进它，"
                                 "因此考勤机上的记录和人员保持不动。请重新启动本软件后再试。",
                                 QDir::toNativeSeparators(file))
                   : FileMovedNotSavedText(file);
    return false;
}

QString TDM::CheckDatabase(bool wholeFile)
{
    if (!IsOpen()) return LastErrorText();
    if (ADOConnection1.driverName() != "QSQLITE") return {};
    if (damaged_) return DamagedText();
    const auto locked = [](const QSqlError& e) {
        return e.nativeErrorCode() == "5" || e.nativeErrorCode() == "6"
            || e.databaseText().contains("locked", Qt::CaseInsensitive);
    };
    // Named in the program's words: SQLite's account of a damaged page is no text for a user.
    const auto damaged = [this] {
        SealDamaged();
        return DamagedText();
    };
    // A file that cannot be written is no damage: it is named, with the advice to get write access.
    const auto refused = [&](const QSqlError& e) {
        if (locked(e)) return LockedText();
        switch (ClassifyDbError(e)) {
        case TDbFailure::NotWritable: {
            int reason = EACCES;
            const QString why =
                NotWritableReason(ADOConnection1.databaseName(), JournalMode(SqliteHandle(ADOConnection1)), &reason);
            return NotConnectedNotice(NotWritableFailure(reason), why.isEmpty() ? DbErrorText(e) : why);
        }
        case TDbFailure::Damaged: return damaged();
        default: return StepErrorText(e);
        }
    };
    if (wholeFile) {
        QSqlError failure;
        if (PagesDamaged(ADOConnection1, &failure)) return damaged();
        if (failure.type() != QSqlError::NoError) return refused(failure);
    }
    QSqlQuery q(ADOConnection1);
    // A write lock held by another process (a program that keeps a transaction open).
    if (!q.exec("BEGIN IMMEDIATE")) return refused(q.lastError());
    q.exec("ROLLBACK");
    return {};
}

// ---- schema checks ----------------------------------------------------------------

// Read from the catalogue, so that a catalogue that cannot be read says why (Qt's
// table list is merely empty then). On a server the catalogue of the connection's own
// schema: Qt's table list names the tables of every schema.
namespace {
TLookup<bool> CatalogRowOn(QSqlDatabase db, const char* sql, const QStringList& names)
{
    QVariantList values;
    for (const QString& name : names) values << name.toLower();
    const TSqlResult found = RunSql(db, QString::fromLatin1(sql), values);
    TLookup<bool> answer;
    if (found.Ok) answer.Value = !found.Rows.isEmpty();
    else answer.Error = found.Error();
    return answer;
}
}

TLookup<bool> TDM::CatalogRow(const char* sql, const QStringList& names) const
{
    return CatalogRowOn(ADOConnection1, sql, names);
}

TLookup<bool> HasTableOn(QSqlDatabase db, const QString& name)
{
    const bool server = db.driverName() == QLatin1String("QPSQL");
    return CatalogRowOn(db, server ? ServerTableSql : "select 1 from sqlite_master where type='table' and lower(name)=?", {name});
}

TLookup<bool> TDM::HasTable(const QString& name) const { return HasTableOn(ADOConnection1, name); }

TLookup<bool> TDM::HasView(const QString& name) const
{
    return CatalogRow(IsServer() ? "select 1 from information_schema.views where table_schema=current_schema() "
                                   "and lower(table_name)=?"
                                 : "select 1 from sqlite_master where type='view' and lower(name)=?",
                      {name});
}

TLookup<bool> TDM::HasColumn(const QString& table, const QString& column) const
{
    return CatalogRow(IsServer() ? "select 1 from information_schema.columns where table_schema=current_schema() "
                                   "and lower(table_name)=? and lower(column_name)=?"
                                 : "select 1 from pragma_table_info(?) where lower(name)=?",
                      {table, column});
}

TLookup<bool> TDM::HasColumnType(const QString& table, const QString& column, const QString& type) const
{
    return CatalogRow(IsServer() ? "select 1 from information_schema.columns where table_schema=current_schema() "
                                   "and lower(table_name)=? and lower(column_name)=? and lower(data_type)=?"
                                 : "select 1 from pragma_table_info(?) where lower(name)=? and lower(type)=?",
                      {table, column, type});
}

TLookup<bool> TDM::HasIndex(const QString& name) const
{
    return CatalogRow(IsServer() ? "select 1 from pg_indexes where schemaname=current_schema() and lower(indexname)=?"
                                 : "select 1 from sqlite_master where type='index' and lower(name)=?",
                      {name});
}

TLookup<bool> TDM::HasTrigger(const QString& name) const
{
    return CatalogRow(IsServer() ? "select 1 from pg_trigger t join pg_class c on c.oid=t.tgrelid "
                                   "join pg_namespace n on n.oid=c.relnamespace "
                                   "where n.nspname=current_schema() and not t.tgisinternal and lower(t.tgname)=?"
                                 : "select 1 from sqlite_master where type='trigger' and lower(name)=?",
                      {name});
}

QSqlRecord TDM::Columns(const QString& table) const
{
    if (!IsServer()) return IsOpen() ? ADOConnection1.record(table) : QSqlRecord();
    // Qt's catalogue lookup finds no views there; an empty result names its columns.
    QSqlQuery q(ADOConnection1);
    return q.exec(QStringLiteral("select * from %1 where 1=0").arg(table)) ? q.record() : QSqlRecord();
}

bool TDM::CreateCaseBlindCollation(QString* error)
{
    if (!IsServer()) return true;
    QSqlQuery q(ADOConnection1);
    if (q.exec("select to_regcollation('nocase') is not null") && q.next() && q.value(0).toBool()) return true;
    // Compares letters without their case, as SQLite's NOCASE (a server without ICU
    // compares them as they are).
    if (q.exec("CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)")
        || q.exec("CREATE COLLATION nocase FROM \"C\""))
        return true;
    if (error) *error = "nocase: " + DbErrorText(q.lastError());
    return false;
}

// ---- a new database -------------------------------------------------------------

// Statements of a schema file: separated by ";" at the end of a line, "--" comments dropped.
static QStringList SchemaStatements(const QString& text)
{
    QStringList out;
    QString cur;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("--") || line.isEmpty()) continue;
        cur += line + '\n';
        if (line.endsWith(';')) {
            cur.chop(2);
            if (!cur.trimmed().isEmpty()) out << cur.trimmed();
            cur.clear();
        }
    }
    if (!cur.trimmed().isEmpty()) out << cur.trimmed();
    return out;
}

bool TDM::CreateNewDatabase(QString* error)
{
    const QString schemaPath = SchemaFile.isEmpty() ? AppPath + "schema.sql" : SchemaFile;
    QFile f(schemaPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = NamedDbText("DBNoSchema", "无法读取新数据库的结构文件：%s", schemaPath);
        return false;
    }
    const QStringList statements = SchemaStatements(QString::fromUtf8(f.readAll()));
    if (!CreateCaseBlindCollation(error)) return false;
    if (!BeginTrans(error)) {
        NoteOpenFailure(ADOConnection1.lastError());
        return false;
    }
    QSqlQuery q(ADOConnection1);
    for (const QString& s : statements) {
        if (!q.exec(SchemaSql(s))) {
            const QSqlError failure = WithSqliteFullDisk(SqliteHandle(ADOConnection1), q.lastError());
            NoteOpenFailure(failure);
            if (error) *error = QStringLiteral("%1: %2").arg(s.section('\n', 0, 0), DbErrorText(failure));
            q.finish();
            RollbackTrans();
            return false;
        }
    }
    q.finish();
    if (!CommitTrans(error)) {
        NoteOpenFailure(ADOConnection1.lastError());
        return false;
    }
    // The objects that the upgrade adds come from the upgrade itself, as on any database.
    const QStringList problems = UpgradeDatabase(*this);
    if (!problems.isEmpty()) {
        if (error) *error = problems.join('\n');
        return false;
    }
    return true;
}
