#include "terminal/formats/TemplateFolder.h"
#include "core/Language.h"
#include "platform/FileNames.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString MarkerSuffix = QStringLiteral(".gen");
const QByteArray PersonWord = QByteArrayLiteral("person");
const QByteArray WaitingWord = QByteArrayLiteral("waiting");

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

// The fingers (bit finger - 1) whose files are there.
quint16 FingerFiles(const QString& appPath, quint64 number)
{
    quint16 fingers = 0;
    for (int finger = 1; finger <= MaxFingers; ++finger)
        if (QFile::exists(TemplateFilePath(appPath, number, finger))) fingers |= quint16(1u << (finger - 1));
    return fingers;
}

// Removes the finger files of the number (those of the fingers given, or every one),
// counted in *removed; one that is not there is no failure.
bool RemoveFingers(const QString& appPath, quint64 number, QStringList& problems, int* removed = nullptr,
                   quint16 fingers = 0xFFFF)
{
    bool done = true;
    for (int finger = 1; finger <= MaxFingers; ++finger) {
        if (!(fingers & (1u << (finger - 1)))) continue;
        const QString path = TemplateFilePath(appPath, number, finger);
        if (::unlink(Native(path).constData()) == 0) {
            if (removed) ++*removed;
        } else if (errno != ENOENT) {
            problems << WithSystemReason(path, SystemReason(errno));
            done = false;
        }
    }
    return done;
}

struct TListing {
    QHash<quint64, quint16> Fingers;
    QSet<quint64> Markers;
    QList<quint64> Numbers() const
    {
        QList<quint64> numbers = Fingers.keys();
        for (quint64 number : Markers)
            if (!Fingers.contains(number)) numbers << number;
        return numbers;
    }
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

QString MarkerBadText(const QString& path)
{
    return FormatLangText(MessageText("MsgTemplateMarkerBad",
                                      QStringLiteral("无法判断这些指纹模板文件属于谁，它们不会被使用：%s。请删除或移走该编号的指纹"
                                                     "模板文件和此文件，再重新登记或导入该编号的指纹")),
                          {QDir::toNativeSeparators(path)});
}

QString UseridsText(const QList<TTemplatePerson>& persons)
{
    QStringList userids;
    for (const TTemplatePerson& p : persons) userids << p.Userid;
    return userids.join(QStringLiteral(", "));
}

// Files that come with the number only cannot be given to one of several persons.
QString NumberSharedText(quint64 number, const QList<TTemplatePerson>& holders)
{
    return FormatLangText(
        MessageText("MsgTemplateNumberShared", QStringLiteral("编号 %s 有多名人员（%s），无法判断这些指纹属于谁，未写入。请给其中的其他人员另换编号，只让一名人员使用该编号，然后重新导入")),
        {QString::number(number), UseridsText(holders)});
}

} // namespace

// What stands under a number's marker name.
struct TTemplateFolder::TMarker {
    enum Kind { None, Legacy, Person, Waiting, Bad } Kind = None;
    qint64 Value = 0;   // a person's value, or an earlier version's generation
    QString Userid;     // whom waiting files wait for (empty: the number's first person)
    QString Why;        // a bad marker's text
    // Written by an earlier version, or none: judged by what the database kept then.
    bool OfEarlierBinding() const { return Kind == None || Kind == Legacy; }
};

// Whose a number's files are.
struct TTemplateFolder::TJudged {
    enum Kind { Theirs, Waiting, NoOnes, Unknown } Kind = NoOnes;
    TTemplatePerson Person;   // Theirs: the person; Waiting: whom they wait for (no one: the number's first person)
    bool Rebind = false;      // Theirs, but the marker does not name the person's value yet
    QString Why;              // Unknown: what to do
};

// Whom a write binds the files to.
struct TTemplateFolder::TTarget {
    std::optional<qint64> Key;   // the person's value; none: the files wait
    QString Userid;              // the person (or whom the files wait for)
};

