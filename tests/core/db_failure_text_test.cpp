// Why a database step failed, as the user reads it: the failures a user can act on in
// the program's own words, everything else in the database's, and never an empty line.
#include "core/CheckinoutTable.h"
#include "core/Language.h"
#include "core/StaffRightsTable.h"
#include "core/UserinfoTable.h"
#include "core/SysParam.h"
#include "platform/SystemReason.h"
#include "core/DatabaseFile.h"
#include "core/WalCheckpointer.h"
#include "dm_test_support.h"
#include "SmallDisk.h"
#include "OtherProgram.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <sqlite3.h>
#include <cstdio>
#include <functional>

namespace {

const char* const Locked = "数据库被其他程序锁定，记录无法保存。请关闭占用数据库的程序后再试。";
const char* const Lost = "与数据库服务器的连接已断开，下一个命令将重新连接。";

} // namespace

// What each engine reports, by its codes and words, to the line shown.
TEST(DbFailureText, EachFailureGetsItsLine)
{
    const struct {
        const char* databaseText;
        const char* driverText;
        const char* code;
        QSqlError::ErrorType type;
        const char* shown;
    } cases[] = {
        // SQLite: busy and locked (also as extended codes), full disk.
        {"database is locked", "Unable to fetch row", "5", QSqlError::StatementError, Locked},
        {"database is locked", "", "517", QSqlError::StatementError, Locked},
        {"database table is locked", "", "6", QSqlError::StatementError, Locked},
        {"database or disk is full", "Unable to fetch row", "13", QSqlError::StatementError,
         "磁盘已满，数据无法写入（No space left on device）"},
        // A write refused as read-only is a matter of access rights, never of damage, and
        // in the program's own words (also as an extended code: a log it cannot write).
        {"attempt to write a readonly database", "Unable to fetch row", "8", QSqlError::StatementError,
         "数据库无法写入：运行本软件的用户不能写入数据库文件或其旁边的文件。"},
        {"attempt to write a readonly database", "", "776", QSqlError::StatementError,
         "数据库无法写入：运行本软件的用户不能写入数据库文件或其旁边的文件。"},
        // A damaged file (cut short, overwritten) is the program's words too.
        {"database disk image is malformed", "Unable to fetch row", "11", QSqlError::StatementError, "数据库文件已损坏。"},
        {"file is not a database", "", "26", QSqlError::StatementError, "数据库文件已损坏。"},
        // Another failure is the database's own words, without the driver's step.
        {"no such table: Userinfo", "Unable to execute statement", "1", QSqlError::StatementError,
         "no such table: Userinfo"},
        {"", "Unable to fetch row", "", QSqlError::StatementError, "Unable to fetch row"},
        {"", "", "", QSqlError::UnknownError, "数据库没有给出失败的原因"},
        // PostgreSQL: lock_timeout, disk full (the server names the file), ended by the
        // administrator or a restart, lost on the client's side; a SQLSTATE that reads as a number.
        {"canceling statement due to lock timeout", "", "55P03", QSqlError::StatementError, Locked},
        {"could not extend file \"base/1/2\": No space left on device", "", "53100", QSqlError::StatementError,
         "磁盘已满，数据无法写入（could not extend file \"base/1/2\": No space left on device）"},
        {"terminating connection due to administrator command", "", "57P01", QSqlError::StatementError, Lost},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally", "",
         "", QSqlError::StatementError, Lost},
        {"no connection to the server", "Unable to create query", "", QSqlError::StatementError, Lost},
        {"could not connect to server", "", "08006", QSqlError::ConnectionError, Lost},
        {"duplicate key value violates unique constraint", "", "23505", QSqlError::StatementError,
         "duplicate key value violates unique constraint"},
        {"could not serialize access", "", "40005", QSqlError::StatementError, "could not serialize access"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.databaseText);
        const QSqlError error(QString::fromUtf8(c.driverText), QString::fromUtf8(c.databaseText), c.type,
                              QString::fromLatin1(c.code));
        EXPECT_EQ(DbErrorText(error), QString::fromUtf8(c.shown));
    }
}

