#include "terminal/formats/TemplateFolder.h"
#include "core/Language.h"
#include "platform/EventPump.h"
#include "platform/FileNames.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString MarkerSuffix = QStringLiteral(".key");
// Where a marker is made before it takes its name (a leftover is a killed write's).
const QString MarkerTemporary = QStringLiteral(".key.new");
// Earlier versions' markers: a file holding the number's generation, "person <value>",
// "waiting" or "waiting <staff number>".
const QString EarlierSuffix = QStringLiteral(".gen");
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

// The template folder held open while many of its names are looked at.
} // namespace

class TFolderNames {
public:
    TFolderNames() = default;
    explicit TFolderNames(const QString& appPath)
        : fd_(::open(Native(Folder(appPath)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~TFolderNames()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFolderNames(const TFolderNames&) = delete;
    TFolderNames& operator=(const TFolderNames&) = delete;
    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // <number> and what follows it (a printf pattern of one int).
    static std::array<char, 48> Name(quint64 number, const char* rest, int value = 0)
    {
        std::array<char, 48> name{};
        const int n = std::snprintf(name.data(), name.size(), "%llu", static_cast<unsigned long long>(number));
        std::snprintf(name.data() + n, name.size() - size_t(n), rest, value);
        return name;
    }

private:
    int fd_ = -1;
};

namespace {

// What one reading of the folder found, number by number.
struct TListing {
    QHash<quint64, quint16> Fingers;
    QSet<quint64> Markers;       // <number>.key
    QSet<quint64> Earlier;       // <number>.gen
    QStringList Temporaries;     // markers killed before they took their name
    bool Whole = true;           // false: the reading was ended early
    QList<quint64> Numbers() const
    {
        QSet<quint64> numbers = Markers + Earlier;
        for (auto it = Fingers.cbegin(); it != Fingers.cend(); ++it) numbers.insert(it.key());
        return numbers.values();
    }
};

// The number a name of the folder starts with (decimal, no leading zeros) and what
// follows it; false for any other name.
bool SplitName(const char* name, quint64& number, const char*& rest)
{
    const char* p = name;
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (p - name >= 20) return false;
        number = number * 10 + quint64(*p - '0');
    }
    rest = p;
    return true;
}

// One unsorted reading of a folder that may hold a site's every finger: the names
// alone tell the files, the markers and the temporaries.
// pump's false ends the reading: the listing is then not Whole.
TListing ListFolder(const QString& appPath, const std::function<bool()>& pump = {})
{
    TListing listing;
    const QByteArray folder = Native(Folder(appPath));
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return listing;
    int seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (pump && ++seen % 2000 == 0 && !pump()) {
            listing.Whole = false;
            break;
        }
        quint64 number = 0;
        const char* rest = nullptr;
        if (!SplitName(entry->d_name, number, rest)) continue;
        if (rest[0] == '_' && rest[1] >= '0' && rest[1] <= '9' && std::strcmp(rest + 2, ".fqt") == 0) {
            // A finger is a file (or a link to one); a folder of that name is none.
            bool file = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat info {};
                file = ::stat((folder + entry->d_name).constData(), &info) == 0 && S_ISREG(info.st_mode);
            }
            if (file) listing.Fingers[number] |= quint16(1u << (rest[1] - '0'));
        } else if (MarkerSuffix == QLatin1String(rest)) {
            listing.Markers.insert(number);
        } else if (EarlierSuffix == QLatin1String(rest)) {
            listing.Earlier.insert(number);
        } else if (MarkerTemporary == QLatin1String(rest)) {
            listing.Temporaries << QString::fromLocal8Bit(entry->d_name);
        }
    }
    ::closedir(dir);
    return listing;
}

// From this many numbers on, one reading of the folder costs less than a look at each.
constexpr qsizetype ListedFrom = 2000;

bool Exists(const QString& path)
{
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0;
}

// The fingers (bit finger - 1) whose files are there.
// folder, when open, is the template folder: names are looked up in it without making
// a path for each (a grid of a site's persons looks at many).
quint16 FingerFiles(const QString& appPath, quint64 number, const TFolderNames& folder = {})
{
    quint16 fingers = 0;
    for (int finger = 1; finger <= MaxFingers; ++finger) {
        struct stat info {};
        const int found = folder.Open()
                              ? ::fstatat(folder.Fd(), TFolderNames::Name(number, "_%d.fqt", finger - 1).data(), &info, 0)
                              : ::stat(Native(TemplateFilePath(appPath, number, finger)).constData(), &info);
        if (found == 0 && S_ISREG(info.st_mode)) fingers |= quint16(1u << (finger - 1));
    }
    return fingers;
}

QString NumberFiles(const QString& appPath, quint64 number)
{
    return QDir::toNativeSeparators(Folder(appPath) + QString::number(number) + QStringLiteral("_*"));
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
    return FormatLangText(MessageText("MsgTemplateNumberShared",
                                      QStringLiteral("编号 %s 有多名人员（%s），无法判断这些指纹属于谁，未写入。请给其中的其他人员另换编号，"
                                                     "只让一名人员使用该编号，然后重新导入")),
                          {QString::number(number), UseridsText(holders)});
}

QList<TTemplatePerson> Carrying(const QList<TTemplatePerson>& persons, qint64 key)
{
    QList<TTemplatePerson> found;
    for (const TTemplatePerson& p : persons)
        if (p.Carries(key)) found << p;
    return found;
}

} // namespace