QString TTemplateFolder::MarkerPath(quint64 number) const
{
    return Folder(appPath_) + QString::number(number) + MarkerSuffix;
}

std::optional<TTemplateFolder::TMarker> TTemplateFolder::Marker(quint64 number, QString* error) const
{
    const QString path = MarkerPath(number);
    TMarker marker;
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0) {
        if (errno == ENOENT) return marker;
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return std::nullopt;
    }
    marker.Kind = TMarker::Bad;
    marker.Why = MarkerBadText(path);
    // Only a file of ours is a marker; a folder or a link there is the user's.
    if (!S_ISREG(info.st_mode)) return marker;
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return TMarker();
        if (error) *error = WithSystemReason(path, SystemReason(errno));
        return std::nullopt;
    }
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    const int readError = errno;
    ::close(fd);
    if (n < 0) {
        if (error) *error = WithSystemReason(path, SystemReason(readError));
        return std::nullopt;
    }
    const QList<QByteArray> words = QByteArray(text, int(n)).simplified().split(' ');
    bool ok = false;
    if (words.size() == 2 && words[0] == PersonWord) {
        marker.Value = words[1].toLongLong(&ok);
        if (ok) marker.Kind = TMarker::Person;
    } else if (words[0] == WaitingWord && words.size() <= 2) {
        marker.Userid = words.size() == 2 ? QString::fromLatin1(words[1]) : QString();
        if (marker.Userid.isEmpty() || TerminalNumberOf(marker.Userid) == number) marker.Kind = TMarker::Waiting;
    } else if (words.size() == 1) {
        // An earlier version's generation.
        marker.Value = words[0].toLongLong(&ok);
        if (ok) marker.Kind = TMarker::Legacy;
    }
    if (marker.Kind != TMarker::Bad) marker.Why.clear();
    return marker;
}

TTemplateFolder::TJudged TTemplateFolder::Judge(quint64 number, const TMarker& marker, const QList<TTemplatePerson>& persons,
                                                const std::optional<TLegacyOwners>& legacy) const
{
    TJudged judged;
    const auto unknown = [&](const QString& why) {
        judged.Kind = TJudged::Unknown;
        judged.Why = why;
        return judged;
    };
    const auto carrying = [&](qint64 key) {
        QList<TTemplatePerson> found;
        for (const TTemplatePerson& p : persons)
            if (p.Key == key) found << p;
        return found;
    };
    const auto theirs = [&](const TTemplatePerson& person, bool rebind) {
        judged.Kind = TJudged::Theirs;
        judged.Person = person;
        judged.Rebind = rebind;
        return judged;
    };
    const auto shared = [&](const QList<TTemplatePerson>& holders) {
        return unknown(FormatLangText(MessageText("MsgTemplateOwnerShared",
                                                  QStringLiteral("无法判断编号 %s 的指纹模板文件属于人员 %s 中的哪一位，它们不会被使用："
                                                                 "%s。请删除或移走该编号的指纹模板文件，再重新登记或导入这些人员的指纹")),
                                      {QString::number(number), UseridsText(holders),
                                       QDir::toNativeSeparators(Folder(appPath_) + QString::number(number) + QStringLiteral("_*"))}));
    };
    switch (marker.Kind) {
    case TMarker::Bad: return unknown(marker.Why);
    case TMarker::Person: {
        const QList<TTemplatePerson> holders = carrying(marker.Value);
        if (holders.size() > 1) return shared(holders);
        if (holders.size() == 1) return theirs(holders.first(), false);
        return judged;
    }
    case TMarker::Waiting:
        for (const TTemplatePerson& p : persons)
            if (!marker.Userid.isEmpty() && p.Userid == marker.Userid) return theirs(p, true);
        if (!marker.Userid.isEmpty() || persons.isEmpty()) {
            judged.Kind = TJudged::Waiting;
            judged.Person.Userid = marker.Userid;
            return judged;
        }
        if (persons.size() > 1) return shared(persons);
        return theirs(persons.first(), true);
    case TMarker::None:
    case TMarker::Legacy: {
        if (!legacy || !legacy->Known)
            return unknown(FormatLangText(
                MessageText("MsgTemplateLegacyUnknown",
                            QStringLiteral("数据库已不再记录这些较早版本的指纹模板文件属于谁，它们不会被使用：%s。请删除或移走该编号的"
                                           "指纹模板文件，再重新登记或导入该编号的指纹")),
                {QDir::toNativeSeparators(Folder(appPath_) + QString::number(number) + QStringLiteral("_*"))}));
        const TLegacyOwner owner = legacy->Numbers.value(number);
        // Files marked with the number's generation then, or unmarked while it had none of
        // its own, were its holder's then; any other files were no one's already.
        const bool bound = marker.Kind == TMarker::Legacy ? marker.Value == owner.Generation : owner.Generation <= 0;
        if (!bound || owner.Holders == 0 || !owner.Holder) {
            if (bound && owner.Holders > 1) return shared(persons);
            return judged;
        }
        const QList<TTemplatePerson> holders = carrying(*owner.Holder);
        if (holders.size() > 1) return shared(holders);
        if (holders.size() == 1) return theirs(holders.first(), true);
        return judged;
    }
    }
    return judged;
}

