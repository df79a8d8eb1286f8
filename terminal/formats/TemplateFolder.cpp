#include "terminal/formats/TemplateFolder.h"
#include "core/Language.h"
#include "platform/FileNames.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString MarkerSuffix = QStringLiteral(".gen");

QString Folder(const QString& appPath) { return appPath + QStringLiteral("Template/"); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Held while a program binds, writes or sweeps; given up when it goes out of scope (or
// its program ends).
class TFolderLock {
public:
    explicit TFolderLock(const QString& appPath)
    {
        const QString folder = Folder(appPath);
        QDir().mkpath(folder);
        // The folder itself carries the lock: no file is left in it for it.
        fd_ = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = WithSystemReason(folder, SystemReason(errno));
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~TFolderLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Held(QString* error) const
    {
        if (fd_ < 0 && error) *error = error_;
        return fd_ >= 0;
    }

private:
    int fd_ = -1;
    QString error_;
};

// Removes every finger file of the number; one that is not there is no failure.
bool RemoveFingers(const QString& appPath, quint64 number, QString* error)
{
    for (int finger = 1; finger <= MaxFingers; ++finger) {
        const QString path = TemplateFilePath(appPath, number, finger);
        if (::unlink(Native(path).constData()) != 0 && errno != ENOENT) {
            if (error) *error = WithSystemReason(path, SystemReason(errno));
            return false;
        }
    }
    return true;
}

struct TListing {
    QHash<quint64, quint16> Fingers;
    QSet<quint64> Markers;
};

// <id>_<finger - 1>.fqt and <id>.gen, the id in decimal without leading zeros: one
// unsorted reading of a folder that may hold a site's every finger. A marker's name
// counts whatever stands there (a folder, a link): it must not pass for "no marker".
TListing ListFolder(const QString& appPath, const std::function<void()>& pump = {})
{
    TListing listing;
    QDirIterator files(Folder(appPath), {QStringLiteral("*_?.fqt"), QStringLiteral("*") + MarkerSuffix},
                       QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot
                           | QDir::CaseSensitive);
    for (int seen = 1; files.hasNext(); ++seen) {
        files.next();
        if (pump && seen % 2000 == 0) pump();
        const QString name = files.fileName();
        const bool marker = name.endsWith(MarkerSuffix);
        if (!marker && !files.fileInfo().isFile()) continue;
        const qsizetype cut = name.size() - (marker ? MarkerSuffix.size() : 6);
        bool numeric = false;
        const quint64 id = name.left(cut).toULongLong(&numeric);
        if (!numeric || QString::number(id) != name.left(cut)) continue;
        if (marker) {
            listing.Markers.insert(id);
            continue;
        }
        const QChar index = name[cut + 1];
        if (index >= u'0' && index <= u'9') listing.Fingers[id] |= quint16(1u << (index.unicode() - u'0'));
    }
    return listing;
}

QString UnjudgeableText(const QString& path)
{
    return FormatLangText(MessageText("MsgTemplateMarkerBad",
                                      QStringLiteral("无法判断这些指纹模板文件属于谁，它们不会被使用：%s。请删除或移走该编号的指纹"
                                                     "模板文件和此文件，再重新登记或导入该编号的指纹")),
                          {QDir::toNativeSeparators(path)});
}
}

QString TTemplateFolder::MarkerPath(quint64 number) const
{
    return Folder(appPath_) + QString::number(number) + MarkerSuffix;
}

std::optional<TTemplateFolder::TBound> TTemplateFolder::Bound(quint64 number, QString* error) const
{
    const QString path = MarkerPath(number);
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0) {
        if (errno == ENOENT) return TBound();
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return std::nullopt;
    }
    // Only a file of ours is a marker; a folder or a link there is the user's.
    if (!S_ISREG(info.st_mode)) {
        if (error) *error = UnjudgeableText(path);
        return std::nullopt;
    }
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return TBound();
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return std::nullopt;
    }
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    const int readError = errno;
    ::close(fd);
    if (n < 0) {
        if (error) *error = WithSystemReason(path, SystemReason(readError));
        return std::nullopt;
    }
    bool ok = false;
    const qint64 generation = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    if (ok) return TBound(generation);
    if (error) *error = UnjudgeableText(path);
    return std::nullopt;
}

bool TTemplateFolder::Judgeable(quint64 number, QString* why) const { return Bound(number, why).has_value(); }

std::optional<QHash<quint64, quint16>> TTemplateFolder::Fingers(QString* error) const
{
    TListing listing = ListFolder(appPath_);
    if (listing.Fingers.isEmpty()) return listing.Fingers;
    const std::optional<QHash<quint64, qint64>> generations = generations_.All(error);
    if (!generations) return std::nullopt;
    for (auto it = listing.Fingers.begin(); it != listing.Fingers.end();) {
        const std::optional<TBound> bound = listing.Markers.contains(it.key()) ? Bound(it.key(), nullptr) : TBound();
        const bool theirs = bound && Owns(*bound, generations->value(it.key(), 0));
        it = theirs ? std::next(it) : listing.Fingers.erase(it);
    }
    return listing.Fingers;
}

std::optional<bool> TTemplateFolder::PresentPersons(quint64 number, QString* error) const
{
    const std::optional<qint64> present = generations_.Of(number, error);
    if (!present) return std::nullopt;
    const std::optional<TBound> bound = Bound(number, error);
    if (!bound) return std::nullopt;
    return Owns(*bound, *present);
}

