#include "core/DatabaseFile.h"
#include "core/UnitDM.h"
#include "platform/FileNames.h"
#include "platform/SystemReason.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QtEndian>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// A text of the running program naming a file.
static QString NamedDbText(const char* key, const char* def, const QString& name)
{
    return DbText(key, QString::fromUtf8(def), {name});
}

bool TFileStamp::SameFile(const TFileStamp& o) const
{
    return Exists && o.Exists && Device == o.Device && Inode == o.Inode
           && (!HasBirth || !o.HasBirth || (Birth.tv_sec == o.Birth.tv_sec && Birth.tv_nsec == o.Birth.tv_nsec));
}

bool TFileStamp::Unchanged(const TFileStamp& o) const
{
    return SameFile(o) && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec
           && Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
}

TFileStamp StampOf(const QString& path)
{
    TFileStamp stamp;
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return stamp;
    stamp.Exists = true;
    stamp.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
    stamp.Inode = ino_t(st.stx_ino);
    stamp.Size = off_t(st.stx_size);
    stamp.Modified = {time_t(st.stx_mtime.tv_sec), long(st.stx_mtime.tv_nsec)};
    stamp.Changed = {time_t(st.stx_ctime.tv_sec), long(st.stx_ctime.tv_nsec)};
    stamp.HasBirth = (st.stx_mask & STATX_BTIME) != 0;
    if (stamp.HasBirth) stamp.Birth = {time_t(st.stx_btime.tv_sec), long(st.stx_btime.tv_nsec)};
    return stamp;
}