std::optional<TTemplateFolder::TJudged> TTemplateFolder::JudgeWith(quint64 number, const TMarker& marker,
                                                                  const QList<TTemplatePerson>& persons, QString* error) const
{
    std::optional<TLegacyOwners> legacy;
    if (marker.OfEarlierBinding()) {
        legacy = owners_.Legacy(QList<quint64>{number}, error);
        if (!legacy) return std::nullopt;
    }
    return Judge(number, marker, persons, legacy);
}

std::optional<TTemplateFolder::TJudged> TTemplateFolder::JudgeNumber(quint64 number, QString* error) const
{
    const std::optional<TMarker> marker = Marker(number, error);
    if (!marker) return std::nullopt;
    const auto persons = owners_.Persons(QList<quint64>{number}, error);
    if (!persons) return std::nullopt;
    return JudgeWith(number, *marker, persons->value(number), error);
}

bool TTemplateFolder::Rebind(quint64 number, const TTemplatePerson& person, QString* error) const
{
    const auto key = owners_.Claim(person.Userid, error);
    if (!key) return false;
    // Gone since it was judged: the next judgement finds the files no one's.
    return !*key || Bind(number, {**key, person.Userid}, error);
}

void TTemplateFolder::Adopt(const QList<quint64>& numbers) const
{
    if (numbers.isEmpty()) return;
    const TFolderLock lock(appPath_);
    if (!lock.Held(nullptr)) return;
    for (quint64 number : numbers) {
        // Judged again under the lock: another program may have bound them since.
        const std::optional<TJudged> judged = JudgeNumber(number, nullptr);
        if (judged && judged->Kind == TJudged::Theirs && judged->Rebind) Rebind(number, judged->Person, nullptr);
    }
}

void TTemplateFolder::BindStored(const QStringList& userids) const
{
    QList<quint64> numbers;
    for (const QString& userid : userids)
        if (const auto number = TerminalNumberOf(userid); number && QFileInfo::exists(MarkerPath(*number))) numbers << *number;
    Adopt(numbers);
}

bool TTemplateFolder::Bind(quint64 number, const TTarget& target, QString* error) const
{
    const QString marker = MarkerPath(number);
    const QByteArray text = target.Key ? PersonWord + ' ' + QByteArray::number(*target.Key) + '\n'
                                       : WaitingWord + (target.Userid.isEmpty() ? QByteArray() : ' ' + target.Userid.toLatin1()) + '\n';
    QString reason;
    if (SaveFileAtomically(marker, text, &reason)) return true;
    if (error) *error = WithSystemReason(marker, reason);
    return false;
}