std::optional<quint16> TTemplateFolder::FingersOf(quint64 number, QString* error) const
{
    quint16 fingers = 0;
    for (int finger = 1; finger <= MaxFingers; ++finger)
        if (QFile::exists(TemplateFilePath(appPath_, number, finger))) fingers |= quint16(1u << (finger - 1));
    // No file: nothing whose owner the database need be asked about.
    if (fingers == 0) return fingers;
    const std::optional<bool> theirs = PresentPersons(number, error);
    if (!theirs) return std::nullopt;
    return *theirs ? fingers : quint16(0);
}

TTemplateFolder::TRead TTemplateFolder::Read(quint64 number, int finger, TFingerTemplate& data, QString* error) const
{
    const QString path = TemplateFilePath(appPath_, number, finger);
    // A finger never enrolled costs no question to the database.
    if (!QFile::exists(path)) return TRead::None;
    const std::optional<bool> theirs = PresentPersons(number, error);
    if (!theirs) return TRead::Failed;
    if (!*theirs) return TRead::None;
    if (ReadTemplateFile(path, data)) return TRead::Read;
    return QFile::exists(path) ? TRead::Damaged : TRead::None;
}

bool TTemplateFolder::BindLocked(quint64 number, qint64 present, QString* error) const
{
    // Files that cannot be judged are written over by no one.
    const std::optional<TBound> bound = Bound(number, error);
    if (!bound) return false;
    if (*bound == present) return true;
    // Files there of an earlier person of the number go before the marker names the
    // present person; files from before markers that are still theirs stay, now marked.
    if (!Owns(*bound, present) && !RemoveFingers(appPath_, number, error)) return false;
    const QString marker = MarkerPath(number);
    QString reason;
    if (SaveFileAtomically(marker, QByteArray::number(present) + '\n', &reason)) return true;
    if (error) *error = WithSystemReason(marker, reason);
    return false;
}

bool TTemplateFolder::Put(quint64 number, int finger, const std::function<bool(const QString&, QString*)>& put,
                          QString* error) const
{
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    // A number that has no generation yet is given one: files bound to "none" would pass
    // to the next person of the number once its row went (deleted by hand, say).
    const std::optional<qint64> present = generations_.Claim(number, error);
    if (!present || !BindLocked(number, *present, error)) return false;
    const QString path = TemplateFilePath(appPath_, number, finger);
    QString reason;
    if (put(path, &reason)) return true;
    if (error) *error = WithSystemReason(path, reason);
    return false;
}

bool TTemplateFolder::Write(quint64 number, int finger, const TFingerTemplate& data, QString* error) const
{
    return Put(number, finger, [&](const QString& path, QString* reason) { return WriteTemplateFile(path, data, reason); },
               error);
}

bool TTemplateFolder::Place(quint64 number, int finger, const QString& file, QString* error) const
{
    return Put(
        number, finger,
        [&](const QString& path, QString* reason) {
            // rename() replaces the target in one step: the old file or the new one, never neither.
            if (std::rename(Native(file).constData(), Native(path).constData()) == 0) return true;
            *reason = SystemReason(errno);
            return false;
        },
        error);
}

bool TTemplateFolder::Sweep(QString* error, const std::function<void()>& pump, QStringList* unjudgeable) const
{
    return SweepNumbers(std::nullopt, error, pump, unjudgeable);
}

bool TTemplateFolder::Sweep(const QList<quint64>& numbers, QString* error, const std::function<void()>& pump,
                            QStringList* unjudgeable) const
{
    return numbers.isEmpty() || SweepNumbers(numbers, error, pump, unjudgeable);
}

bool TTemplateFolder::SweepNumbers(const std::optional<QList<quint64>>& numbers, QString* error,
                                   const std::function<void()>& pump, QStringList* unjudgeable) const
{
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    // Under the lock no write of either program is under way: what a killed one left goes.
    if (!numbers) RemoveTemplateLeftovers(appPath_);
    // One reading of the folder: only the files there are removed, and only the numbers
    // that have any are asked for.
    const TListing listing = ListFolder(appPath_, pump);
    QList<quint64> held;
    if (numbers) {
        QSet<quint64> asked;
        for (quint64 number : *numbers)
            if ((listing.Fingers.contains(number) || listing.Markers.contains(number)) && !asked.contains(number)) {
                asked.insert(number);
                held << number;
            }
    } else {
        held = listing.Fingers.keys();
        for (quint64 number : listing.Markers)
            if (!listing.Fingers.contains(number)) held << number;
    }
    if (held.isEmpty()) return true;
    const std::optional<QHash<quint64, qint64>> generations =
        numbers ? generations_.Some(held, error) : generations_.All(error);
    if (!generations) return false;
    QStringList problems, unjudged;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const quint64 number = held[i];
        if (pump && i % 200 == 199) pump();
        QString reason;
        const std::optional<TBound> bound = listing.Markers.contains(number) ? Bound(number, &reason) : TBound();
        if (!bound) {
            unjudged << reason;
            continue;
        }
        if (Owns(*bound, generations->value(number, 0))) continue;
        const quint16 fingers = listing.Fingers.value(number);
        for (int finger = 1; finger <= MaxFingers; ++finger) {
            const QString path = TemplateFilePath(appPath_, number, finger);
            if ((fingers & (1u << (finger - 1))) && ::unlink(Native(path).constData()) != 0 && errno != ENOENT)
                problems << WithSystemReason(path, SystemReason(errno));
        }
        const QString marker = MarkerPath(number);
        if (listing.Markers.contains(number) && ::unlink(Native(marker).constData()) != 0 && errno != ENOENT)
            problems << WithSystemReason(marker, SystemReason(errno));
    }
    if (unjudgeable) *unjudgeable << unjudged;
    else problems << unjudged;
    if (error && !problems.isEmpty()) *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}