namespace {
// The database files found damaged in this run. A file stays here until an open finds
// every page of it whole (a backup put in its place), so the user is told of it once.
QSet<QString>& DamagedFiles()
{
    static auto* files = new QSet<QString>;
    return *files;
}

// What a write-ahead log holds, known by its header: the checkpoint sequence and the two
// salts (bytes 12 to 24), which SQLite makes anew each time it starts the log over and
// which every frame of the log repeats. A log copied over another keeps the other's inode,
// so the file system cannot tell them apart; their headers can. Empty: no log, or none
// that SQLite would apply (no valid header).
QByteArray LogIdentity(const QByteArray& header)
{
    if (header.size() < 32) return {};
    const quint32 magic = qFromBigEndian<quint32>(header.constData());
    if (magic != 0x377f0682 && magic != 0x377f0683) return {};
    return header.mid(12, 12);
}
// The first bytes of a file through SQLite's own file layer: nothing else opens a log
// (that layer takes no lock on a log, so closing it drops none of this process's locks).
// Opened as a journal of no database: as a log, the layer would first look for its
// database file beside it, and fail where none stands there any more.
QByteArray LogIdentityAt(const QString& log)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return {};
    const QByteArray name = QFile::encodeName(log);
    std::vector<sqlite3_int64> storage((vfs->szOsFile + 7) / 8 + 1);
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    int flags = 0;
    QByteArray header(32, '\0');
    bool read = false;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_TEMP_JOURNAL, &flags) == SQLITE_OK)
        read = file->pMethods->xRead(file, header.data(), int(header.size()), 0) == SQLITE_OK;
    if (file->pMethods) file->pMethods->xClose(file);
    return read ? LogIdentity(header) : QByteArray();
}
// The salts of the log whose frames the connection applies, as the log's index (which
// SQLite keeps mapped) holds them; empty while it holds no frame, or is being written.
QByteArray IndexedLogSalts(sqlite3* handle)
{
    sqlite3_file* db = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &db) != SQLITE_OK || !db || !db->pMethods
        || db->pMethods->iVersion < 2)
        return {};
    volatile void* region = nullptr;
    if (db->pMethods->xShmMap(db, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return {};
    // The index begins with two copies of its header, alike unless a writer is changing it:
    // the number of its frames at byte 16, the log's salts at byte 32.
    unsigned char header[96];
    for (size_t i = 0; i < sizeof header; ++i) header[i] = static_cast<const volatile unsigned char*>(region)[i];
    quint32 frames = 0;
    std::memcpy(&frames, header + 16, sizeof frames);
    if (std::memcmp(header, header + 48, 48) != 0 || frames == 0) return {};
    return QByteArray(reinterpret_cast<const char*>(header + 32), 8);
}
// The same for the log that the connection has open, through its own descriptor. A log
// copied over it meanwhile is not the one the connection applies: its index says so.
QByteArray OwnLogIdentity(sqlite3* handle)
{
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return {};
    QByteArray header(32, '\0');
    if (log->pMethods->xRead(log, header.data(), int(header.size()), 0) != SQLITE_OK) return {};
    const QByteArray salts = IndexedLogSalts(handle);
    if (!salts.isEmpty() && salts != header.mid(16, 8)) return QByteArray(4, '\0') + salts;
    return LogIdentity(header);
}

// A damaged file's log and index are set aside under names of their own beside it, so
// that whoever looks at them knows whose they are.
const char* const KeptSuffix = ".damaged";

struct TSealedFile {
    TFileStamp File;
    QByteArray Log;   // what its log held when it was sealed (LogIdentity)
    int Kept = 0;     // where its log is set aside (KeptLogPath)
};
QHash<QString, TSealedFile>& SealedFiles()
{
    static auto* files = new QHash<QString, TSealedFile>;
    return *files;
}

// Where a log and its index are set aside: beside the file, under names that SQLite
// never reads (it reads only the file's own "-wal", "-shm" and "-journal"), so that no
// later open applies them to whatever file is then in its place, and the writes they
// hold are still there for whoever wants to look at them.
QString KeptLogPath(const QString& file, int n, const char* side = "-wal")
{
    return file + QLatin1String(side) + QLatin1String(KeptSuffix) + (n > 1 ? QString::number(n) : QString());
}
// The first such name that no log set aside before took.
int FreeKeptLog(const QString& file)
{
    int n = 1;
    while (QFileInfo::exists(KeptLogPath(file, n)) || QFileInfo::exists(KeptLogPath(file, n, "-shm"))) ++n;
    return n;
}

// The logs of damaged files that could not be set aside when this program let go of them
// (another program held the log, or the rename failed): no file in their place is opened
// until they are.
struct TLogLeft {
    QByteArray Log;   // what the log holds
    int Kept = 0;
    bool Held = false;   // by another program, when last tried
    // Once the log left its place while another program held it, that program's close may
    // have written it into the file then in the damaged one's place: the file as it was
    // then, which is not opened until it was put in place again.
    std::optional<TFileStamp> LetGoOver;
};
QHash<QString, TLogLeft>& LogsLeft()
{
    static auto* logs = new QHash<QString, TLogLeft>;
    return *logs;
}

// What a damaged file's log holds, written beside it while the log waits in its place
// (another program holds it, or no program let go of it yet), so that every program, in
// this run or a later one, knows that log for that file's: no file in its place is
// opened through it. Gone once the log is set aside, or once the log in its
// place holds something else.
QString LogMarkPath(const QString& file) { return file + "-wal" + KeptSuffix + "-mark"; }
QByteArray LogMark(const QString& file)
{
    QFile mark(LogMarkPath(file));
    return mark.open(QIODevice::ReadOnly) ? QByteArray::fromHex(mark.readAll().trimmed()) : QByteArray();
}
// Where the folder cannot be written the mark is not made: this run still keeps the file
// in that place unopened (LogsLeft) while the log cannot be set aside.
void MarkLog(const QString& file, const QByteArray& log)
{
    if (LogMark(file) == log) return;
    // Read by either program, under whichever user runs it, as the database is.
    TAtomicFile mark(LogMarkPath(file), TAtomicFile::TNewFile::StartUmask);
    if (mark.Open() && mark.Write(log.toHex() + '\n')) mark.Commit();
}

QString LogNotSetAsideText(const QString& log, const QString& kept, int reason);
QString LogLetGoText(const QString& file);

// Sets the log and index aside (renamed: nothing but SQLite opens them). Empty when done;
// else why not, naming the log: another program still has it open (then nothing is moved,
// and *held is set), or the rename failed.
QString SetLogAside(const QString& file, int kept, bool* held = nullptr)
{
    if (held) *held = false;
    if (DatabaseLogInUseElsewhere(file)) {
        if (held) *held = true;
        return LogHeldText(file);
    }
    if (kept <= 0 || QFileInfo::exists(KeptLogPath(file, kept)) || QFileInfo::exists(KeptLogPath(file, kept, "-shm")))
        kept = FreeKeptLog(file);
    const QString log = file + "-wal";
    if (::rename(QFile::encodeName(log).constData(), QFile::encodeName(KeptLogPath(file, kept)).constData()) != 0) {
        const int reason = errno;
        return LogNotSetAsideText(log, KeptLogPath(file, kept), reason);
    }
    // The index alone holds no write: no opener reads it once no program has it open.
    if (QFileInfo::exists(file + "-shm"))
        ::rename(QFile::encodeName(file + "-shm").constData(),
                 QFile::encodeName(KeptLogPath(file, kept, "-shm")).constData());
    QFile::remove(LogMarkPath(file));
    return {};
}

// Sets the log aside, or, where that cannot be done now, leaves it in its place marked as
// the file's, and keeps the path unopened in this run until it is set aside: empty when
// done, else why not (*held as SetLogAside).
QString SetAsideOrLeave(const QString& file, const QByteArray& log, int kept, bool* held)
{
    const QString why = SetLogAside(file, kept, held);
    if (why.isEmpty()) return {};
    LogsLeft().insert(file, {log, kept, *held, std::nullopt});
    MarkLog(file, log);
    return why;
}

// Sets aside, at last, a log that was left in its place. Empty when the file in that
// place may be opened; else why not.
QString SetLeftLogAside(const QString& file)
{
    TLogLeft& left = LogsLeft()[file];
    if (!left.LetGoOver) {
        if (LogIdentityAt(file + "-wal") == left.Log) {
            const QString why = SetLogAside(file, left.Kept, &left.Held);
            if (why.isEmpty()) LogsLeft().remove(file);
            return why;
        }
        // Gone from its place, or another log there, without this program: removed by hand,
        // or by the program that held it as it closed, which may have written the damaged
        // file's log into the file then in its place.
        if (!left.Held) {
            LogsLeft().remove(file);
            return {};
        }
        left.LetGoOver = StampOf(file);
        return LogLetGoText(file);
    }
    if (StampOf(file).Unchanged(*left.LetGoOver)) return LogLetGoText(file);
    LogsLeft().remove(file);
    return {};
}

TDbDamageNotice& DamageNotice()
{
    static auto* notice = new TDbDamageNotice;
    return *notice;
}
}