std::optional<QHash<QString, quint16>> TTemplateFolder::Fingers(QString* error) const
{
    const TListing listing = ListFolder(appPath_);
    QHash<QString, quint16> fingers;
    if (listing.Fingers.isEmpty()) return fingers;
    const auto persons = owners_.Persons(std::nullopt, error);
    if (!persons) return std::nullopt;
    // What the database kept of the previous binding, asked once, at its first file.
    std::optional<TLegacyOwners> legacy;
    QList<quint64> adopted;
    for (auto it = listing.Fingers.cbegin(); it != listing.Fingers.cend(); ++it) {
        TMarker marker;
        if (listing.Markers.contains(it.key())) {
            // A marker that cannot be read binds the files to no one here.
            const std::optional<TMarker> read = Marker(it.key(), nullptr);
            if (read) marker = *read;
            else marker.Kind = TMarker::Bad;
        }
        if (!legacy && marker.OfEarlierBinding()) {
            legacy = owners_.Legacy(std::nullopt, error);
            if (!legacy) return std::nullopt;
        }
        const TJudged judged = Judge(it.key(), marker, persons->value(it.key()), legacy);
        if (judged.Kind != TJudged::Theirs) continue;
        fingers.insert(judged.Person.Userid, it.value());
        if (judged.Rebind) adopted << it.key();
    }
    Adopt(adopted);
    return fingers;
}

std::optional<quint16> TTemplateFolder::FingersOf(const QString& userid, QString* error) const
{
    const std::optional<quint64> number = TerminalNumberOf(userid);
    if (!number) return quint16(0);
    const quint16 fingers = FingerFiles(appPath_, *number);
    // No file: nothing whose owner the database need be asked about.
    if (fingers == 0) return fingers;
    const std::optional<TJudged> judged = JudgeNumber(*number, error);
    if (!judged) return std::nullopt;
    if (judged->Kind != TJudged::Theirs || judged->Person.Userid != userid) return quint16(0);
    if (judged->Rebind) Adopt({*number});
    return fingers;
}

TTemplateFolder::TRead TTemplateFolder::Read(const QString& userid, int finger, TFingerTemplate& data, QString* error) const
{
    const std::optional<quint64> number = TerminalNumberOf(userid);
    if (!number) return TRead::None;
    const QString path = TemplateFilePath(appPath_, *number, finger);
    // A finger never enrolled costs no question to the database.
    if (!QFile::exists(path)) return TRead::None;
    const std::optional<TJudged> judged = JudgeNumber(*number, error);
    if (!judged) return TRead::Failed;
    if (judged->Kind == TJudged::Unknown) {
        if (error) *error = judged->Why;
        return TRead::Unjudgeable;
    }
    if (judged->Kind != TJudged::Theirs || judged->Person.Userid != userid) return TRead::None;
    if (judged->Rebind) Adopt({*number});
    if (ReadTemplateFile(path, data)) return TRead::Read;
    return QFile::exists(path) ? TRead::Damaged : TRead::None;
}

