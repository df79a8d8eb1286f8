#pragma once
// The SQLite file of a database and the write-ahead log beside it, as the data module
// keeps them apart. SQLite applies the log it finds beside a file to that file, whichever
// file it is. The log of a file moved away, removed or replaced while the program ran is
// emptied into that file, through the connection that holds both, before the program lets
// go of it: what stays at the path is an empty log, and a log the program does not hold (a
// backup's own, moved in with it) is never touched. The log of a damaged file is never
// applied to a file put in its place either: it is set aside under names SQLite never
// reads, known by what it holds (its header), so that a backup's own log stays with it.
//
// Only the file system and SQLite's own file layer look at these files: nothing else
// opens the database or its log (closing any descriptor of them would drop the locks
// SQLite holds on them for this process).
#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <sys/types.h>
#include <ctime>

struct sqlite3;

// What a file is, as the file system tells it: whether the file at a path is still the
// one it was.
struct TFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    // When its inode last changed: a file copied over keeps its inode, and a copy may
    // keep the size and the time of change of its contents too (cp -p).
    timespec Changed{};
    // When the file was made, where the file system keeps it: a file made anew in the
    // same place may be given the number of one removed before.
    bool HasBirth = false;
    timespec Birth{};
    bool SameFile(const TFileStamp& o) const;
    bool Unchanged(const TFileStamp& o) const;
};
TFileStamp StampOf(const QString& path);

// The texts of a damaged file, in the running program's words: the file named (as a
// step or an open finds it), and the notice of a sealed one.
QString DamagedFileText(const QString& file);
QString DamagedNoticeText(const QString& file);
// The program is told from the event loop (SetDbDamageNotice): the step that found the
// damage may hold a statement or a transaction open, and a box pumps events.
void TellDamaged(const QString& text);

// Reads every page once, without the costly index cross-checks (PRAGMA quick_check):
// true when SQLite finds the file damaged. *failure gets any other refusal of the check.
bool PagesDamaged(const QSqlDatabase& db, QSqlError* failure);

// The database files found damaged in this run. A file stays noted until an open finds
// every page of it whole (a backup put in its place), so the user is told of it once.
bool FoundDamaged(const QString& file);
// Notes the file as found damaged; true the first time (until ForgetDamaged).
bool NoteFoundDamaged(const QString& file);
void ForgetDamaged(const QString& file);

// A damaged file whose connections this run keeps open, sealed: what the file and its
// log were when it was sealed (handle: a connection on it), noted once.
void NoteSealedFile(const QString& file, sqlite3* handle);
bool IsSealedFile(const QString& file);
// Whether the file in the place of a sealed one is another (moved or copied there).
bool SealedFileReplaced(const QString& file);
// Whether another program holds the sealed file's log, still in its place: the file in the
// damaged one's place is not opened meanwhile (LogHeldText tells why).
bool SealedLogHeldElsewhere(const QString& file);
QString LogHeldText(const QString& file);
// Once this run's last connection on a sealed file has closed: its log is set aside,
// where it still is the damaged file's. Empty when done, or nothing to tell; else why not
// (another program holds it, or it cannot be renamed), and the file at the path stays
// unopened until it is set aside.
QString LetGoOfSealedLog(const QString& file);

// Whether the path SQLite opened the connection's file by names another file now, or
// none (it was moved, removed or replaced); true where the file system cannot tell.
bool SqliteFileMoved(sqlite3* db);
// Copies the connection's log into the file the connection has open, wherever its name is
// now, and cuts that log to nothing; false when another program's reader or writer kept
// it from doing so within the busy time-out (that program's own close does it then).
bool EmptyLogIntoItsFile(sqlite3* db);

// An open that finds the file damaged sets its log aside (none: empty). The line to add
// to the damaged file's: where the log went, or why it could not go.
QString SetDamagedFilesLogAside(const QString& file);
// Why no file may be opened at the path yet: the log of a damaged file beside it, which
// SQLite would apply to it, cannot be set aside now. Empty when it may (a log marked as a
// damaged file's is set aside first).
QString LogInTheWay(const QString& file);

// Whether a program other than this one has the SQLite file's log open (it holds a
// lock on the log's index); true when it cannot be told.
bool DatabaseLogInUseElsewhere(const QString& file);