// What stands under a number's marker names.
struct TTemplateFolder::TMarker {
    enum Kind { None, Legacy, Person, Waiting, Bad } Kind = None;
    qint64 Value = 0;      // a person's value, or an earlier version's generation
    QString Userid;        // Waiting: whom an earlier version's files wait for (empty: the number's first person)
    QString Why;           // a bad marker's text
    bool Earlier = true;   // none, or an earlier version's: the next sweep gives the files a marker of this kind
    bool Link = false;     // a link, as the previous version made them: the next sweep makes it a file
    // Judged by what the database kept when it changed to person-bound values.
    bool OfEarlierBinding() const { return Kind == None || Kind == Legacy; }
};

// Whose a number's files are.
struct TTemplateFolder::TJudged {
    enum Kind { Theirs, Waiting, NoOnes, Unknown } Kind = NoOnes;
    TTemplatePerson Person;   // Theirs: the person
    bool Rebind = false;      // Theirs, under an earlier version's marker (or none)
    QString Why;              // Unknown: what to do
};

struct TTemplateFolder::TNumberState {
    std::optional<TMarker> Marker;
    quint16 Fingers = 0;
    QList<TTemplatePerson> Holders;
    std::optional<qint64> Waiting;   // read where the files' value is carried by no one
    std::optional<TJudged> Verdict;
};

QString TTemplateFolder::MarkerPath(quint64 number) const
{
    return Folder(appPath_) + QString::number(number) + MarkerSuffix;
}

QString TTemplateFolder::EarlierMarkerPath(quint64 number) const
{
    return Folder(appPath_) + QString::number(number) + EarlierSuffix;
}

std::optional<TTemplateFolder::TMarker> TTemplateFolder::Marker(quint64 number, QString* error, const TFolderNames* folder) const
{
    // Looked up in the folder held open without making a path (a site's grid looks at many).
    const bool atFolder = folder && folder->Open();
    const QByteArray name = atFolder ? QByteArray() : Native(MarkerPath(number));
    const std::array<char, 48> relative = TFolderNames::Name(number, ".key");
    // A file (of nothing but the value) is read, a link (the previous version's) read
    // where it points, without following it either way.
    char value[64];
    ssize_t n = -1;
    int reason = 0;
    TMarker marker;
    marker.Earlier = false;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = atFolder ? ::openat(folder->Fd(), relative.data(), flags) : ::open(name.constData(), flags);
    if (fd >= 0) {
        n = ::read(fd, value, sizeof value);
        reason = n < 0 ? errno : 0;
        ::close(fd);
        // A folder of the user's under the marker's name is no marker.
        if (reason == EISDIR) reason = 0;
    } else if (errno == ELOOP) {
        marker.Link = true;
        n = atFolder ? ::readlinkat(folder->Fd(), relative.data(), value, sizeof value) : ::readlink(name.constData(), value, sizeof value);
        reason = n < 0 ? errno : 0;
    } else {
        reason = errno;
    }
    if (reason == ENOENT) return EarlierMarker(number, error);
    if (reason != 0) {
        if (error) *error = WithSystemReason(MarkerPath(number), SystemReason(reason));
        return std::nullopt;
    }
    // The value as this program writes it, and as an editor saves it (a line's end, blanks
    // around it); a value written in any other form (a sign, a leading zero) was no
    // program's, and binds the files to no one.
    if (n > 0 && n < qsizetype(sizeof value)) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
        const char* first = value;
        const char* last = value + n;
        while (first < last && blank(*first)) ++first;
        while (last > first && blank(last[-1])) --last;
        const auto [end, failed] = std::from_chars(first, last, marker.Value);
        char again[32];
        const auto written = std::to_chars(again, again + sizeof again, marker.Value);
        if (first < last && failed == std::errc() && end == last && written.ptr - again == last - first
            && std::memcmp(again, first, size_t(last - first)) == 0) {
            marker.Kind = TMarker::Person;
            return marker;
        }
    }
    marker.Kind = TMarker::Bad;
    marker.Why = MarkerBadText(MarkerPath(number));
    return marker;
}

std::optional<TTemplateFolder::TMarker> TTemplateFolder::EarlierMarker(quint64 number, QString* error) const
{
    const QString path = EarlierMarkerPath(number);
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
        marker.Value = words[0].toLongLong(&ok);
        if (ok) marker.Kind = TMarker::Legacy;
    }
    if (marker.Kind != TMarker::Bad) marker.Why.clear();
    return marker;
}

