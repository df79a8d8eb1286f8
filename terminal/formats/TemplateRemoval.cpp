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
const QString ListHeader = QStringLiteral("horvane template removal 2");
const QString UnmarkedListHeader = QStringLiteral("horvane template removal 1");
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

// The name a listed file is moved to until its deletion is settled: it says which file it
// was, so that a list finished after a kill puts it back or removes it.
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

enum class THold { Held, NotThere, Failed };

// Moves the file of the entry aside while it is the file listed. NotThere: it is not
// there, or is another file now, and nothing was moved. Failed, with the reason, when it
// could not be moved.
THold Hold(const QString& appPath, const QString& list, const TEntry& entry, QString* error)
{
    const QString path = TemplateFilePath(appPath, entry.Number, entry.Finger);
    const QByteArray name = Native(path);
    struct stat before {};
    if (::lstat(name.constData(), &before) != 0) {
        if (errno == ENOENT) return THold::NotThere;
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return THold::Failed;
    }
    const TIdentity now = IdentityOf(before);
    if (!S_ISREG(before.st_mode) || !SameFile(now, entry.Identity) || now.ChangedNs != entry.Identity.ChangedNs)
        return THold::NotThere;
    // Moved first and judged after: a writer that renames a new file over the name now
    // puts it beside ours, and the look below sees the file that was moved.
    const QString held = HeldName(list, entry);
    if (std::rename(name.constData(), Native(held).constData()) != 0) {
        if (errno == ENOENT) return THold::NotThere;
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return THold::Failed;
    }
    struct stat moved {};
    if (::lstat(Native(held).constData(), &moved) != 0) return THold::NotThere;
    if (SameFile(IdentityOf(moved), now)) return THold::Held;
    return PutBack(held, path, error) ? THold::NotThere : THold::Failed;
}

// Lets a file moved aside go while it is the file listed; any other file goes back to
// its name. One already gone is no failure.
bool Release(const QString& appPath, const QString& list, const TEntry& entry, QString* error)
{
    const QString held = HeldName(list, entry);
    struct stat st {};
    if (::lstat(Native(held).constData(), &st) != 0) return true;
    if (SameFile(IdentityOf(st), entry.Identity)) {
        if (::unlink(Native(held).constData()) == 0 || errno == ENOENT) return true;
        if (error) *error = WithSystemReason(held, SystemReason(errno));
        return false;
    }
    return PutBack(held, TemplateFilePath(appPath, entry.Number, entry.Finger), error);
}

// Takes the file of the entry while it is the file listed.
bool Take(const QString& appPath, const QString& list, const TEntry& entry, QString* error)
{
    switch (Hold(appPath, list, entry, error)) {
    case THold::Held: return Release(appPath, list, entry, error);
    case THold::NotThere: return true;
    case THold::Failed: break;
    }
    return false;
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

struct TParsedList {
    bool Marked = true;   // false: written before lists had marks
    std::vector<TEntry> Entries;
};

// The entries of a list's text; nullopt for a list that is not whole (its writer never
// finished it, so its deletion never committed) or not one of ours.
std::optional<TParsedList> ParseList(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3) return std::nullopt;
    TParsedList list;
    const QString header = QString::fromUtf8(lines.first());
    if (header == UnmarkedListHeader) list.Marked = false;
    else if (header != ListHeader) return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line == ListEnd) return list;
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
        list.Entries.push_back(e);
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