bool PagesDamaged(const QSqlDatabase& db, QSqlError* failure)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(5)"))) {
        *failure = q.lastError();
        return ClassifyDbError(*failure) == TDbFailure::Damaged;
    }
    bool faults = false;
    while (q.next()) faults = faults || q.value(0).toString() != QLatin1String("ok");
    q.finish();
    return faults;
}

// ---- texts ----------------------------------------------------------------------------

QString DamagedFileText(const QString& file)
{
    return NamedDbText("DBFileDamaged", "数据库文件已损坏：%s", QDir::toNativeSeparators(file));
}

QString DamagedNoticeText(const QString& file)
{
    return NamedDbText("DBDamaged", "数据库文件已损坏：%s。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。",
                       QDir::toNativeSeparators(file));
}

// Where the damaged file's log went, so that none of it reaches a backup put in its place.
static QString LogSetAsideText(const QString& log)
{
    return NamedDbText("DBDamagedLogSetAside", "它的日志已另存为 %s，不会带入替换它的备份。", QDir::toNativeSeparators(log));
}

QString LogHeldText(const QString& file)
{
    return NamedDbText("DBDamagedLogHeld",
                       "损坏的数据库文件的日志 %s 仍被其他程序打开，不能打开放在它位置上的文件。请先关闭那个程序；"
                       "如果已经把备份放在了它的位置上，关闭那个程序之后请再放一次，然后再试。",
                       QDir::toNativeSeparators(file + "-wal"));
}

namespace {
QString LogNotSetAsideText(const QString& log, const QString& kept, int reason)
{
    return DbText("DBDamagedLogNotSetAside",
                  QStringLiteral("损坏的数据库文件的日志 %s 无法另存为 %s（%s），因此不打开放在它位置上的文件，"
                                 "以免日志带入其中。请把这个日志移到别处，然后再试。"),
                  {QDir::toNativeSeparators(log), QDir::toNativeSeparators(kept), SystemReason(reason)});
}
QString LogLetGoText(const QString& file)
{
    return NamedDbText("DBDamagedLogLetGo",
                       "打开损坏的数据库文件的日志 %s 的程序已经关闭，它可能已把日志写入放在损坏文件位置上的文件。"
                       "请再把备份放在该位置上，然后再试。",
                       QDir::toNativeSeparators(file + "-wal"));
}
}

void SetDbDamageNotice(TDbDamageNotice notice) { DamageNotice() = std::move(notice); }

void TellDamaged(const QString& text)
{
    const auto tell = [text] {
        if (DamageNotice()) DamageNotice()(text);
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, tell, Qt::QueuedConnection);
    else
        tell();
}