TTemplateFolder::TJudged TTemplateFolder::Judge(quint64 number, const TMarker& marker, const QList<TTemplatePerson>& persons,
                                                std::optional<qint64> waiting, const std::optional<TLegacyOwners>& legacy) const
{
    TJudged judged;
    const auto unknown = [&](const QString& why) {
        judged.Kind = TJudged::Unknown;
        judged.Why = why;
        return judged;
    };
    const auto theirs = [&](const TTemplatePerson& person) {
        judged.Kind = TJudged::Theirs;
        judged.Person = person;
        judged.Rebind = marker.Earlier;
        return judged;
    };
    const auto shared = [&](const QList<TTemplatePerson>& holders) {
        return unknown(FormatLangText(MessageText("MsgTemplateOwnerShared",
                                                  QStringLiteral("无法判断编号 %s 的指纹模板文件属于人员 %s 中的哪一位，它们不会被使用："
                                                                 "%s。请删除或移走该编号的指纹模板文件，再重新登记或导入这些人员的指纹")),
                                      {QString::number(number), UseridsText(holders), NumberFiles(appPath_, number)}));
    };
    const auto carried = [&](qint64 key) {
        const QList<TTemplatePerson> holders = Carrying(persons, key);
        if (holders.size() > 1) return shared(holders);
        if (holders.size() == 1) return theirs(holders.first());
        return judged;
    };
    switch (marker.Kind) {
    case TMarker::Bad: return unknown(marker.Why);
    case TMarker::Person:
        if (Carrying(persons, marker.Value).isEmpty() && waiting == marker.Value) {
            // Taken before the number had a person: the first one added takes the value.
            judged.Kind = TJudged::Waiting;
            return judged;
        }
        return carried(marker.Value);
    case TMarker::Waiting:
        // An earlier version's files that waited for a person: theirs once stored; a
        // backup that never stored them left them to no one.
        if (!marker.Userid.isEmpty()) {
            for (const TTemplatePerson& p : persons)
                if (p.Userid == marker.Userid) return theirs(p);
            return judged;
        }
        if (persons.size() > 1) return shared(persons);
        if (persons.size() == 1) return theirs(persons.first());
        judged.Kind = TJudged::Waiting;
        return judged;
    case TMarker::None:
    case TMarker::Legacy: {
        if (!legacy || !legacy->Known)
            return unknown(FormatLangText(
                MessageText("MsgTemplateLegacyUnknown",
                            QStringLiteral("数据库已不再记录这些较早版本的指纹模板文件属于谁，它们不会被使用：%s。请删除或移走该编号的"
                                           "指纹模板文件，再重新登记或导入该编号的指纹")),
                {NumberFiles(appPath_, number)}));
        const auto found = legacy->Numbers.constFind(number);
        if (found == legacy->Numbers.cend()) {
            // Every file this program or an earlier version wrote has a marker, or a number
            // the database kept: these were put in by hand, or copied without their markers
            // (a previous version's links), and whose they are cannot be told.
            if (marker.Kind == TMarker::None)
                return unknown(FormatLangText(
                    MessageText("MsgTemplateUnmarked",
                                QStringLiteral("编号 %s 的指纹模板文件旁没有标记（.key 文件），无法判断属于谁，它们不会被使用：%s。"
                                               "若 Template 文件夹是从别处复制来的，请先在原处运行一次本程序，再把整个文件夹连同 "
                                               ".key 文件重新复制过来；否则请删除这些文件，再重新登记或导入该编号的指纹")),
                    {QString::number(number), NumberFiles(appPath_, number)}));
            return judged;
        }
        const TLegacyOwner& owner = *found;
        // Files marked with the number's generation then, or unmarked while it had none of
        // its own, were its holder's then; any other files were no one's already.
        const bool bound = marker.Kind == TMarker::Legacy ? marker.Value == owner.Generation : owner.Generation <= 0;
        if (!bound || owner.Holders == 0) return judged;
        if (owner.Holders > 1 || !owner.Holder) return shared(persons);
        return carried(*owner.Holder);
    }
    }
    return judged;
}

std::optional<TTemplateFolder::TJudged> TTemplateFolder::JudgeNumber(quint64 number, const TMarker& marker, QString* error,
                                                                    QList<TTemplatePerson>* personsOut,
                                                                    std::optional<qint64>* waitingOut) const
{
    auto persons = owners_.Persons(QList<quint64>{number}, error);
    if (!persons) return std::nullopt;
    // Files whose value a person of the number carries are theirs, whatever waits. Else
    // the waiting value is read, then the persons again: a person added in between has
    // taken it by the time they are read, so files are never judged no one's while a
    // person takes them.
    std::optional<qint64> waiting;
    if (marker.Kind != TMarker::Person || Carrying(persons->value(number), marker.Value).isEmpty()) {
        const auto kept = owners_.Waiting(QList<quint64>{number}, error);
        if (!kept) return std::nullopt;
        if (kept->contains(number)) waiting = kept->value(number);
        persons = owners_.Persons(QList<quint64>{number}, error);
        if (!persons) return std::nullopt;
    }
    std::optional<TLegacyOwners> legacy;
    if (marker.OfEarlierBinding()) {
        legacy = owners_.Legacy(QList<quint64>{number}, error);
        if (!legacy) return std::nullopt;
    }
    if (personsOut) *personsOut = persons->value(number);
    if (waitingOut) *waitingOut = waiting;
    return Judge(number, marker, persons->value(number), waiting, legacy);
}

