#include "terminal/formats/TemplateRemoval.h"
#include "terminal/formats/TemplateFile.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TEntry = TTemplateRemoval::TEntry;
using TIdentity = TTemplateRemoval::TIdentity;

std::function<bool()>& StopHook()
{
    static std::function<bool()> hook;
    return hook;
}

// The list's names in the template folder: none ends in ".fqt", so no scan of template
// files and no clean-up of the atomic writers' temporaries takes one for its own.
const QString ListPrefix = QStringLiteral("removal-");
const QString ListSuffix = QStringLiteral(".list");
const QString PartSuffix = QStringLiteral(".part");   // being written
const QString HeldSuffix = QStringLiteral(".held");   // a listed file moved aside to be looked at
const QString ListHeader = QStringLiteral("horvane template removal 1");
const QString ListEnd = QStringLiteral("end");

QString Folder(const QString& appPath) { return appPath + QStringLiteral("Template/"); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

qint64 Ns(const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

TIdentity IdentityOf(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)};
}

// The same file, as far as a rename keeps it (a rename changes the change time).
bool SameFile(const TIdentity& a, const TIdentity& b)
{
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}

// The name a listed file is moved to while it is looked at: it says which file it was,
// so that a list finished after a kill puts it back or removes it.
QString HeldName(const QString& list, const TEntry& entry)
{
    return list + u'.' + QString::number(entry.Number) + u'_' + QString::number(entry.Finger - 1) + HeldSuffix;
}

bool SyncFolder(const QString& folder)
{
    const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// Moves a file that was moved aside back to its name, never over a file that took the
// name meanwhile (that one is newer and wins), then lets the aside name go. False with
// the system's reason when it could do neither.
bool PutBack(const QString& held, const QString& path, QString* error)
{
    const QByteArray from = Native(held), to = Native(path);
    if (::link(from.constData(), to.constData()) == 0 || errno == EEXIST) {
        ::unlink(from.constData());
        return true;
    }
    // A file system without hard links: a rename that never replaces does the same.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) {
        ::unlink(from.constData());
        return true;
    }
    if (error) *error = WithSystemReason(path, SystemReason(errno));
    return false;
}

// Takes the file of the entry while it is the file listed. A file that is not there, or
// is another file now, is no failure. False with the reason when it could not be taken.
bool Take(const QString& appPath, const QString& list, const TEntry& entry, QString* error)
{
    const QString path = TemplateFilePath(appPath, entry.Number, entry.Finger);
    const QByteArray name = Native(path);
    struct stat before {};
    if (::lstat(name.constData(), &before) != 0) {
        if (errno == ENOENT) return true;
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return false;
    }
    const TIdentity now = IdentityOf(before);
    if (!S_ISREG(before.st_mode) || !SameFile(now, entry.Identity) || now.ChangedNs != entry.Identity.ChangedNs)
        return true;
    // Moved aside before it is judged: a writer that renames a new file over the name
    // now puts it beside ours, and the look below sees the file that was moved.
    const QString held = HeldName(list, entry);
    if (std::rename(name.constData(), Native(held).constData()) != 0) {
        if (errno == ENOENT) return true;
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return false;
    }
    struct stat moved {};
    if (::lstat(Native(held).constData(), &moved) != 0) return true;
    if (SameFile(IdentityOf(moved), now)) {
        ::unlink(Native(held).constData());
        return true;
    }
    return PutBack(held, path, error);
}

QByteArray ListText(const std::vector<TEntry>& entries)
{
    QByteArray text = ListHeader.toUtf8() + '\n';
    for (const TEntry& e : entries)
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                    .arg(e.Number)
                    .arg(e.Finger)
                    .arg(e.Identity.Device)
                    .arg(e.Identity.Inode)
                    .arg(e.Identity.Size)
                    .arg(e.Identity.ModifiedNs)
                    .arg(e.Identity.ChangedNs)
                    .toUtf8();
    return text + ListEnd.toUtf8() + '\n';
}