bool TTemplateFolder::Put(const std::optional<QString>& userid, quint64 number, int finger,
                          const std::function<bool(const QString&, QString*)>& put, QString* error) const
{
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    const auto persons = owners_.Persons(QList<quint64>{number}, error);
    if (!persons) return false;
    const QList<TTemplatePerson> holders = persons->value(number);
    // Whom the files are written for: the person named, or the number's only person.
    TTarget target;
    if (userid) {
        target.Userid = *userid;
    } else if (holders.size() > 1) {
        if (error) *error = NumberSharedText(number, holders);
        return false;
    } else if (holders.size() == 1) {
        target.Userid = holders.first().Userid;
    }
    if (!target.Userid.isEmpty()) {
        // A value of the person's own before anything is bound to them; a person not
        // stored yet has their files wait for them.
        const auto key = owners_.Claim(target.Userid, error);
        if (!key) return false;
        target.Key = *key;
    }
    const std::optional<TMarker> marker = Marker(number, error);
    if (!marker) return false;
    QStringList problems;
    bool bound = false;
    if (marker->Kind != TMarker::None || FingerFiles(appPath_, number) != 0) {
        const std::optional<TJudged> verdict = JudgeWith(number, *marker, holders, error);
        if (!verdict) return false;
        const TJudged& judged = *verdict;
        switch (judged.Kind) {
        case TJudged::Unknown:
            // Files that cannot be judged are written over by no one.
            if (error) *error = judged.Why;
            return false;
        case TJudged::Theirs:
            if (!target.Key || judged.Person.Userid != target.Userid) {
                if (error)
                    *error = FormatLangText(MessageText("MsgTemplateNumberTaken",
                                                        QStringLiteral("编号 %s 的指纹模板文件属于人员 %s，没有为人员 %s 写入")),
                                            {QString::number(number), judged.Person.Userid,
                                             target.Userid.isEmpty() ? QString::number(number) : target.Userid});
                return false;
            }
            bound = !judged.Rebind;
            break;
        case TJudged::Waiting:
            // Files that wait for this very person (a stick's: for the number's first
            // person) stay; any others go.
            if (!target.Key && marker->Userid == target.Userid) bound = true;
            else RemoveFingers(appPath_, number, problems);
            break;
        case TJudged::NoOnes:
            RemoveFingers(appPath_, number, problems);
            break;
        }
    }
    if (!problems.isEmpty()) {
        if (error) *error = problems.join(QStringLiteral("; "));
        return false;
    }
    if (!bound && !Bind(number, target, error)) return false;
    const QString path = TemplateFilePath(appPath_, number, finger);
    QString reason;
    if (put(path, &reason)) return true;
    if (error) *error = WithSystemReason(path, reason);
    return false;
}

namespace {
bool WriteInto(const TFingerTemplate& data, const QString& path, QString* reason) { return WriteTemplateFile(path, data, reason); }
}

namespace {
// The number whose file names are the person's; none (told in *error) for a staff number
// that names no file.
std::optional<quint64> FileNumberOf(const QString& userid, QString* error)
{
    const std::optional<quint64> number = TerminalNumberOf(userid);
    if (!number && error)
        *error = FormatLangText(MessageText("MsgTemplateNoNumber", QStringLiteral("人员编号 %s 不是终端上的编号，无法保存指纹模板")),
                                {userid});
    return number;
}
}

bool TTemplateFolder::Write(const QString& userid, int finger, const TFingerTemplate& data, QString* error) const
{
    const std::optional<quint64> number = FileNumberOf(userid, error);
    return number
           && Put(userid, *number, finger, [&](const QString& path, QString* reason) { return WriteInto(data, path, reason); },
                  error);
}

bool TTemplateFolder::Place(const QString& userid, int finger, const QString& file, QString* error) const
{
    const std::optional<quint64> number = FileNumberOf(userid, error);
    return number && Put(
        userid, *number, finger,
        [&](const QString& path, QString* reason) {
            // rename() replaces the target in one step: the old file or the new one, never neither.
            if (std::rename(Native(file).constData(), Native(path).constData()) == 0) return true;
            *reason = SystemReason(errno);
            return false;
        },
        error);
}

bool TTemplateFolder::Judgeable(quint64 number, QString* why) const
{
    const auto persons = owners_.Persons(QList<quint64>{number}, why);
    if (!persons) return false;
    const QList<TTemplatePerson> holders = persons->value(number);
    if (holders.size() > 1) {
        if (why) *why = NumberSharedText(number, holders);
        return false;
    }
    const std::optional<TMarker> marker = Marker(number, why);
    if (!marker) return false;
    // Nothing there: nothing to judge.
    if (marker->Kind == TMarker::None && FingerFiles(appPath_, number) == 0) return true;
    const std::optional<TJudged> judged = JudgeWith(number, *marker, holders, why);
    if (!judged) return false;
    if (judged->Kind != TJudged::Unknown) return true;
    if (why) *why = judged->Why;
    return false;
}