bool TTemplateRemoval::List(const QList<quint64>& numbers, QString* error)
{
    Leave();
    for (quint64 number : numbers)
        for (int finger = 1; finger <= MaxFingers; ++finger) {
            struct stat st {};
            if (::lstat(Native(TemplateFilePath(appPath_, number, finger)).constData(), &st) == 0 && S_ISREG(st.st_mode))
                entries_.push_back({number, finger, IdentityOf(st)});
        }
    // Persons without fingerprints cost no look at the database.
    if (!entries_.empty() && marks_.Named) {
        const std::optional<QSet<quint64>> named = marks_.Named(NumbersOf(entries_), error);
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
    // The list's name on the disk too, before any file is moved aside.
    if (!SyncFolder(folder)) return fail(WithSystemReason(folder, SystemReason(errno)), list);
    path_ = list;
    // A file that changed since it was looked at stays where it is, and out of the list's work.
    for (auto it = entries_.begin(); it != entries_.end();) {
        QString reason;
        const THold hold = Hold(appPath_, path_, *it, &reason);
        if (hold == THold::Failed) {
            entries_.erase(it, entries_.end());   // not moved: nothing of them to put back
            Drop();
            if (error) *error = reason;
            return false;
        }
        it = hold == THold::Held ? it + 1 : entries_.erase(it);
    }
    if (!marks_.Mark(QFileInfo(path_).fileName(), error)) {
        Drop();
        return false;
    }
    return true;
}

bool TTemplateRemoval::Finish(QString* error)
{
    if (path_.isEmpty()) return true;
    if (StopHook() && StopHook()()) {
        Leave();
        return true;
    }
    bool all = true;
    for (const TEntry& e : entries_)
        if (QString reason; !Release(appPath_, path_, e, &reason)) {
            if (all && error) *error = reason;
            all = false;
        }
    if (!all || !marks_.Forget(QFileInfo(path_).fileName(), error)) {
        Leave();
        return false;
    }
    ::unlink(Native(path_).constData());
    Leave();
    return true;
}

void TTemplateRemoval::Drop()
{
    if (path_.isEmpty()) return Leave();
    // A file that cannot go back now stays aside under its telling name, and the next
    // finisher, finding no list for it, puts it back.
    for (const TEntry& e : entries_) PutBack(HeldName(path_, e), TemplateFilePath(appPath_, e.Number, e.Finger), nullptr);
    ::unlink(Native(path_).constData());
    Leave();
}

void TTemplateRemoval::Leave()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    entries_.clear();
}

bool FinishTemplateRemovals(const QString& appPath, const TRemovalMarks& marks, QString* error)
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
            // Never whole, so its deletion never committed (and it moved no file).
            ::unlink(Native(path).constData());
            ::close(fd);
            continue;
        }
        lists.insert(name);
        QFile file;
        std::optional<TParsedList> list;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) list = ParseList(file.readAll());
        file.close();
        if (!list) list.emplace();   // not a list of ours to go by: only its moved files go back
        // Which listed numbers' files go: all of a deletion whose mark was committed, none
        // of one without it; those of a list from before marks whose number no one names.
        QSet<quint64> staying;
        bool committed = false;
        QString reason;
        if (list->Marked && !list->Entries.empty()) {
            const std::optional<bool> marked = marks.Committed(name, &reason);
            if (!marked) {
                failed(reason);
                ::close(fd);
                continue;
            }
            committed = *marked;
            if (!committed)
                for (const TEntry& e : list->Entries) staying.insert(e.Number);
        } else if (!list->Marked) {
            QList<quint64> numbers = NumbersOf(list->Entries);
            const std::optional<QSet<quint64>> named = numbers.isEmpty() ? QSet<quint64>() : marks.Named(numbers, &reason);
            if (!named) {
                failed(reason);
                ::close(fd);
                continue;
            }
            staying = *named;
        }
        bool done = true;
        auto check = [&](bool ok) {
            if (!ok) {
                failed(reason);
                done = false;
            }
        };
        // A listed file that goes is let go where it was moved aside, or taken at its name
        // where it was not (a kill while the files were moved, a list from before marks).
        QSet<std::pair<quint64, int>> going;
        for (const TEntry& e : list->Entries) {
            if (staying.contains(e.Number)) continue;
            going.insert({e.Number, e.Finger});
            check(Release(appPath, folder + name, e, &reason) && Take(appPath, folder + name, e, &reason));
        }
        // Every other file moved aside goes back.
        for (const TEntry& h : heldBy.value(name))
            if (!going.contains({h.Number, h.Finger}))
                check(PutBack(HeldName(folder + name, h), TemplateFilePath(appPath, h.Number, h.Finger), &reason));
        if (done && committed && !marks.Forget(name, &reason)) {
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
