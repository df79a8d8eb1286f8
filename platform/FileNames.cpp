#include "platform/FileNames.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString ResolveFileNameCase(const QString& dir, const QString& name)
{
    const QString exact = dir + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    return exact;
}

namespace {
constexpr mode_t PrivateMask = S_IRWXG | S_IRWXO;
std::optional<mode_t> startMask;   // set when the private mask replaced another
}

void MakeCreatedFilesPrivate()
{
    const mode_t previous = ::umask(PrivateMask);
    if (previous != PrivateMask) startMask = previous;
}

namespace {
// The umask the program was started with.
mode_t StartUmask()
{
    if (startMask) return *startMask;
    const mode_t mask = ::umask(PrivateMask);   // reading the umask sets it: put it back
    ::umask(mask);
    return mask;
}
}

void MakeFilePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & ~S_IRWXU) != 0) ::chmod(native.constData(), mode & S_IRWXU);
}

bool MakeFolderPath(const QString& folder, QString* reason)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = path.split(QLatin1Char('/'));
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        current += (i > 0 ? QStringLiteral("/") : QString()) + parts[i];
        if (current.isEmpty()) continue;   // the root
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            if (reason) *reason = SystemReason(ENOTDIR);
            return false;
        }
        // Made meanwhile by another program counts as made.
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
            if (reason) *reason = SystemReason(errno);
            return false;
        }
    }
    return true;
}

namespace {
// Gives the file the owner and group of another where this process may (root may; a
// user may give a group of their own), then the mode, last, as a change of owner clears
// the set-id bits. mode is what the file gets with the other's group. Where that group
// cannot be given the file keeps this process's, whose members reached the other file
// through its rights for others (or its group's, where they belong to it too): that
// group gets only what both of those give, so no one gains a right over the contents.
void GiveOwnerAndMode(int fd, const struct stat& owner, const struct stat& made, mode_t mode)
{
    const bool groupKept = (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid)
        || ::fchown(fd, owner.st_uid, owner.st_gid) == 0
        || made.st_gid == owner.st_gid || ::fchown(fd, uid_t(-1), owner.st_gid) == 0;
    if (!groupKept) mode &= ~mode_t(S_IRWXG) | mode_t((mode & S_IRWXO) << 3);
    ::fchmod(fd, mode);
}
}

void KeepOwnerOfSource(int copyFd, int sourceFd)
{
    struct stat source {}, made {};
    if (::fstat(sourceFd, &source) != 0 || ::fstat(copyFd, &made) != 0) return;
    GiveOwnerAndMode(copyFd, source, made, made.st_mode & source.st_mode & 0777);
}

bool WriteAll(QIODevice& out, const QByteArray& bytes, QString* error)
{
    for (qint64 done = 0; done < bytes.size();) {
        errno = 0;
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const int reason = errno;
            if (error) {
                const auto* file = qobject_cast<const QFileDevice*>(&out);
                *error = file ? FileReason(*file, reason) : out.errorString();
            }
            return false;
        }
        done += n;
    }
    return true;
}

const QString TAtomicFile::TempMark = QStringLiteral(".horvane-");

namespace {
// The file that a save of path replaces: the end of its chain of links, each link of
// which stays a link. Empty when the chain goes round (the system's ELOOP).
QString FinalTarget(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops <= 40; ++hops) {   // the system's own bound on a chain
        const QByteArray native = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size()) return current;   // changed meanwhile: as it stands now
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        // A relative link is read from the folder that holds it.
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        current = next.startsWith(QLatin1Char('/')) || slash < 0 ? next : current.left(slash + 1) + next;
    }
    return QString();
}

// As for a file saved in place: an existing target keeps its owner and group where this
// process may give them, and its mode (its group's rights narrowed where the group is not).
void KeepOwnerAndMode(int fd, const struct stat& existing)
{
    if (struct stat made {}; ::fstat(fd, &made) == 0) GiveOwnerAndMode(fd, existing, made, existing.st_mode & 07777);
}
}