// The real thing on SQLite: a database another program keeps locked past the busy
// time-out, and a disk that fills (a small file system of its own; root may mount one).
TEST(DbFailureText, SqliteLockedAndFullDisk)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    {
        OtherConnection other(t.file);
        QSqlQuery lock(other.db);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        QString error;
        EXPECT_FALSE(t.dm.BeginTrans(&error));
        EXPECT_EQ(error, QString::fromUtf8(Locked));
        const TSqlResult r = RunSql(t.dm.Database(), "insert into Dept(DeptName) values('x')");
        EXPECT_EQ(r.Error(), QString::fromUtf8(Locked));
        lock.exec("ROLLBACK");
    }
    t.dm.Close();

    QTemporaryDir small;
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", small.path()}) != 0)
        GTEST_SKIP() << "no small file system can be mounted here (not root)";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {small.path()}); });
    OtherConnection full(small.filePath("full.db"));
    ASSERT_TRUE(full.db.isOpen());
    ASSERT_TRUE(RunSql(full.db, "create table t(x blob)").Ok);
    TSqlResult r;
    for (int i = 0; i < 100 && (r = RunSql(full.db, "insert into t values(zeroblob(16000))")).Ok; ++i) {}
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error(), QString::fromUtf8("磁盘已满，无法写入数据库文件：") + small.filePath("full.db") +
                             QString::fromUtf8("（No space left on device）"));
}