std::optional<quint16> TTemplateFolder::FingersOfNumber(quint64 number, QString* error) const
{
    const quint16 fingers = FingerFiles(appPath_, number);
    if (fingers == 0) return fingers;
    const std::optional<TJudged> judged = JudgeNumber(number, error);
    if (!judged) return std::nullopt;
    if (judged->Kind == TJudged::Theirs) {
        if (judged->Rebind) Adopt({number});
        return fingers;
    }
    // Files that wait for the number's first person are the number's; those that wait for
    // one person are theirs only.
    return judged->Kind == TJudged::Waiting && judged->Person.Userid.isEmpty() ? fingers : quint16(0);
}

bool TTemplateFolder::WriteForNumber(quint64 number, int finger, const TFingerTemplate& data, QString* error) const
{
    return Put(std::nullopt, number, finger, [&](const QString& path, QString* reason) { return WriteInto(data, path, reason); },
               error);
}

bool TTemplateFolder::Sweep(QString* error, const std::function<void()>& pump, QStringList* unjudgeable, int* removed) const
{
    return SweepNumbers(std::nullopt, error, pump, unjudgeable, removed);
}

bool TTemplateFolder::Sweep(const QList<quint64>& numbers, QString* error, const std::function<void()>& pump,
                            QStringList* unjudgeable, int* removed) const
{
    return numbers.isEmpty() || SweepNumbers(numbers, error, pump, unjudgeable, removed);
}

bool TTemplateFolder::SweepNumbers(const std::optional<QList<quint64>>& numbers, QString* error,
                                   const std::function<void()>& pump, QStringList* unjudgeable, int* removed) const
{
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    // Under the lock no write of either program is under way: what a killed one left goes.
    if (!numbers) RemoveTemplateLeftovers(appPath_);
    // One reading of the folder: only the files there are judged, and only the numbers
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
        held = listing.Numbers();
    }
    if (held.isEmpty()) return true;
    const auto persons = owners_.Persons(numbers ? std::optional<QList<quint64>>(held) : std::nullopt, error);
    if (!persons) return false;
    QStringList problems, unjudged;
    // What the database kept of the previous binding, asked once, when the first file of
    // that binding is met (most folders hold none).
    std::optional<TLegacyOwners> legacy;
    int gone = 0;
    // One pass reads, judges and removes, number by number, the window answering between.
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (pump && i % 200 == 199) pump();
        const quint64 number = held[i];
        QString reason;
        const std::optional<TMarker> marker = listing.Markers.contains(number) ? Marker(number, &reason) : TMarker();
        if (!marker) {
            problems << reason;
            continue;
        }
        if (!legacy && marker->OfEarlierBinding()) {
            legacy = owners_.Legacy(numbers ? std::optional<QList<quint64>>(held) : std::nullopt, error);
            if (!legacy) return false;
        }
        const TJudged verdict = Judge(number, *marker, persons->value(number), legacy);
        switch (verdict.Kind) {
        case TJudged::Unknown: unjudged << verdict.Why; break;
        case TJudged::Waiting: break;
        case TJudged::Theirs:
            if (verdict.Rebind && !Rebind(number, verdict.Person, &reason)) problems << reason;
            break;
        case TJudged::NoOnes: {
            // The files first: a marker left alone binds nothing. Only the files the
            // reading found: a folder of a site's every finger costs one removal a file.
            if (!RemoveFingers(appPath_, number, problems, &gone, listing.Fingers.value(number))) break;
            const QString path = MarkerPath(number);
            if (listing.Markers.contains(number) && ::unlink(Native(path).constData()) != 0 && errno != ENOENT)
                problems << WithSystemReason(path, SystemReason(errno));
            break;
        }
        }
    }
    if (removed) *removed += gone;
    if (unjudgeable) *unjudgeable << unjudged;
    else problems << unjudged;
    if (error && !problems.isEmpty()) *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}