std::optional<TTemplateFolder::TJudged> TTemplateFolder::JudgeNumber(quint64 number, QString* error) const
{
    const std::optional<TMarker> marker = Marker(number, error);
    if (!marker) return std::nullopt;
    return JudgeNumber(number, *marker, error);
}

bool TTemplateFolder::Bind(quint64 number, qint64 key, QString* error) const
{
    const QString marker = MarkerPath(number);
    const QByteArray made = Native(Folder(appPath_) + QString::number(number) + MarkerTemporary);
    const auto fail = [&](int reason) {
        if (error) *error = WithSystemReason(marker, SystemReason(reason));
        ::unlink(made.constData());
        return false;
    };
    // An ordinary file holding the value: every copy of the folder keeps it (a FAT stick
    // holds no links). It is made aside and takes the marker's name in one step. Its
    // writing to the disk starts at once without being waited for: the sync of the
    // template file written next carries it (a sync of its own would slow a stick's
    // import by half), and a sweep that binds many syncs the disk once.
    if (::unlink(made.constData()) != 0 && errno != ENOENT) return fail(errno);
    const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno);
    const QByteArray value = QByteArray::number(key);
    errno = 0;
    const bool written = ::write(fd, value.constData(), size_t(value.size())) == value.size();
    const int reason = errno ? errno : ENOSPC;
    if (written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
    if (!written) return fail(reason);
    if (::rename(made.constData(), Native(marker).constData()) != 0) return fail(errno);
    // An earlier version's marker says nothing any more.
    ::unlink(Native(EarlierMarkerPath(number)).constData());
    return true;
}

std::optional<QHash<QString, quint16>> TTemplateFolder::Fingers(QString* error) const
{
    const auto persons = owners_.Persons(std::nullopt, error);
    if (!persons) return std::nullopt;
    QList<TTemplatePerson> all;
    for (const QList<TTemplatePerson>& of : *persons) all << of;
    return Fingers(all, error);
}

std::optional<QHash<QString, quint16>> TTemplateFolder::Fingers(const QList<TTemplatePerson>& persons, QString* error) const
{
    QHash<quint64, QList<TTemplatePerson>> byNumber;
    for (const TTemplatePerson& p : persons)
        if (const std::optional<quint64> number = TerminalNumberOf(p.Userid)) byNumber[*number] << p;
    QHash<QString, quint16> fingers;
    if (byNumber.isEmpty()) return fingers;
    const TFolderNames names(appPath_);
    std::optional<TListing> listing;
    if (byNumber.size() >= ListedFrom) listing = ListFolder(appPath_);
    const auto fingersOf = [&](quint64 number) {
        return listing ? listing->Fingers.value(number) : FingerFiles(appPath_, number, names);
    };
    // The persons whose value a number's marker names; then no other person of the
    // number may carry it too (a value copied by hand).
    QHash<quint64, std::pair<TTemplatePerson, qint64>> named;
    QList<qint64> values;
    QList<quint64> earlier;
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it) {
        const quint64 number = it.key();
        if (listing && !listing->Markers.contains(number)) {
            if (listing->Earlier.contains(number) && listing->Fingers.contains(number)) earlier << number;
            continue;
        }
        QString reason;
        const std::optional<TMarker> marker = Marker(number, &reason, &names);
        // A marker that cannot be read binds the files to no one here.
        if (!marker) continue;
        if (marker->Kind == TMarker::Person && !marker->Earlier) {
            const TTemplatePerson* holder = nullptr;
            int holders = 0;
            for (const TTemplatePerson& p : it.value())
                if (p.Carries(marker->Value) && ++holders == 1) holder = &p;
            if (holders != 1) continue;
            named.insert(number, {*holder, marker->Value});
            values << marker->Value;
        } else if (marker->Kind != TMarker::None && marker->Kind != TMarker::Bad) {
            // Files with no marker at all wait for the next sweep (every start), which
            // gives those of an earlier version's holder a marker; a bad one binds them
            // to no one.
            earlier << number;
        }
    }
    if (!named.isEmpty()) {
        const auto repeated = owners_.Repeated(values, error);
        if (!repeated) return std::nullopt;
        QHash<std::pair<quint64, qint64>, int> carrying;
        if (!repeated->isEmpty()) {
            const auto carriers = owners_.Carriers(repeated->values(), error);
            if (!carriers) return std::nullopt;
            for (const TTemplatePerson& p : *carriers)
                if (const std::optional<quint64> number = TerminalNumberOf(p.Userid))
                    for (qint64 value : *repeated)
                        if (p.Carries(value)) ++carrying[{*number, value}];
        }
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            const auto& [person, value] = *it;
            if (repeated->contains(value) && carrying.value({it.key(), value}) != 1) continue;
            if (const quint16 f = fingersOf(it.key())) fingers.insert(person.Userid, f);
        }
    }
    // Files still under an earlier version's marker, until the next sweep gives them one
    // of this kind: judged one by one.
    for (quint64 number : earlier) {
        const std::optional<TJudged> judged = JudgeNumber(number, error);
        if (!judged) return std::nullopt;
        if (judged->Kind != TJudged::Theirs) continue;
        for (const TTemplatePerson& p : byNumber.value(number))
            if (p.Userid == judged->Person.Userid)
                if (const quint16 f = fingersOf(number)) fingers.insert(p.Userid, f);
    }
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
    return judged->Kind == TJudged::Theirs && judged->Person.Userid == userid ? fingers : quint16(0);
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
    if (ReadTemplateFile(path, data)) return TRead::Read;
    return QFile::exists(path) ? TRead::Damaged : TRead::None;
}

