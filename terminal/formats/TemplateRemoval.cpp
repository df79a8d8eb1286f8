#include "terminal/formats/TemplateRemoval.h"
#include "terminal/formats/TemplateFile.h"
#include "platform/SystemReason.h"
#include "platform/LangFormat.h"
#include "core/Language.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TIdentity {
    quint64 Device = 0, Inode = 0;
    qint64 Size = 0, ModifiedNs = 0, ChangedNs = 0;
};
struct TEntry {
    quint64 Number = 0;
    int Finger = 0;   // 1-10
    TIdentity Identity;
};

// The list's names in the template folder: none ends in ".fqt", so no scan of template
// files and no clean-up of the atomic writers' temporaries takes one for its own.
const QString ListPrefix = QStringLiteral("removal-");
const QString ListSuffix = QStringLiteral(".list");
const QString PartSuffix = QStringLiteral(".part");   // being written
const QString HeldSuffix = QStringLiteral(".held");   // a listed file moved aside to be looked at
const QString ListHeader = QStringLiteral("horvane template removal 2");   // with a mark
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

namespace {

// A list from before marks: the files of its numbers that no person names go, each
// while it is the file listed.
bool FinishUnmarked(const QString& appPath, const QString& list, const std::vector<TEntry>& entries,
                    const TRemovalMarks& marks, QStringList& problems)
{
    const QList<quint64> numbers = NumbersOf(entries);
    QString reason;
    const std::optional<QSet<quint64>> named = numbers.isEmpty() ? QSet<quint64>() : marks.Named(numbers, &reason);
    if (!named) {
        problems.append(WithSystemReason(list, reason));
        return false;
    }
    bool done = true;
    for (const TEntry& e : entries)
        if (!named->contains(e.Number) && !Take(appPath, list, e, &reason)) {
            problems.append(reason);
            done = false;
        }
    return done;
}

// The entries of a list, read without following a link; nullopt when it cannot be read
// or is not a list of ours.
std::optional<TParsedList> ReadList(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    QFile file;
    std::optional<TParsedList> list;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) list = ParseList(file.read(16 << 20));
    file.close();
    ::close(fd);
    return list;
}

bool RemoveName(const QString& path, QStringList& problems)
{
    if (::unlink(Native(path).constData()) == 0 || errno == ENOENT) return true;
    problems.append(WithSystemReason(path, SystemReason(errno)));
    return false;
}

}

bool FinishTemplateRemovals(const QString& appPath, const TRemovalMarks& marks, QString* error,
                            const std::function<void()>& pump)
{
    const QString folder = Folder(appPath);
    static const QRegularExpression listName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(ListPrefix) + "[A-Za-z0-9]{10}" + QRegularExpression::escape(ListSuffix)));
    static const QRegularExpression heldName(QRegularExpression::anchoredPattern(
        "(" + QRegularExpression::escape(ListPrefix) + "[A-Za-z0-9]{10}" + QRegularExpression::escape(ListSuffix) + ")\\.("
        "[0-9]{1,19})_([0-9])" + QRegularExpression::escape(HeldSuffix)));
    // One unsorted reading of a folder that may hold a site's every finger; links and
    // other odd entries are listed too, so that none is passed over in silence.
    // The names are matched here rather than by the iterator, so that the window is served
    // while a large folder is read, whatever it holds.
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (int seen = 0; it.hasNext();) {
        it.next();
        if (pump && ++seen % 2000 == 0) pump();
        if (const QString name = it.fileName(); name.startsWith(ListPrefix)) names << name;
    }
    // The reasons of everything that could not be judged or let go.
    QStringList problems;
    // The lists, with the files each moved aside (a list's own file may be gone).
    QHash<QString, QList<TEntry>> heldBy;
    QSet<QString> present;
    for (const QString& name : names) {
        if (const QRegularExpressionMatch held = heldName.match(name); held.hasMatch())
            heldBy[held.captured(1)].append({held.captured(2).toULongLong(), held.captured(3).toInt() + 1, {}});
        else if (listName.match(name).hasMatch()) {
            present.insert(name);
            heldBy[name];
        }
        // Never whole, so never marked and it moved nothing.
        else if (name.endsWith(PartSuffix) && listName.match(name.chopped(PartSuffix.size())).hasMatch())
            RemoveName(folder + name, problems);
    }
    for (auto it = heldBy.cbegin(); it != heldBy.cend(); ++it) {
        const QString& name = it.key();
        const QString path = folder + name;
        QString reason;
        const std::optional<bool> committed = marks.Committed(name, &reason);
        if (!committed) {
            problems.append(WithSystemReason(path, reason));
            continue;
        }
        bool done = true;
        if (*committed) {
            // The mark came after every listed file was moved: what was moved is all that goes.
            for (const TEntry& h : it.value()) done = RemoveName(HeldName(path, h), problems) && done;
            if (!done) continue;
            if (!marks.Forget(name, &reason)) {
                problems.append(WithSystemReason(path, reason));
                continue;
            }
            RemoveName(path, problems);
            continue;
        }
        for (const TEntry& h : it.value())
            if (!PutBack(HeldName(path, h), TemplateFilePath(appPath, h.Number, h.Finger), &reason)) {
                problems.append(reason);
                done = false;
            }
        if (!done || !present.contains(name)) continue;
        // Without a mark: a deletion that never committed, or a list from before marks.
        const std::optional<TParsedList> list = ReadList(path);
        if (list && !list->Marked) done = FinishUnmarked(appPath, path, list->Entries, marks, problems);
        // Only a list with a mark ever moved files: one that did is judged, whatever it holds.
        else if (!list && it.value().isEmpty()) {
            problems.append(FormatLangText(MessageText("MsgRemovalListUnreadable",
                                                    QStringLiteral("无法读取已删除人员的指纹文件清单，已保留：%s")),
                                        {path}));
            done = false;
        }
        if (done) RemoveName(path, problems);
    }
    if (error) *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}
