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
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_WAL, &flags) == SQLITE_OK)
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

// Whose log is set aside: a damaged file's, or that of a file moved away, removed or
// replaced while a connection of this run had it open (a moved file). Each has names of
// its own beside the file, so that whoever looks at them knows which they are.
enum class TLogOf { DamagedFile, MovedFile };
const char* KeptSuffix(TLogOf of) { return of == TLogOf::DamagedFile ? ".damaged" : ".moved"; }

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
QString KeptLogPath(TLogOf of, const QString& file, int n, const char* side = "-wal")
{
    return file + QLatin1String(side) + QLatin1String(KeptSuffix(of)) + (n > 1 ? QString::number(n) : QString());
}
// The first such name that no log set aside before took.
int FreeKeptLog(TLogOf of, const QString& file)
{
    int n = 1;
    while (QFileInfo::exists(KeptLogPath(of, file, n)) || QFileInfo::exists(KeptLogPath(of, file, n, "-shm"))) ++n;
    return n;
}

// The logs of damaged or moved files that could not be set aside when this program let
// go of them (another program held the log, or the rename failed): no file in their
// place is opened until they are.
struct TLogLeft {
    TLogOf Of = TLogOf::DamagedFile;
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

// What a damaged or moved file's log holds, written beside it while the log waits in
// its place (another program holds it, or no program let go of it yet), so that every
// program, in this run or a later one, knows that log for that file's: no file in its
// place is opened through it. Gone once the log is set aside, or once the log in its
// place holds something else.
QString LogMarkPath(TLogOf of, const QString& file) { return file + "-wal" + KeptSuffix(of) + "-mark"; }
QByteArray LogMark(TLogOf of, const QString& file)
{
    QFile mark(LogMarkPath(of, file));
    return mark.open(QIODevice::ReadOnly) ? QByteArray::fromHex(mark.readAll().trimmed()) : QByteArray();
}
// Where the folder cannot be written the mark is not made: this run still keeps the file
// in that place unopened (LogsLeft) while the log cannot be set aside.
void MarkLog(TLogOf of, const QString& file, const QByteArray& log)
{
    if (LogMark(of, file) == log) return;
    // Read by either program, under whichever user runs it, as the database is.
    TAtomicFile mark(LogMarkPath(of, file), TAtomicFile::TNewFile::StartUmask);
    if (mark.Open() && mark.Write(log.toHex() + '\n')) mark.Commit();
}

QString HeldText(TLogOf of, const QString& file);
QString LogNotSetAsideText(TLogOf of, const QString& log, const QString& kept, int reason);
QString LogLetGoText(const QString& file);

// Sets the log and index aside (renamed: nothing but SQLite opens them). Empty when done;
// else why not, naming the log: another program still has it open (then nothing is moved,
// and *held is set), or the rename failed.
QString SetLogAside(TLogOf of, const QString& file, int kept, bool* held = nullptr)
{
    if (held) *held = false;
    if (DatabaseLogInUseElsewhere(file)) {
        if (held) *held = true;
        return HeldText(of, file);
    }
    if (kept <= 0 || QFileInfo::exists(KeptLogPath(of, file, kept)) || QFileInfo::exists(KeptLogPath(of, file, kept, "-shm")))
        kept = FreeKeptLog(of, file);
    const QString log = file + "-wal";
    if (::rename(QFile::encodeName(log).constData(), QFile::encodeName(KeptLogPath(of, file, kept)).constData()) != 0) {
        const int reason = errno;
        return LogNotSetAsideText(of, log, KeptLogPath(of, file, kept), reason);
    }
    // The index alone holds no write: no opener reads it once no program has it open.
    if (QFileInfo::exists(file + "-shm"))
        ::rename(QFile::encodeName(file + "-shm").constData(),
                 QFile::encodeName(KeptLogPath(of, file, kept, "-shm")).constData());
    QFile::remove(LogMarkPath(of, file));
    return {};
}

// Sets the log aside, or, where that cannot be done now, leaves it in its place marked as
// the file's, and keeps the path unopened in this run until it is set aside: empty when
// done, else why not (*held as SetLogAside).
QString SetAsideOrLeave(TLogOf of, const QString& file, const QByteArray& log, int kept, bool* held)
{
    const QString why = SetLogAside(of, file, kept, held);
    if (why.isEmpty()) return {};
    LogsLeft().insert(file, {of, log, kept, *held, std::nullopt});
    MarkLog(of, file, log);
    return why;
}

// Sets aside, at last, a log that was left in its place. Empty when the file in that
// place may be opened; else why not.
QString SetLeftLogAside(const QString& file)
{
    TLogLeft& left = LogsLeft()[file];
    if (!left.LetGoOver) {
        if (LogIdentityAt(file + "-wal") == left.Log) {
            const QString why = SetLogAside(left.Of, file, left.Kept, &left.Held);
            if (why.isEmpty()) LogsLeft().remove(file);
            return why;
        }
        // Gone from its place, or another log there, without this program: removed by hand,
        // or by the program that held it as it closed, which may have written a damaged
        // file's log into the file then in its place. (A program closing on a moved file
        // copies nothing into the file at the path: it is not the one it has open.)
        if (!left.Held || left.Of == TLogOf::MovedFile) {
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
QString HeldText(TLogOf of, const QString& file)
{
    if (of == TLogOf::DamagedFile) return LogHeldText(file);
    return NamedDbText("DBMovedLogHeld",
                       "被移走或替换的数据库文件的日志 %s 仍被其他程序打开，不能打开现在放在它位置上的文件。"
                       "请先关闭那个程序，然后再试。",
                       QDir::toNativeSeparators(file + "-wal"));
}
QString LogNotSetAsideText(TLogOf of, const QString& log, const QString& kept, int reason)
{
    const QStringList values{QDir::toNativeSeparators(log), QDir::toNativeSeparators(kept), SystemReason(reason)};
    if (of == TLogOf::MovedFile)
        return DbText("DBMovedLogNotSetAside",
                      QStringLiteral("被移走或替换的数据库文件的日志 %s 无法另存为 %s（%s），因此不打开现在放在它位置上的文件，"
                                     "以免日志带入其中。请把这个日志移到别处，然后再试。"),
                      values);
    return DbText("DBDamagedLogNotSetAside",
                  QStringLiteral("损坏的数据库文件的日志 %s 无法另存为 %s（%s），因此不打开放在它位置上的文件，"
                                 "以免日志带入其中。请把这个日志移到别处，然后再试。"),
                  values);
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
    SealedFiles().insert(file, {StampOf(file), log, FreeKeptLog(TLogOf::DamagedFile, file)});
    if (!log.isEmpty()) MarkLog(TLogOf::DamagedFile, file, log);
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
    const QString why = SetAsideOrLeave(TLogOf::DamagedFile, file, log, sealed.Kept, &held);
    return held ? QString() : why;
}

QString SetDamagedFilesLogAside(const QString& file)
{
    // A log without a valid header holds nothing SQLite would apply: it may stay.
    const QByteArray log = LogIdentityAt(file + "-wal");
    if (log.isEmpty()) return {};
    const int kept = FreeKeptLog(TLogOf::DamagedFile, file);
    bool held = false;
    const QString why = SetAsideOrLeave(TLogOf::DamagedFile, file, log, kept, &held);
    return why.isEmpty() ? LogSetAsideText(KeptLogPath(TLogOf::DamagedFile, file, kept)) : why;
}

QString LogInTheWay(const QString& file)
{
    if (LogsLeft().contains(file)) return SetLeftLogAside(file);
    // A log that another program (or an earlier run) marked as a damaged or moved file's,
    // unless this run has that damaged file open, sealed, and decides on its log itself.
    for (const TLogOf of : {TLogOf::DamagedFile, TLogOf::MovedFile}) {
        const QByteArray marked = LogMark(of, file);
        if (marked.isEmpty() || (of == TLogOf::DamagedFile && SealedFiles().contains(file))) continue;
        if (LogIdentityAt(file + "-wal") == marked) return SetLogAside(of, file, FreeKeptLog(of, file));
        QFile::remove(LogMarkPath(of, file));
    }
    return {};
}

QByteArray NoteMovedFile(const QString& file, sqlite3* handle)
{
    const QByteArray log = OwnLogIdentity(handle);
    if (!log.isEmpty()) MarkLog(TLogOf::MovedFile, file, log);
    return log;
}

void LetGoOfMovedLog(const QString& file, const QByteArray& log)
{
    // Only the log that the moved file's connection had open: one put there with the file
    // now at the path (a backup and its own log) stays with it.
    if (log.isEmpty() || LogIdentityAt(file + "-wal") != log) {
        if (LogMark(TLogOf::MovedFile, file) == log) QFile::remove(LogMarkPath(TLogOf::MovedFile, file));
        return;
    }
    // Not set aside now: its mark stays, and the next open of the path by either program
    // sets it aside first (nobody reads a line as the program ends).
    bool held = false;
    SetAsideOrLeave(TLogOf::MovedFile, file, log, FreeKeptLog(TLogOf::MovedFile, file), &held);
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