std::optional<TTemplateFolder::TNumberState> TTemplateFolder::StateOf(quint64 number, QString* error) const
{
    TNumberState state;
    const std::optional<TMarker> marker = Marker(number, error);
    if (!marker) return std::nullopt;
    state.Marker = *marker;
    state.Fingers = FingerFiles(appPath_, number);
    // Nothing there: nothing to judge, only the number's persons to ask for.
    if (marker->Kind == TMarker::None && state.Fingers == 0) {
        const auto persons = owners_.Persons(QList<quint64>{number}, error);
        if (!persons) return std::nullopt;
        state.Holders = persons->value(number);
        return state;
    }
    state.Verdict = JudgeNumber(number, *marker, error, &state.Holders, &state.Waiting);
    if (!state.Verdict) return std::nullopt;
    return state;
}

// The number's files are owner's: nothing is written for target (the number's waiting
// value where empty).
static QString NumberTakenText(quint64 number, const QString& owner, const QString& target)
{
    return FormatLangText(MessageText("MsgTemplateNumberTaken",
                                      QStringLiteral("编号 %s 的指纹模板文件属于人员 %s，没有为人员 %s 写入")),
                          {QString::number(number), owner, target.isEmpty() ? QString::number(number) : target});
}

TTemplateFolder::TNumberWrite TTemplateFolder::Put(const std::optional<QString>& userid, std::optional<qint64> newPersonKey,
                                                   quint64 number, int finger,
                                                   const std::function<bool(const QString&, QString*)>& put, bool keepHeld,
                                                   QString* error) const
{
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return TNumberWrite::Failed;
    const std::optional<TNumberState> state = StateOf(number, error);
    if (!state) return TNumberWrite::Failed;
    const TMarker& marker = *state->Marker;
    const std::optional<TJudged>& verdict = state->Verdict;
    // Whom the files are written for, and the value they are bound to.
    QString target;
    std::optional<qint64> key;
    if (userid) {
        target = *userid;
    } else if (state->Holders.size() > 1) {
        if (error) *error = NumberSharedText(number, state->Holders);
        return TNumberWrite::Shared;
    } else if (state->Holders.size() == 1) {
        target = state->Holders.first().Userid;
    }
    if (verdict && verdict->Kind == TJudged::Unknown) {
        // Files that cannot be judged are written over by no one.
        if (error) *error = verdict->Why;
        return TNumberWrite::Unjudgeable;
    }
    for (const TTemplatePerson& p : state->Holders)
        if (p.Userid == target) key = p.Key;
    if (!target.isEmpty() && !key) {
        // The person's own value, given one first if they have none.
        const auto claimed = owners_.Claim(target, error);
        if (!claimed) return TNumberWrite::Failed;
        key = *claimed;
        if (!key && userid) key = newPersonKey;
        if (!key && userid) {
            if (error)
                *error = FormatLangText(MessageText("MsgTemplatePersonNotStored",
                                                    QStringLiteral("人员 %s 不在数据库中，未保存其指纹模板")),
                                        {target});
            return TNumberWrite::Failed;
        }
    }
    // No person holds the number (or its only one went meanwhile): the files wait for
    // the number's waiting value.
    if (!key) {
        key = state->Waiting ? state->Waiting : owners_.Wait(number, error);
        if (!key) return TNumberWrite::Failed;
        target.clear();
    }
    bool bound = false, kept = true;
    // The marker names this value already, as a marker of this kind.
    const bool current = marker.Kind == TMarker::Person && !marker.Earlier && !marker.Link && marker.Value == *key;
    if (verdict && verdict->Kind == TJudged::Theirs) {
        if (verdict->Person.Userid != target) {
            if (error) *error = NumberTakenText(number, verdict->Person.Userid, target);
            return TNumberWrite::Failed;
        }
        // Whatever writes for a present person (an enrolment, a backup, their stick)
        // binds the number's files to their own value, those they took with the number's
        // waiting value too: a copy of the database put back with the value waiting
        // again revives a wait over what was written while it waited, never over theirs.
        bound = current;
    } else if (verdict) {
        // Files bound to this very value stay (the stick's that wait for it, those of a
        // person the writer has not stored yet), and an earlier version's that waited
        // for the number's first person wait for its value now; any others go.
        if (marker.Kind == TMarker::Person && marker.Value == *key) bound = current;
        else kept = marker.Kind == TMarker::Waiting && target.isEmpty();
    }
    if (keepHeld && kept && (state->Fingers & (1u << (finger - 1)))) return TNumberWrite::Held;
    // A write that fails (a full disk) leaves no marker without files beside it.
    const auto failed = [&] {
        if (FingerFiles(appPath_, number) == 0)
            for (const QString& path : {MarkerPath(number), EarlierMarkerPath(number)}) ::unlink(Native(path).constData());
        return TNumberWrite::Failed;
    };
    if (!kept) {
        QStringList problems;
        if (!RemoveFingers(appPath_, number, problems)) {
            if (error) *error = problems.join(QStringLiteral("; "));
            return failed();
        }
    }
    if (!bound && !Bind(number, *key, error)) return failed();
    const QString path = TemplateFilePath(appPath_, number, finger);
    QString reason;
    if (put(path, &reason)) return TNumberWrite::Written;
    if (error) *error = WithSystemReason(path, reason);
    return failed();
}