// ---- the damaged files of this run --------------------------------------------------------

bool FoundDamaged(const QString& file) { return DamagedFiles().contains(file); }

bool NoteFoundDamaged(const QString& file)
{
    if (DamagedFiles().contains(file)) return false;
    DamagedFiles().insert(file);
    return true;
}

void ForgetDamaged(const QString& file) { DamagedFiles().remove(file); }

void NoteSealedFile(const QString& file, sqlite3* handle)
{
    if (SealedFiles().contains(file)) return;
    const QByteArray log = OwnLogIdentity(handle);
    SealedFiles().insert(file, {StampOf(file), log, FreeKeptLog(file)});
    if (!log.isEmpty()) MarkLog(file, log);
}

bool IsSealedFile(const QString& file) { return SealedFiles().contains(file); }

bool SealedFileReplaced(const QString& file)
{
    const auto sealed = SealedFiles().constFind(file);
    return sealed == SealedFiles().constEnd() || !StampOf(file).Unchanged(sealed->File);
}


bool SealedLogHeldElsewhere(const QString& file)
{
    const QByteArray log = SealedFiles().value(file).Log;
    return !log.isEmpty() && LogIdentityAt(file + "-wal") == log && DatabaseLogInUseElsewhere(file);
}

QString LetGoOfSealedLog(const QString& file)
{
    const TSealedFile sealed = SealedFiles().take(file);
    // While the damaged file is in its place, the log beside it is its own; once a
    // backup took its place, only a log that holds what the damaged file's held (one
    // the user put there with the backup stays). Another program may still work on it
    // (EB8222_U's writes would otherwise go with it): it is set aside once that program
    // lets go. A rename that fails is told, and keeps the file in that place unopened.
    const QByteArray log = LogIdentityAt(file + "-wal");
    if (log.isEmpty() || !(StampOf(file).Unchanged(sealed.File) || log == sealed.Log)) return {};
    bool held = false;
    const QString why = SetAsideOrLeave(file, log, sealed.Kept, &held);
    return held ? QString() : why;
}

QString SetDamagedFilesLogAside(const QString& file)
{
    // A log without a valid header holds nothing SQLite would apply: it may stay.
    const QByteArray log = LogIdentityAt(file + "-wal");
    if (log.isEmpty()) return {};
    const int kept = FreeKeptLog(file);
    bool held = false;
    const QString why = SetAsideOrLeave(file, log, kept, &held);
    return why.isEmpty() ? LogSetAsideText(KeptLogPath(file, kept)) : why;
}

QString LogInTheWay(const QString& file)
{
    if (LogsLeft().contains(file)) return SetLeftLogAside(file);
    // A log that another program (or an earlier run) marked as a damaged file's, unless
    // this run has that damaged file open, sealed, and decides on its log itself.
    const QByteArray marked = LogMark(file);
    if (marked.isEmpty() || SealedFiles().contains(file)) return {};
    if (LogIdentityAt(file + "-wal") == marked) return SetLogAside(file, FreeKeptLog(file));
    QFile::remove(LogMarkPath(file));
    return {};
}

bool SqliteFileMoved(sqlite3* db)
{
    // SQLite compares the inode of the file it has open with the one its path names now.
    int moved = 1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
    return moved != 0;
}

bool EmptyLogIntoItsFile(sqlite3* db)
{
    // The connection holds its file and its log open wherever their names are now: the
    // checkpoint copies the log into that file, and cuts the log it holds to nothing.
    // It waits for another program's reader or writer within the connection's busy time-out.
    return sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

bool DatabaseLogInUseElsewhere(const QString& file)
{
    // Every SQLite connection on a file in WAL mode holds a lock on the log's index
    // (-shm) while it is open. The kernel's list of locks tells it without opening the
    // index, which would drop this process's own locks on it.
    struct stat index {};
    if (::stat(QFile::encodeName(file + "-shm").constData(), &index) != 0) return errno != ENOENT;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return true;   // cannot tell: nothing is removed
    const QByteArray id = QString::asprintf("%02x:%02x:%llu", major(index.st_dev), minor(index.st_dev),
                                               static_cast<unsigned long long>(index.st_ino))
                               .toLatin1();
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    // "1: POSIX  ADVISORY  READ 1234 08:01:123456 128 128" (blocked waiters start "->").
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        for (qsizetype i = 1; i + 1 < fields.size(); ++i)
            if (fields[i + 1] == id && fields[i] != self) return true;
    }
    return false;
}