// The entries of a list's text; nullopt for a list that is not whole (its writer never
// finished it, so its deletion never committed).
std::optional<std::vector<TEntry>> ParseList(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || QString::fromUtf8(lines.first()) != ListHeader) return std::nullopt;
    std::vector<TEntry> entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line == ListEnd) return entries;
        const QStringList f = line.split(u' ');
        if (f.size() != 7) return std::nullopt;
        bool ok[7];
        TEntry e;
        e.Number = f[0].toULongLong(&ok[0]);
        e.Finger = f[1].toInt(&ok[1]);
        e.Identity = {f[2].toULongLong(&ok[2]), f[3].toULongLong(&ok[3]), f[4].toLongLong(&ok[4]),
                      f[5].toLongLong(&ok[5]), f[6].toLongLong(&ok[6])};
        if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || e.Finger < 1 || e.Finger > MaxFingers)
            return std::nullopt;
        entries.push_back(e);
    }
    return std::nullopt;
}

bool WriteAllTo(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QList<quint64> NumbersOf(const std::vector<TEntry>& entries)
{
    QList<quint64> numbers;
    QSet<quint64> seen;
    for (const TEntry& e : entries)
        if (!seen.contains(e.Number)) {
            seen.insert(e.Number);
            numbers << e.Number;
        }
    return numbers;
}

// Takes the files of the entries whose numbers no one names; false with the first reason.
bool TakeUnnamed(const QString& appPath, const QString& list, const std::vector<TEntry>& entries,
                 const QSet<quint64>& named, QString* error)
{
    bool all = true;
    for (const TEntry& e : entries) {
        if (named.contains(e.Number)) continue;
        QString reason;
        if (!Take(appPath, list, e, &reason)) {
            if (all && error) *error = reason;
            all = false;
        }
    }
    return all;
}

}

std::optional<quint64> TemplateOwnerNumber(const QString& userid)
{
    // 19 digits always fit; no terminal carries a longer number.
    if (userid.isEmpty() || userid.size() > 19) return std::nullopt;
    quint64 value = 0;
    for (QChar c : userid) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
    }
    return value;
}

bool TTemplateRemoval::List(const QList<quint64>& numbers, const TNamedNumbers& stillNamed, QString* error)
{
    Leave();
    for (quint64 number : numbers)
        for (int finger = 1; finger <= MaxFingers; ++finger) {
            struct stat st {};
            if (::lstat(Native(TemplateFilePath(appPath_, number, finger)).constData(), &st) == 0 && S_ISREG(st.st_mode))
                entries_.push_back({number, finger, IdentityOf(st)});
        }
    // Persons without fingerprints cost no look at the database.
    if (!entries_.empty() && stillNamed) {
        const std::optional<QSet<quint64>> named = stillNamed(NumbersOf(entries_), error);
        if (!named) {
            entries_.clear();
            return false;
        }
        std::erase_if(entries_, [&](const TEntry& e) { return named->contains(e.Number); });
    }
    if (entries_.empty()) return true;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QString folder = Folder(appPath_);
    auto fail = [&](const QString& reason, const QString& part) {
        if (error) *error = reason;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!part.isEmpty()) ::unlink(Native(part).constData());
        entries_.clear();
        return false;
    };
    QString list, part;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        list = folder + ListPrefix;
        for (int i = 0; i < 10; ++i) list += QChar(letters[QRandomGenerator::global()->bounded(62)]);
        list += ListSuffix;
        part = list + PartSuffix;
        if (QFile::exists(list)) continue;
        fd_ = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) return fail(WithSystemReason(part, SystemReason(errno)), QString());
    }
    if (fd_ < 0) return fail(WithSystemReason(part, SystemReason(EEXIST)), QString());
    // Held from its first byte to its end: a finisher never takes a list still written or used.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (!WriteAllTo(fd_, ListText(entries_)) || ::fsync(fd_) != 0)
        return fail(WithSystemReason(part, SystemReason(errno)), part);
    if (std::rename(Native(part).constData(), Native(list).constData()) != 0)
        return fail(WithSystemReason(list, SystemReason(errno)), part);
    // The list's name on the disk too, before the commit that it serves.
    if (!SyncFolder(folder)) return fail(WithSystemReason(folder, SystemReason(errno)), list);
    path_ = list;
    return true;
}

bool TTemplateRemoval::Finish(const TNamedNumbers& named, QString* error)
{
    if (path_.isEmpty()) return true;
    if (StopHook() && StopHook()()) {
        Leave();
        return true;
    }
    const std::optional<QSet<quint64>> still = named(NumbersOf(entries_), error);
    if (!still) {
        Leave();
        return false;
    }
    if (!TakeUnnamed(appPath_, path_, entries_, *still, error)) {
        Leave();
        return false;
    }
    Drop();
    return true;
}