namespace {
bool WriteInto(const TFingerTemplate& data, const QString& path, QString* reason) { return WriteTemplateFile(path, data, reason); }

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

bool TTemplateFolder::Write(const QString& userid, int finger, const TFingerTemplate& data, QString* error,
                            std::optional<qint64> newPersonKey) const
{
    const std::optional<quint64> number = FileNumberOf(userid, error);
    return number
           && Put(userid, newPersonKey, *number, finger,
                  [&](const QString& path, QString* reason) { return WriteInto(data, path, reason); }, false, error)
                  == TNumberWrite::Written;
}

std::optional<QString> TTemplateFolder::WriteRefusal(const QString& userid, QString* error) const
{
    QString why;
    const std::optional<quint64> number = FileNumberOf(userid, &why);
    if (!number) return why;
    const std::optional<TNumberState> state = StateOf(*number, error);
    if (!state) return std::nullopt;
    const std::optional<TJudged>& verdict = state->Verdict;
    if (verdict && verdict->Kind == TJudged::Unknown) return verdict->Why;
    if (verdict && verdict->Kind == TJudged::Theirs && verdict->Person.Userid != userid)
        return NumberTakenText(*number, verdict->Person.Userid, userid);
    return QString();
}

bool TTemplateFolder::Place(const QString& userid, int finger, const QString& file, QString* error) const
{
    const std::optional<quint64> number = FileNumberOf(userid, error);
    return number && Put(
        userid, std::nullopt, *number, finger,
        [&](const QString& path, QString* reason) {
            // rename() replaces the target in one step: the old file or the new one, never neither.
            if (std::rename(Native(file).constData(), Native(path).constData()) == 0) return true;
            *reason = SystemReason(errno);
            return false;
        },
        false, error) == TNumberWrite::Written;
}

TTemplateFolder::TNumberWrite TTemplateFolder::WriteForNumber(quint64 number, int finger, const TFingerTemplate& data,
                                                              bool replace, QString* why) const
{
    return Put(std::nullopt, std::nullopt, number, finger,
               [&](const QString& path, QString* reason) { return WriteInto(data, path, reason); }, !replace, why);
}

bool TTemplateFolder::Sweep(QString* error, const TSweepPump& pump, TSwept* swept) const
{
    return SweepAndTell(std::nullopt, error, pump, swept);
}

bool TTemplateFolder::Sweep(const QList<quint64>& numbers, QString* error, const TSweepPump& pump,
                            TSwept* swept) const
{
    return numbers.isEmpty() || SweepAndTell(numbers, error, pump, swept);
}

bool TTemplateFolder::SweepAndTell(const std::optional<QList<quint64>>& numbers, QString* error,
                                   const TSweepPump& pump, TSwept* swept) const
{
    TSwept own;
    TSwept& into = swept ? *swept : own;
    const qsizetype before = into.Unjudgeable.size();
    QString reason;
    const bool done = SweepNumbers(numbers, into, &reason, pump);
    QStringList problems;
    if (!done && !reason.isEmpty()) problems << reason;
    if (!swept) problems << into.Unjudgeable.mid(before);
    if (error && !problems.isEmpty()) *error = problems.join(QStringLiteral("; "));
    return done && problems.isEmpty();
}

bool TTemplateFolder::SweepNumbers(const std::optional<QList<quint64>>& numbers, TSwept& swept, QString* error,
                                   const TSweepPump& pump) const
{
    const std::function<bool()> reading = pump ? std::function<bool()>([&pump] { return pump(0, 0); }) : nullptr;
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    // A person without a value (an earlier layout put back) is given theirs before any of
    // their files is judged no one's.
    if (!owners_.GiveMissing(error)) return false;
    TListing listing;
    if (!numbers) {
        // Under the lock no write of either program is under way: what a killed one left goes.
        RemoveTemplateLeftovers(appPath_);
        listing = ListFolder(appPath_, reading);
        for (const QString& name : listing.Temporaries) ::unlink(Native(Folder(appPath_) + name).constData());
    } else if (numbers->size() >= ListedFrom) {
        // The files of a deletion of many: one reading of the folder, kept to those numbers.
        const QSet<quint64> asked(numbers->cbegin(), numbers->cend());
        listing = ListFolder(appPath_, reading);
        for (auto it = listing.Fingers.begin(); it != listing.Fingers.end();)
            it = asked.contains(it.key()) ? std::next(it) : listing.Fingers.erase(it);
        listing.Markers &= asked;
        listing.Earlier &= asked;
    } else {
        // A look at each number given, whatever the folder holds.
        const TFolderNames names(appPath_);
        int seen = 0;
        for (quint64 number : QSet<quint64>(numbers->cbegin(), numbers->cend())) {
            if (pump && ++seen % 200 == 0 && !pump(0, 0)) return false;
            if (const quint16 fingers = FingerFiles(appPath_, number, names)) listing.Fingers.insert(number, fingers);
            if (Exists(MarkerPath(number))) listing.Markers.insert(number);
            if (Exists(EarlierMarkerPath(number))) listing.Earlier.insert(number);
        }
    }
    if (!listing.Whole) return false;
    const QList<quint64> held = listing.Numbers();
    if (held.isEmpty()) return true;
    // The waiting values before the persons (see JudgeNumber); asked in parts, the window
    // answering between them, where numbers are given (a deletion's thousands).
    std::optional<QHash<quint64, qint64>> waiting;
    if (!numbers) {
        waiting = owners_.Waiting(std::nullopt, error);
        if (!waiting) return false;
    } else {
        waiting.emplace();
        constexpr qsizetype NumbersPerPart = 500;
        for (qsizetype first = 0; first < held.size(); first += NumbersPerPart) {
            if (pump && first > 0 && !pump(0, 0)) return false;
            const auto part = owners_.Waiting(held.mid(first, NumbersPerPart), error);
            if (!part) return false;
            waiting->insert(*part);
        }
    }
    QStringList problems;
    QHash<quint64, TMarker> markers;
    QList<qint64> values;
    QList<quint64> earlier;
    bool legacyNeeded = false;
    const TFolderNames names(appPath_);
    // Each number is read, then judged: the steps the pump is told of.
    const qsizetype steps = 2 * held.size();
    for (qsizetype i = 0; i < held.size(); ++i) {
        // A marker is a file to open and read: 500 of them take a few tens of milliseconds.
        if (pump && i % 500 == 499 && !pump(i, steps)) return false;
        const quint64 number = held[i];
        QString reason;
        const std::optional<TMarker> marker =
            listing.Markers.contains(number) || listing.Earlier.contains(number) ? Marker(number, &reason, &names) : TMarker();
        if (!marker) {
            problems << reason;
            continue;
        }
        markers.insert(number, *marker);
        if (marker->Kind == TMarker::Person) values << marker->Value;
        else if (marker->Kind != TMarker::Bad) earlier << number;
        legacyNeeded = legacyNeeded || marker->OfEarlierBinding();
    }
    // The persons judged: those who carry a marker's value, and every person of a number
    // under an earlier version's marker.
    QHash<quint64, QList<TTemplatePerson>> persons;
    QSet<QString> carrying;
    // Asked in parts, the window answering between them: a sweep of a site's numbers asks
    // about thousands of values. A person carrying values of two parts is taken once.
    constexpr qsizetype ValuesPerPart = 500;
    for (qsizetype first = 0; first < values.size(); first += ValuesPerPart) {
        if (pump && first > 0 && !pump(held.size(), steps)) return false;
        const auto carriers = owners_.Carriers(values.mid(first, ValuesPerPart), error);
        if (!carriers) return false;
        for (const TTemplatePerson& p : *carriers) {
            if (carrying.contains(p.Userid)) continue;
            carrying.insert(p.Userid);
            if (const std::optional<quint64> number = TerminalNumberOf(p.Userid)) persons[*number] << p;
        }
    }
    if (!earlier.isEmpty()) {
        const auto ofNumbers = owners_.Persons(earlier, error);
        if (!ofNumbers) return false;
        for (auto it = ofNumbers->cbegin(); it != ofNumbers->cend(); ++it) {
            QList<TTemplatePerson>& of = persons[it.key()];
            for (const TTemplatePerson& p : it.value())
                if (std::none_of(of.cbegin(), of.cend(), [&](const TTemplatePerson& q) { return q.Userid == p.Userid; })) of << p;
        }
    }
    std::optional<TLegacyOwners> legacy;
    if (legacyNeeded) {
        legacy = owners_.Legacy(numbers ? std::optional<QList<quint64>>(held) : std::nullopt, error);
        if (!legacy) return false;
    }
    qsizetype done = 0;
    bool bound = false;   // markers written: the disk is synced once at the end
    const auto bind = [&](quint64 number, qint64 key, QString* reason) { return (bound = true) && Bind(number, key, reason); };
    // A link kept names its value as a file would: where the caller asks, its rewrite waits
    // (20,000 of them cost seconds of the disk's time).
    const auto rewriteLink = [&](quint64 number, qint64 key, QString* reason) {
        if (!swept.LeaveLinks) return bind(number, key, reason);
        swept.Links << number;
        return true;
    };
    bool stopped = false;
    for (auto it = markers.cbegin(); it != markers.cend(); ++it) {
        // A number no one's costs a removal a file and its marker's: measured at 80-130 ms
        // for 200 numbers of two files on a busy PC.
        if (pump && ++done % 50 == 0 && !pump(held.size() + done, steps)) {
            stopped = true;
            break;
        }
        const quint64 number = it.key();
        const TMarker& marker = it.value();
        const TJudged verdict = Judge(number, marker, persons.value(number),
                                      waiting->contains(number) ? std::optional<qint64>(waiting->value(number)) : std::nullopt,
                                      legacy);
        QString reason;
        switch (verdict.Kind) {
        case TJudged::Unknown: swept.Unjudgeable << verdict.Why; break;
        case TJudged::Waiting:
            // An earlier version's files that waited for the number's first person wait
            // for the number's waiting value from now on, on every PC.
            if (marker.Kind == TMarker::Waiting) {
                const std::optional<qint64> key = owners_.Wait(number, &reason);
                if (!key || !bind(number, *key, &reason)) problems << reason;
            } else if (marker.Link && !rewriteLink(number, marker.Value, &reason)) {
                problems << reason;
            }
            break;
        case TJudged::Theirs:
            if (verdict.Rebind) {
                const auto key = verdict.Person.Key ? std::optional<std::optional<qint64>>(verdict.Person.Key)
                                                    : owners_.Claim(verdict.Person.Userid, &reason);
                // Gone since they were read: the next sweep finds the files no one's.
                if (!key || (*key && !bind(number, **key, &reason))) problems << reason;
            } else if (marker.Link && !rewriteLink(number, marker.Value, &reason)) {
                problems << reason;
            }
            break;
        case TJudged::NoOnes: {
            // The files first: a marker left alone binds nothing. Only the files the
            // reading found: a folder of a site's every finger costs one removal a file.
            int gone = 0;
            const bool removed = RemoveFingers(appPath_, number, problems, &gone, listing.Fingers.value(number));
            swept.Removed += gone;
            if (gone > 0) swept.Numbers << number;
            if (!removed) break;
            for (const QString& path : {MarkerPath(number), EarlierMarkerPath(number)})
                if (::unlink(Native(path).constData()) != 0 && errno != ENOENT)
                    problems << WithSystemReason(path, SystemReason(errno));
            break;
        }
        }
    }
    if (bound) ::syncfs(names.Fd());
    if (error && !problems.isEmpty()) *error = problems.join(QStringLiteral("; "));
    return !stopped && problems.isEmpty();
}

bool TTemplateFolder::RewriteLinks(const QList<quint64>& numbers, QString* error, const TRewriteGo& go) const
{
    if (numbers.isEmpty()) return true;
    const TFolderLock lock(appPath_);
    if (!lock.Held(error)) return false;
    const TFolderNames names(appPath_);
    QStringList problems;
    bool bound = false;
    qsizetype i = 0;
    for (; i < numbers.size(); ++i) {
        // A marker costs a file made and renamed: the window answers every fifty.
        if (go && i % 50 == 0 && !go(i, numbers.size())) break;
        QString reason;
        // Read again under the lock: the other program may have bound the number since.
        const std::optional<TMarker> marker = Marker(numbers[i], &reason, &names);
        if (!marker) {
            problems << reason;
            continue;
        }
        if (!marker->Link || marker->Kind != TMarker::Person) continue;
        if (Bind(numbers[i], marker->Value, &reason)) bound = true;
        else problems << reason;
    }
    if (go && i == numbers.size()) go(i, i);
    if (bound) RunBesideWindow([fd = names.Fd()] { ::syncfs(fd); });
    if (error && !problems.isEmpty()) *error = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}