TAtomicFile::TAtomicFile(const QString& target, TNewFile newFile) : m_target(FinalTarget(target)), m_newFile(newFile)
{
    // A link stays a link, however many stand in a row: the file at their end is the one replaced.
    if (m_target.isEmpty()) m_error = SystemReason(ELOOP);
}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Open()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (m_target.isEmpty()) return false;
    const QByteArray target = QFile::encodeName(m_target);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // A file made read-only is not replaced behind its owner's back: not by a user who
    // may not write it, and not by root either, whom its mode does not stop.
    if (exists && ::access(target.constData(), W_OK) != 0) {
        m_error = SystemReason(errno);
        return false;
    }
    if (exists && (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        m_error = SystemReason(EACCES);
        return false;
    }
    // Created by this call alone (never an existing file), with the mode a new file gets.
    int reason = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = m_target + TempMark;
        for (int i = 0; i < 6; ++i) name += QChar(letters[QRandomGenerator::global()->bounded(62)]);
        m_file.setFileName(name);
        errno = 0;
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // Held until the file is closed, after its rename: RemoveLeftovers sees it alive.
            ::flock(m_file.handle(), LOCK_EX | LOCK_NB);
            if (exists) KeepOwnerAndMode(m_file.handle(), existing);
            else if (m_newFile == TNewFile::StartUmask)   // where the file system keeps no modes, nothing changes
                ::fchmod(m_file.handle(), (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~StartUmask());
            return true;
        }
        reason = errno;
        if (!QFile::exists(name)) break;
    }
    m_error = FileReason(m_file, reason);
    m_file.setFileName(QString());
    return false;
}

bool TAtomicFile::Fail(const QString& reason)
{
    m_error = reason;
    Discard();
    return false;
}

bool TAtomicFile::Commit()
{
    if (::fsync(m_file.handle()) != 0) return Fail(SystemReason(errno));
    // Renamed while still open and locked, so no one takes it for a leftover meanwhile.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0)
        return Fail(SystemReason(errno));
    m_file.close();
    m_file.setFileName(QString());
    return true;
}

void TAtomicFile::Discard()
{
    if (m_file.fileName().isEmpty()) return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

namespace {
// Removes the temporaries in folder of the files whose names match namePattern (a regular
// expression) that no writer holds any more.
void RemoveDeadTemporaries(const QString& folder, const QString& namePattern)
{
    const QRegularExpression own(QRegularExpression::anchoredPattern(
        namePattern + QRegularExpression::escape(TAtomicFile::TempMark) + "[A-Za-z0-9]{6}"));
    QDir dir(folder);
    // Unsorted, and only the names that can be temporaries: a folder of many files is
    // read once, without a look at each of them.
    QDirIterator names(folder, {"*" + TAtomicFile::TempMark + "*"}, QDir::Files | QDir::Hidden | QDir::System);
    while (names.hasNext()) {
        const QString name = QFileInfo(names.next()).fileName();
        if (!own.match(name).hasMatch()) continue;
        // Only a temporary whose writer is gone: a live one holds its lock (where the file
        // system keeps no locks, no writer holds one either).
        const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) dir.remove(name);
        ::close(fd);
    }
}
}

void TAtomicFile::RemoveLeftovers(const QString& target)
{
    // The temporaries lie where they are written: beside the file at the end of the links.
    const QString written = FinalTarget(target);
    if (written.isEmpty()) return;
    const QFileInfo info(written);
    RemoveDeadTemporaries(info.absolutePath(), QRegularExpression::escape(info.fileName()));
}

void TAtomicFile::RemoveLeftoversIn(const QString& folder, const QStringList& endings)
{
    QStringList escaped;
    for (const QString& ending : endings) escaped << QRegularExpression::escape(ending);
    RemoveDeadTemporaries(folder, ".+(?:" + escaped.join('|') + ")");
}

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    TAtomicFile file(path);
    if (file.Open() && file.Write(bytes) && file.Commit()) return true;
    if (error) *error = file.Error();
    return false;
}