void TTemplateRemoval::Drop()
{
    if (!path_.isEmpty()) ::unlink(Native(path_).constData());
    path_.clear();
    Leave();
}

void TTemplateRemoval::Leave()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    entries_.clear();
}

bool FinishTemplateRemovals(const QString& appPath, const TNamedNumbers& named, QString* error)
{
    const QString folder = Folder(appPath);
    static const QRegularExpression listName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(ListPrefix) + "[A-Za-z0-9]{10}" + QRegularExpression::escape(ListSuffix)));
    static const QRegularExpression heldName(QRegularExpression::anchoredPattern(
        "(" + QRegularExpression::escape(ListPrefix) + "[A-Za-z0-9]{10}" + QRegularExpression::escape(ListSuffix) + ")\\.("
        "[0-9]{1,19})_([0-9])" + QRegularExpression::escape(HeldSuffix)));
    // One unsorted reading of a folder that may hold a site's every finger.
    QStringList names;
    for (QDirIterator it(folder, {ListPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System); it.hasNext();)
        names << QFileInfo(it.next()).fileName();
    bool all = true;
    auto failed = [&](const QString& reason) {
        if (all && error) *error = reason;
        all = false;
    };
    // Files moved aside, by the list that moved them.
    QHash<QString, QList<TEntry>> heldBy;
    for (const QString& name : names) {
        const QRegularExpressionMatch held = heldName.match(name);
        if (held.hasMatch())
            heldBy[held.captured(1)].append({held.captured(2).toULongLong(), held.captured(3).toInt() + 1, {}});
    }
    QSet<QString> lists;
    for (const QString& name : names) {
        const QString path = folder + name;
        const bool part = name.endsWith(PartSuffix) && listName.match(name.chopped(PartSuffix.size())).hasMatch();
        if (!part && !listName.match(name).hasMatch()) continue;
        const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A list held by its writer is the writer's (where the file system keeps no
        // locks, no writer holds one either).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            if (!part) lists.insert(name);
            continue;
        }
        if (part) {
            // Never whole, so its deletion never committed.
            ::unlink(Native(path).constData());
            ::close(fd);
            continue;
        }
        lists.insert(name);
        QFile file;
        std::optional<std::vector<TEntry>> entries;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) entries = ParseList(file.readAll());
        file.close();
        if (!entries) entries.emplace();   // not a list of ours to go by: only its moved files go back
        std::optional<QSet<quint64>> still;
        QList<quint64> numbers = NumbersOf(*entries);
        for (const TEntry& h : heldBy.value(name))
            if (!numbers.contains(h.Number)) numbers << h.Number;
        QString reason;
        still = numbers.isEmpty() ? QSet<quint64>() : named(numbers, &reason);
        if (!still) {
            failed(reason);
            ::close(fd);
            continue;
        }
        bool done = true;
        // A file moved aside when the program ended: removed when it is the file listed
        // of a number no one names, else put back.
        for (const TEntry& h : heldBy.value(name)) {
            const QString heldPath = HeldName(folder + name, h);
            const auto listed = std::find_if(entries->begin(), entries->end(), [&](const TEntry& e) {
                return e.Number == h.Number && e.Finger == h.Finger;
            });
            struct stat st {};
            if (::lstat(Native(heldPath).constData(), &st) != 0) continue;
            if (listed != entries->end() && !still->contains(h.Number) && SameFile(IdentityOf(st), listed->Identity)) {
                ::unlink(Native(heldPath).constData());
            } else if (QString why; !PutBack(heldPath, TemplateFilePath(appPath, h.Number, h.Finger), &why)) {
                failed(why);
                done = false;
            }
        }
        if (!TakeUnnamed(appPath, folder + name, *entries, *still, &reason)) {
            failed(reason);
            done = false;
        }
        if (done) ::unlink(Native(path).constData());
        ::close(fd);
    }
    // A file moved aside whose list is gone goes back: nothing says it may go.
    for (auto it = heldBy.cbegin(); it != heldBy.cend(); ++it) {
        if (lists.contains(it.key())) continue;
        for (const TEntry& h : it.value()) {
            const QString heldPath = HeldName(folder + it.key(), h);
            if (QString why; !PutBack(heldPath, TemplateFilePath(appPath, h.Number, h.Finger), &why)) failed(why);
        }
    }
    return all;
}

void SetTemplateRemovalStopHook(std::function<bool()> hook) { StopHook() = std::move(hook); }