// A disk that fills, at each step where SQLite meets it: the driver's commit (which
// drops SQLite's code), the record insert on SQLite's own handle, and the first read of
// a database whose shared-memory file cannot grow (SQLite says only "disk I/O error").
// Each says so in the program's words with the system's reason, and names the database
// file, as the opening names a file that cannot be written for another reason.
TEST(DbFailureText, AFullDiskIsToldAtEveryStep)
{
    const TSmallDisk small;
    SKIP_WITHOUT_SMALL_DISK(small);
    const QString file = small.FilePath("Att2003.db");
    TDM dm;
    dm.SchemaFile = SourceSchemaFile();
    dm.BusyTimeoutMs = 50;
    QString error;
    ASSERT_TRUE(dm.Open(ConnStr(file), &error)) << error.toStdString();
    ASSERT_TRUE(RunSql(dm.Database(), "create table Filler(x blob)").Ok);
    const QString full = QString::fromUtf8("磁盘已满，无法写入数据库文件：") + file + QString::fromUtf8("（No space left on device）");
    const struct {
        const char* step;
        std::function<void()> beforeTheDiskFills;
        std::function<QString()> run;
        QString shown;
    } cases[] = {
        {"a commit", [] {},
         [&] {
             QString why;
             if (!dm.BeginTrans(&why)) return why;
             if (!RunSql(dm.Database(), "insert into Filler values(zeroblob(300000))").Ok) return QString("insert");
             if (dm.CommitTrans(&why)) return QString("committed");
             dm.RollbackTrans();
             return why;
         },
         full},
        {"the record insert", [] {},
         [&] {
             QString why;
             RunSql(dm.Database(), "PRAGMA cache_size=2");   // the rows reach the disk as they are inserted
             if (!dm.BeginTrans(&why)) return why;
             TCheckinoutInserter inserter(dm);
             for (int batch = 0; batch < 4000; ++batch) {
                 std::vector<TCheckinoutRow> rows;
                 for (int i = 0; i < TCheckinoutInserter::RowsPerStatement; ++i)
                     rows.push_back({QByteArray::number(batch * 100 + i), "2026-03-02 12:00:00", "I", "1", 0, 1});
                 if (inserter.Insert(rows, nullptr, &why) < 0) break;
             }
             dm.RollbackTrans();
             return why;
         },
         full},
        {"opening the database", [&] { dm.Close(); },   // its -wal and -shm go with the last connection
         [&] {
             QString why;
             if (dm.Open(ConnStr(file), &why)) return QString("opened");
             return why;
         },
         QString::fromUtf8("无法写入数据库文件：") + file + QString::fromUtf8("（No space left on device）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        c.beforeTheDiskFills();
        small.Fill();
        const QString shown = c.run();
        EXPECT_EQ(shown, c.shown) << shown.toStdString();
        small.Empty();
    }
}

// A damaged database, where SQLite meets it: a file cut short refuses to open, a page
// overwritten fails the step that reads it. Each names the file in the program's words,
// never in SQLite's ("database disk image is malformed").
TEST(DbFailureText, ADamagedFileIsNamedInTheProgramsWords)
{
    const struct {
        const char* damage;
        std::function<bool(const QString& file, qint64 rootPage, qint64 pageSize)> harm;
        bool opens;
    } cases[] = {
        {"cut short", [](const QString& file, qint64, qint64) { return CutDatabaseShort(file); }, false},
        {"a page overwritten",
         [](const QString& file, qint64 rootPage, qint64 pageSize) {
             QFile f(file);
             return f.open(QIODevice::ReadWrite) && f.seek((rootPage - 1) * pageSize) &&
                    f.write(QByteArray(int(pageSize), '\x5A')) == pageSize;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        TempDatabase t;
        ASSERT_TRUE(t.Open());
        const qint64 rootPage = t.Scalar("select rootpage from sqlite_master where name='Checkinout'").toLongLong();
        const qint64 pageSize = t.Scalar("PRAGMA page_size").toLongLong();
        t.dm.Close();
        ASSERT_TRUE(c.harm(t.file, rootPage, pageSize));
        const QString named = QString::fromUtf8("数据库文件已损坏：") + t.file;
        QString error;
        ASSERT_EQ(t.Open(&error), c.opens) << error.toStdString();
        if (!c.opens) {
            EXPECT_EQ(t.dm.OpenFailure, TDbFailure::Damaged);
            EXPECT_EQ(error, named);
            EXPECT_EQ(NotConnectedNotice(t.dm.OpenFailure, error),
                      QString::fromUtf8("数据库连接失败，请用备份替换损坏的数据库文件，或重新配置数据库！\n") + named);
            continue;
        }
        EXPECT_EQ(RunSql(t.dm.Database(), "select * from Checkinout").Error(), named);
    }
}

// Once a step finds the file damaged, nothing more is written into it, by any path, and
// the program is told once, naming the file: a transaction under way keeps nothing, and
// no record is made durable for a terminal to settle on. An open of the same file finds
// it damaged at once; a backup put in its place takes writes again.
TEST(DbFailureText, AFileFoundDamagedTakesNothingUntilReplaced)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    const qint64 deptPage = t.Scalar("select rootpage from sqlite_master where name='Dept'").toLongLong();
    const qint64 pageSize = t.Scalar("PRAGMA page_size").toLongLong();
    t.dm.Close();
    const QString backup = t.dir.filePath("backup.db");
    ASSERT_TRUE(QFile::copy(t.file, backup));
    {
        QFile f(t.file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((deptPage - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
    }
    const auto bytes = [&] {
        QFile f(t.file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray damagedBytes = bytes();
    QCoreApplication::processEvents();   // what the tests before found is told to nobody
    QStringList told;
    SetDbDamageNotice([&](const QString& text) { told << text; });
    const auto noNotice = qScopeGuard([] { SetDbDamageNotice({}); });
    const QString notice = QString::fromUtf8("数据库文件已损坏：") + t.file +
                           QString::fromUtf8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。");
    const QString insert = "insert into Checkinout(Userid,CheckTime) values('1','2024-01-01 08:00:00')";
    const auto stored = [&] { return t.Scalar("select count(*) from Checkinout").toInt(); };

    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.dm.BeginTrans());
    ASSERT_TRUE(RunSql(t.dm.Database(), insert).Ok);
    EXPECT_EQ(RunSql(t.dm.Database(), "select * from Dept").Error(), QString::fromUtf8("数据库文件已损坏：") + t.file);
    EXPECT_TRUE(t.dm.Damaged());
    QString error;
    EXPECT_FALSE(t.dm.CommitTrans(&error));
    EXPECT_EQ(error, notice);
    EXPECT_EQ(stored(), 0);
    // Every way of writing, the record inserts on SQLite's own handle among them.
    EXPECT_FALSE(t.dm.BeginTrans(&error));
    EXPECT_EQ(error, notice);
    EXPECT_EQ(RunSql(t.dm.Database(), insert).Error(), notice);
    EXPECT_EQ(RunInsert(t.dm.Database(), insert, {}, &error), InsertResult::Error);
    EXPECT_EQ(error, notice);
    {
        TCheckinoutInserter records(t.dm);
        EXPECT_EQ(records.Insert({{"2", "2024-01-01 08:00:00", "I", "1", 0, 0}}, nullptr, &error), -1);
        EXPECT_EQ(error, notice);
    }
    EXPECT_FALSE(t.dm.MakeDurable(&error));
    EXPECT_EQ(error, notice);
    EXPECT_EQ(stored(), 0);
    RunSql(t.dm.Database(), "select * from Dept");   // found again
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QStringList{notice});
    t.dm.Close();
    EXPECT_EQ(bytes(), damagedBytes);

    // Opened again: every page is read, and it is still the damaged file (told already).
    ASSERT_TRUE(t.Open());
    EXPECT_TRUE(t.dm.Damaged());
    EXPECT_FALSE(RunSql(t.dm.Database(), insert).Ok);
    t.dm.Close();
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(bytes(), damagedBytes);

    // A backup in its place stores again.
    ASSERT_TRUE(QFile::remove(t.file) && QFile::copy(backup, t.file));
    ASSERT_TRUE(t.Open());
    EXPECT_FALSE(t.dm.Damaged());
    EXPECT_TRUE(RunSql(t.dm.Database(), insert).Ok);
    EXPECT_EQ(stored(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
}

// Rows committed into a file's write-ahead log before the file was found damaged never
// reach the backup put in its place, whatever becomes of the log and its index beside it:
// the backup copied over the file or moved there while the file is open (the next
// command takes it), or copied over it once the program let go of the file.
TEST(DbFailureText, NothingOfADamagedFilesLogReachesTheBackupInItsPlace)
{
    const auto copyOver = [](const QString& from, const QString& to) {
        QFile source(from), target(to);
        return source.open(QIODevice::ReadOnly) && target.open(QIODevice::ReadWrite | QIODevice::Truncate) &&
               target.write(source.readAll()) == source.size();
    };
    const struct {
        const char* how;
        bool closedFirst;   // the program let go of the file before the backup came
        bool moved;         // moved there, else copied over the file
    } cases[] = {
        {"copied over the open file", false, false},
        {"moved in place of the open file", false, true},
        {"copied over once the file was let go", true, false},
    };
    QCoreApplication::processEvents();   // what the tests before found is told to nobody
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDatabase t;
        ASSERT_TRUE(t.Open());
        t.dm.Close();
        const QString backup = t.dir.filePath("backup.db");
        ASSERT_TRUE(QFile::copy(t.file, backup));
        ASSERT_TRUE(t.Open());
        t.Exec("insert into Checkinout(Userid,CheckTime) values('1','2024-01-01 08:00:00')");
        ASSERT_TRUE(QFile::exists(t.file + "-wal"));
        // A step finds the file damaged.
        t.dm.SealDamaged();
        ASSERT_TRUE(t.dm.Damaged());
        if (c.closedFirst) t.dm.Close();
        if (c.moved) ASSERT_TRUE(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(t.file).constData()) == 0);
        else ASSERT_TRUE(copyOver(backup, t.file));
        if (c.closedFirst) ASSERT_TRUE(t.Open());
        else ASSERT_TRUE(t.dm.ReconnectIfLost());
        EXPECT_FALSE(t.dm.Damaged());
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
        t.dm.Close();
    }
    QCoreApplication::processEvents();
}

// A database open again after a backup of it was made beside it; the backup's path.
static QString OpenWithABackup(TempDatabase& t)
{
    if (!t.Open()) return {};
    t.dm.Close();
    const QString backup = t.dir.filePath("backup.db");
    return QFile::copy(t.file, backup) && t.Open() ? backup : QString();
}

// Copied over as cp copies: the file in place keeps its inode.
static bool CopiedOver(const QString& from, const QString& to) { return QProcess::execute("cp", {from, to}) == 0; }

// A database with a backup beside it, and another program that commits a row into its
// log before a step finds the file damaged (Found): that program holds the log until it
// is closed.
struct TDamagedUnderAnotherProgram {
    TempDatabase t;
    QString backup = OpenWithABackup(t);
    std::unique_ptr<TOtherProgram> other = std::make_unique<TOtherProgram>(t.file);
    bool Found()
    {
        QCoreApplication::processEvents();   // what the tests before found is told to nobody
        if (backup.isEmpty() || other->Run("insert into Checkinout(Userid,CheckTime) values('2','2024-01-01 08:00:00')") != "ok")
            return false;
        t.dm.SealDamaged();
        return true;
    }
};

// The log of a file found damaged is never copied into it nor left beside it: when the
// program lets go of the file, the log and its index are set aside under names SQLite
// never reads. The damage box says only that the file is damaged: nothing had become of
// the log yet. A backup copied over the file then gets nothing of the rows committed
// into that log.
TEST(DbFailureText, ADamagedFilesLogIsSetAsideWhenTheProgramLetsGo)
{
    TempDatabase t;
    const QString backup = OpenWithABackup(t);
    ASSERT_FALSE(backup.isEmpty());
    for (int i = 0; i < 5; ++i)
        t.Exec(QStringLiteral("insert into Checkinout(Userid,CheckTime) values('%1','2024-01-01 08:00:00')").arg(i));
    ASSERT_TRUE(QFile::exists(t.file + "-wal"));
    const qint64 logSize = QFileInfo(t.file + "-wal").size();
    QCoreApplication::processEvents();   // what the tests before found is told to nobody
    QStringList told;
    SetDbDamageNotice([&](const QString& text) { told << text; });
    const auto noNotice = qScopeGuard([] { SetDbDamageNotice({}); });

    t.dm.SealDamaged();   // a step finds the file damaged
    QCoreApplication::processEvents();
    const QString kept = t.file + "-wal.damaged";
    EXPECT_EQ(told, QStringList{QString::fromUtf8("数据库文件已损坏：") + t.file +
                                QString::fromUtf8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。")});
    t.dm.Close();
    EXPECT_FALSE(QFile::exists(t.file + "-wal"));
    EXPECT_FALSE(QFile::exists(t.file + "-shm"));
    EXPECT_EQ(QFileInfo(kept).size(), logSize) << "the log is kept whole";
    EXPECT_TRUE(QFile::exists(t.file + "-shm.damaged"));

    QFile::remove(t.file);
    ASSERT_TRUE(QFile::copy(backup, t.file));
    ASSERT_TRUE(t.Open());
    EXPECT_FALSE(t.dm.Damaged());
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
    t.dm.Close();
}

// A backup copied over a damaged file together with its own log, while the program has
// the file open, after a step found the damage or before: copied over, each keeps the
// inode of the file it replaced, so only what the log holds tells it from the damaged
// file's. The backup's log stays with it, whole, and nothing of it is set aside as the
// damaged file's.
TEST(DbFailureText, ABackupsOwnLogCopiedOverADamagedFilesStaysWithIt)
{
    for (const bool foundFirst : {true, false}) {
        SCOPED_TRACE(foundFirst ? "copied over once the damage was found" : "copied over before it was found");
        TempDatabase t;
        const QString backup = OpenWithABackup(t);
        ASSERT_FALSE(backup.isEmpty());
        t.Exec("insert into Checkinout(Userid,CheckTime) values('damaged','2024-01-01 08:00:00')");
        // The backup's last commits are in its own log.
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(backup).constData(), &db), SQLITE_OK);
            for (const char* sql : {"PRAGMA journal_mode=WAL",
                                    "insert into Checkinout(Userid,CheckTime) values('backup','2024-01-02 08:00:00')"})
                ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(db);
        }
        ASSERT_TRUE(QFile::exists(backup + "-wal"));
        QCoreApplication::processEvents();
        // Copied over, as cp does: the files in place keep their inodes.
        const auto copyOver = [&] {
            ASSERT_TRUE(CopiedOver(backup, t.file));
            ASSERT_TRUE(CopiedOver(backup + "-wal", t.file + "-wal"));
        };
        if (!foundFirst) copyOver();
        t.dm.SealDamaged();
        // Once the damage box came, the backup is copied over (again), as it advises.
        copyOver();
        QString error;
        ASSERT_TRUE(t.dm.ReconnectIfLost(&error)) << error.toStdString();
        EXPECT_FALSE(t.dm.Damaged());
        EXPECT_EQ(t.Scalar("select group_concat(Userid) from Checkinout").toString(), "backup");
        EXPECT_FALSE(QFile::exists(t.file + "-wal.damaged"));
        t.dm.Close();
        QCoreApplication::processEvents();
    }
}

// A damaged file's log that cannot be renamed is told when the program lets go of the
// file, naming the log, where it was to go and why; the damage box before it promised
// nothing. The file in its place is not opened through it. (The rename fails here on a
// name too long for the new name's suffix, as it fails in a folder that cannot be written.)
TEST(DbFailureText, ALogThatCannotBeSetAsideIsToldAndKeepsTheFileUnopened)
{
    TempDatabase t(QString(241, QLatin1Char('a')) + ".db");
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Checkinout(Userid,CheckTime) values('1','2024-01-01 08:00:00')");
    QCoreApplication::processEvents();
    QStringList told;
    SetDbDamageNotice([&](const QString& text) { told << text; });
    const auto noNotice = qScopeGuard([] { SetDbDamageNotice({}); });
    t.dm.SealDamaged();
    t.dm.Close();
    QCoreApplication::processEvents();
    const QString damaged = QString::fromUtf8("数据库文件已损坏：") + t.file +
                            QString::fromUtf8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。");
    const QString notSetAside = QString::fromUtf8("损坏的数据库文件的日志 ") + t.file + "-wal" +
                                QString::fromUtf8(" 无法另存为 ") + t.file + "-wal.damaged" + QString::fromUtf8("（") +
                                SystemReason(ENAMETOOLONG) +
                                QString::fromUtf8("），因此不打开放在它位置上的文件，以免日志带入其中。请把这个日志移到别处，然后再试。");
    EXPECT_EQ(told, (QStringList{damaged, notSetAside}));
    ASSERT_TRUE(QFile::exists(t.file + "-wal"));
    QString error;
    EXPECT_FALSE(t.Open(&error));
    EXPECT_EQ(error, notSetAside);
    EXPECT_FALSE(t.dm.IsOpen());
    // Moved away by hand, the log no longer keeps the file unopened.
    ASSERT_TRUE(QFile::rename(t.file + "-wal", t.dir.filePath("kept-wal")));
    EXPECT_TRUE(t.Open(&error)) << error.toStdString();
}

// While another program holds the damaged file's log, a backup put in its place is not
// opened (SQLite would open it through that log and take the writes it holds): the user is
// told which file is held, to close that program first, and to put the backup in place
// again if it was there already. The sealed connection stays meanwhile, so that the
// other program's close cannot write the log into a backup copied over the damaged file
// (it keeps the inode): once that program is closed, the next command sets the log aside
// and takes the backup as it is, however it was put there.
TEST(DbFailureText, ABackupIsNotOpenedThroughALogAnotherProgramHolds)
{
    const struct {
        const char* how;
        bool moved;   // moved there, else copied over the damaged file
    } cases[] = {{"moved in place", true}, {"copied over", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TDamagedUnderAnotherProgram damaged;
        TempDatabase& t = damaged.t;
        const QString& backup = damaged.backup;
        ASSERT_TRUE(damaged.Found());
        if (c.moved)
            ASSERT_TRUE(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(t.file).constData()) == 0);
        else
            ASSERT_TRUE(CopiedOver(backup, t.file));
        QString error;
        EXPECT_FALSE(t.dm.ReconnectIfLost(&error));
        EXPECT_EQ(error, QString::fromUtf8("数据库连接失败！\n损坏的数据库文件的日志 ") + t.file +
                             QString::fromUtf8("-wal 仍被其他程序打开，不能打开放在它位置上的文件。请先关闭那个程序；"
                                               "如果已经把备份放在了它的位置上，关闭那个程序之后请再放一次，然后再试。"));
        EXPECT_TRUE(t.dm.Damaged());
        ASSERT_TRUE(damaged.other->Close());
        ASSERT_TRUE(t.dm.ReconnectIfLost(&error)) << error.toStdString();
        EXPECT_FALSE(t.dm.Damaged());
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
        EXPECT_TRUE(QFile::exists(t.file + "-wal.damaged"));
        t.dm.Close();
        QCoreApplication::processEvents();
    }
}

// A program that let go of a damaged file while another one held its log (it ended, or
// opened another database) cannot stop that program's close from writing the log into a
// backup copied over the damaged file. Once the log left its place that way, the file
// there is not opened until the backup was put in place again, as the user is told.
TEST(DbFailureText, AFileThatAClosingProgramMayHaveWrittenALogIntoWaitsForTheBackupAgain)
{
    TDamagedUnderAnotherProgram damaged;
    TempDatabase& t = damaged.t;
    const QString& backup = damaged.backup;
    ASSERT_TRUE(damaged.Found());
    t.dm.Close();
    ASSERT_TRUE(CopiedOver(backup, t.file));
    ASSERT_TRUE(damaged.other->Close());
    QString error;
    EXPECT_FALSE(t.Open(&error));
    EXPECT_EQ(error, QString::fromUtf8("打开损坏的数据库文件的日志 ") + t.file +
                         QString::fromUtf8("-wal 的程序已经关闭，它可能已把日志写入放在损坏文件位置上的文件。"
                                           "请再把备份放在该位置上，然后再试。"));
    EXPECT_FALSE(t.Open(&error)) << "nothing was put there since";
    ASSERT_TRUE(CopiedOver(backup, t.file));
    ASSERT_TRUE(t.Open(&error)) << error.toStdString();
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
    t.dm.Close();
    QCoreApplication::processEvents();
}

// A file moved away (a copy of it moved over it) while another program has it open too:
// the program's close empties the log it holds into the moved file, so the copy now at the
// path opens whole with none of it, before and after that program lets go.
TEST(DbFailureText, AMovedFilesLogIsEmptiedIntoItThoughAnotherProgramHoldsIt)
{
    TempDatabase t;
    const QString copy = OpenWithABackup(t);
    ASSERT_FALSE(copy.isEmpty());
    const QString away = t.dir.filePath("away.db");
    auto other = std::make_unique<TOtherProgram>(t.file);
    ASSERT_EQ(other->Run("insert into Checkinout(Userid,CheckTime) values('other','2024-01-01 08:00:00')"), "ok");
    t.Exec("insert into Checkinout(Userid,CheckTime) values('moved','2024-01-01 08:00:00')");
    ASSERT_TRUE(::rename(QFile::encodeName(t.file).constData(), QFile::encodeName(away).constData()) == 0);
    ASSERT_TRUE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(t.file).constData()) == 0);
    t.dm.Close();
    EXPECT_EQ(QFileInfo(t.file + "-wal").size(), 0);
    for (const bool otherLetGo : {false, true}) {
        SCOPED_TRACE(otherLetGo ? "after the other program let go" : "while the other program holds it");
        if (otherLetGo) {
            ASSERT_TRUE(other->Close());
        }
        QString error;
        ASSERT_TRUE(t.Open(&error)) << error.toStdString();
        EXPECT_EQ(t.Scalar("PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
        t.dm.Close();
    }
    OtherConnection moved(away);
    QSqlQuery q(moved.db);
    ASSERT_TRUE(q.exec("select group_concat(Userid) from (select Userid from Checkinout order by Userid)") && q.next());
    EXPECT_EQ(q.value(0).toString(), "moved,other");
}

// A running site backed up as a user does, the file with its log, and put back: the
// backup's log is its own, and the commits it holds are there at the next open.
TEST(DbFailureText, ABackupWithItsOwnLogMovedBackWhileRunningKeepsItsCommits)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    const QString backup = t.dir.filePath("backup.db");
    {
        // Nothing is copied into the file meanwhile: the backup's commits are in its log.
        const auto held = t.dm.HoldCheckpoints();
        t.Exec("insert into Checkinout(Userid,CheckTime) values('kept','2024-01-01 08:00:00')");
        ASSERT_GT(QFileInfo(t.file + "-wal").size(), 0);
        ASSERT_EQ(QProcess::execute("cp", {t.file, backup}), 0);
        ASSERT_EQ(QProcess::execute("cp", {t.file + "-wal", backup + "-wal"}), 0);
        t.Exec("insert into Checkinout(Userid,CheckTime) values('after','2024-01-01 08:00:00')");
        for (const char* side : {"", "-wal"})
            ASSERT_TRUE(::rename(QFile::encodeName(backup + side).constData(), QFile::encodeName(t.file + side).constData()) == 0);
    }
    t.dm.Close();
    QString error;
    ASSERT_TRUE(t.Open(&error)) << error.toStdString();
    EXPECT_EQ(t.Scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(t.Scalar("select group_concat(Userid) from Checkinout").toString(), "kept");
}

// Steps that write only to the database, the file moved away before they commit: each
// says that what it saved did not reach the file, whether its statements commit in a
// transaction or each on its own.
TEST(DbFailureText, AStepWhoseFileWasMovedAwayBeforeItsCommitIsToldNotSaved)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Userinfo(Userid,Name) values('1','A')");
    t.Exec("insert into Userinfo(Userid,Name) values('2','B')");
    t.Exec("insert into FingerClient(Clientid,ClientName,ClientNumber,Floorid) values(9,'Gate','9',0)");
    ASSERT_TRUE(::rename(QFile::encodeName(t.file).constData(), QFile::encodeName(t.dir.filePath("away.db")).constData()) == 0);
    const QString notSaved = QString::fromUtf8("数据库文件 ") + QDir::toNativeSeparators(t.file) +
                             QString::fromUtf8(" 在本软件运行时被移走或替换，本软件保存的数据写不进它。请重新启动本软件后再试。");
    TPerson added;
    added.Userid = "3";
    TPerson changed;
    changed.Userid = "1";
    changed.Name = "C";
    const struct {
        const char* what;
        std::function<bool(QString*)> step;
    } steps[] = {
        {"moving persons to a department", [&](QString* e) { return MoveStaff(t.dm, {"1", "2"}, 5, e); }},
        {"Set rights", [&](QString* e) { return ReplaceRights(t.dm, {"1", "2"}, {"9"}, e); }},
        {"Copy rights", [&](QString* e) { return CopyRights(t.dm, "1", {3, 1}, {"2"}, {}, e); }},
        {"the person editor adding", [&](QString* e) { return AddPerson(t.dm.Database(), added, e) == InsertResult::Inserted; }},
        {"the person editor changing", [&](QString* e) { return UpdatePerson(t.dm.Database(), changed, e); }},
        {"a transaction", [&](QString* e) {
             return t.dm.BeginTrans(e) && RunSql(t.dm.Database(), "delete from Userinfo where Userid='2'").Ok && t.dm.CommitTrans(e);
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        QString error;
        EXPECT_FALSE(s.step(&error));
        EXPECT_EQ(error, notSaved);
    }
}

// The damaged file's log is let go only when no other program works on it: another
// program's connection (EB8222_U on the same file) keeps it, and with it that program's
// writes.
TEST(DbFailureText, ALogAnotherProgramHoldsIsNeverTakenAway)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Checkinout(Userid,CheckTime) values('1','2024-01-01 08:00:00')");
    EXPECT_FALSE(DatabaseLogInUseElsewhere(t.file)) << "this program's own connection";
    {
        TOtherProgram other(t.file);
        ASSERT_EQ(other.Run("insert into Checkinout(Userid,CheckTime) values('2','2024-01-01 08:00:00')"), "ok");
        EXPECT_TRUE(DatabaseLogInUseElsewhere(t.file));
        t.dm.SealDamaged();
        const QString backup = t.dir.filePath("backup.db");
        ASSERT_TRUE(QFile::copy(t.file, backup));
        ASSERT_TRUE(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(t.file).constData()) == 0);
        t.dm.Close();
        EXPECT_TRUE(QFile::exists(t.file + "-wal")) << "the other program still writes into it";
        EXPECT_TRUE(other.Close());
    }
    EXPECT_FALSE(DatabaseLogInUseElsewhere(t.file));
}

// The real thing on the server: the connection ended under a statement and under a
// commit, then opened again by the next command.
TEST(DbFailureText, ServerConnectionEnded)
{
    TempDatabase t(DbEngine::PostgreSQL);
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.server->DropConnections());
    EXPECT_EQ(RunSql(t.dm.Database(), "select count(*) from Userinfo").Error(), QString::fromUtf8(Lost));
    QString error;
    ASSERT_TRUE(t.dm.ReconnectIfLost(&error)) << error.toStdString();

    ASSERT_TRUE(t.dm.BeginTrans());
    ASSERT_TRUE(RunSql(t.dm.Database(), "insert into Dept(DeptName) values('x')").Ok);
    ASSERT_TRUE(t.server->DropConnections());
    EXPECT_FALSE(t.dm.CommitTrans());
    EXPECT_EQ(t.dm.LastErrorText(), QString::fromUtf8(Lost));
    ASSERT_TRUE(t.dm.ReconnectIfLost(&error)) << error.toStdString();
    EXPECT_EQ(RunSql(t.dm.Database(), "select count(*) from Dept where DeptName='x'").Value().toInt(), 0);
}
