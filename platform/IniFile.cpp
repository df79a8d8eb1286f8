#include "platform/IniFile.h"
#include "platform/SystemReason.h"
#include "platform/FileNames.h"
#include "platform/TextCodec.h"
#include <cerrno>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QStringTokenizer>
#include <limits>

namespace {

constexpr int MaxValueLength = 2047;

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;    // section or key name
    QString value;   // key value, trimmed and unquoted
};

// Works on views: only the name and the value are copied, so a large value costs
// one copy.
ParsedLine parseLine(QStringView line)
{
    ParsedLine parsed;
    const QStringView t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return parsed;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        parsed.kind = LineKind::Section;
        parsed.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed().toString();
        return parsed;
    }
    parsed.kind = LineKind::Key;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0) {
        parsed.name = t.toString();
        return parsed;
    }
    parsed.name = t.left(eq).trimmed().toString();
    QStringView value = t.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    parsed.value = value.toString();
    return parsed;
}

struct IniText {
    QStringList lines;
    QList<ParsedLine> parsed;   // one per line
    QString eol = QStringLiteral("\n");
    bool utf8Bom = false;
};

// The file's text: UTF-16 by its BOM, UTF-8 when valid (one pass of the decoder both
// checks and decodes, so a large file costs one), else line by line, as a file of an
// older version that this program has since written to holds UTF-8 lines beside
// 8-bit ones in the code page.
QString decodeIniText(const QByteArray& bytes, int codePage, bool* legacy)
{
    *legacy = false;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeLegacyFile(bytes, codePage);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (!utf8.hasError())
        return text;
    *legacy = true;
    QStringList decoded;
    for (const QByteArray& line : bytes.split('\n'))
        decoded << DecodeUtf8OrLegacy(line, codePage);
    return decoded.join(QLatin1Char('\n'));
}

// Each line of the text without its line break.
template <class EachLine> void forEachLine(const QString& text, EachLine eachLine)
{
    for (QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        eachLine(line);
    }
}

IniText decodeIni(const QByteArray& bytes, int codePage)
{
    IniText ini;
    ini.utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
    bool legacy = false;
    const QString text = decodeIniText(bytes, codePage, &legacy);
    if (text.contains(QLatin1String("\r\n")))
        ini.eol = QStringLiteral("\r\n");
    forEachLine(text, [&](QStringView line) {
        ini.lines << line.toString();
        ini.parsed << parseLine(line);
    });
    if (!ini.lines.isEmpty() && ini.lines.last().isEmpty()) {
        ini.lines.removeLast();
        ini.parsed.removeLast();
    }
    return ini;
}

// The file is read on every call; only decoding and parsing are skipped when
// its bytes are the same as last time (a language change makes hundreds of
// lookups in one file). A missing file reads empty; *unreadable gets the system's
// reason when the file is there but cannot be read.
IniText loadIni(const QString& path, int codePage, QString* unreadable = nullptr)
{
    if (codePage == 0)
        codePage = AnsiCodePage;
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int reason = errno;
        if (unreadable && file.exists())
            *unreadable = FileReason(file, reason);
        return {};
    }
    const QByteArray bytes = file.readAll();

    struct Cached { QString path; int codePage; QByteArray bytes; IniText text; };
    static QMutex mutex;
    static QList<Cached> cache;   // most recent first
    constexpr int CacheSize = 4;
    QMutexLocker lock(&mutex);
    for (int i = 0; i < cache.size(); ++i) {
        if (cache[i].path == path && cache[i].codePage == codePage && cache[i].bytes == bytes) {
            cache.move(i, 0);
            return cache[0].text;
        }
    }
    IniText text = decodeIni(bytes, codePage);
    cache.prepend({path, codePage, bytes, text});
    if (cache.size() > CacheSize)
        cache.removeLast();
    return text;
}

// Where a key lives: the first section of that name, and the first key line of
// that name inside it (-1 when missing).
struct KeyPosition {
    int sectionLine = -1;
    int keyLine = -1;
    int lastContentLine = -1;   // last non-blank line of the section
    QString value;
};

KeyPosition findKey(const IniText& ini, const QString& section, const QString& key)
{
    KeyPosition pos;
    const QStringList& lines = ini.lines;
    for (int i = 0; i < lines.size(); ++i) {
        const ParsedLine& parsed = ini.parsed[i];
        if (parsed.kind == LineKind::Section) {
            if (pos.sectionLine >= 0)
                break;   // only the first section of that name counts
            if (parsed.name.compare(section, Qt::CaseInsensitive) == 0)
                pos.sectionLine = pos.lastContentLine = i;
            continue;
        }
        if (pos.sectionLine < 0)
            continue;
        if (!QStringView(lines[i]).trimmed().isEmpty())
            pos.lastContentLine = i;
        if (parsed.kind == LineKind::Key && pos.keyLine < 0 && parsed.name.compare(key, Qt::CaseInsensitive) == 0) {
            pos.keyLine = i;
            pos.value = parsed.value;
        }
    }
    return pos;
}

// Gives the key its value in the text: on the key's first line in the first section of
// that name, else on a new line after the section's last one, else in a new section at
// the end of the file.
void setKey(IniText& ini, const QString& section, const QString& key, const QString& value)
{
    const KeyPosition pos = findKey(ini, section, key);
    auto insert = [&ini](int at, const QString& line) {
        ini.lines.insert(at, line);
        ini.parsed.insert(at, parseLine(line));
    };
    if (pos.keyLine >= 0) {
        const QString& line = ini.lines[pos.keyLine];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString keyText = (eq < 0 ? QStringView(line) : QStringView(line).left(eq)).trimmed().toString();
        ini.lines[pos.keyLine] = keyText + QLatin1Char('=') + value;
        ini.parsed[pos.keyLine] = parseLine(ini.lines[pos.keyLine]);
    } else if (pos.sectionLine >= 0) {
        insert(pos.lastContentLine + 1, key + QLatin1Char('=') + value);
    } else {
        insert(int(ini.lines.size()), QLatin1Char('[') + section + QLatin1Char(']'));
        insert(int(ini.lines.size()), key + QLatin1Char('=') + value);
    }
}

} // namespace

bool ParseProfileInteger(const QString& text, qint64* value)
{
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty() || (base == 16 && s.size() > 8))
        return false;
    quint64 magnitude = 0;
    for (const QChar c : s) {
        const int digit = c.isDigit() ? c.unicode() - '0'
                          : base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0 || digit >= base || c.unicode() > 127)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    qint64 result;
    if (base == 16) {
        result = static_cast<qint32>(static_cast<quint32>(magnitude));   // $FFFFFFFF is -1, as the 32-bit reader had it
    } else {
        result = static_cast<qint64>(magnitude);
        if (result > (negative ? qint64(1) << 31 : std::numeric_limits<qint32>::max()))
            return false;
    }
    *value = negative ? -result : result;
    return true;
}

IniFile::IniFile(const QString& path, int codePage) : m_path(path), m_codePage(codePage) {}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const KeyPosition pos = findKey(loadIni(m_path, m_codePage), section, key);
    if (pos.keyLine < 0)
        return def;
    return pos.value.left(MaxValueLength);
}

static qint64 profileIntegerOr(const QString& text, qint64 def)
{
    qint64 value;
    return ParseProfileInteger(text, &value) ? value : def;
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def) const
{
    return profileIntegerOr(readString(section, key), def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::keyExists(const QString& section, const QString& key) const
{
    return findKey(loadIni(m_path, m_codePage), section, key).keyLine >= 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    return writeStrings({{section, key, value}});
}

bool IniFile::writeStrings(const QList<IniEntry>& entries)
{
    m_error.clear();
    QString unreadable;
    IniText ini = loadIni(m_path, m_codePage, &unreadable);
    if (!unreadable.isEmpty()) {
        // Writing now would replace every other key of the file with these.
        m_error = WithSystemReason(m_path, unreadable);
        return false;
    }
    for (const IniEntry& entry : entries) {
        QString value = entry.value;
        value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        setKey(ini, entry.section, entry.key, value);
    }

    QByteArray bytes = ini.utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += (ini.lines.join(ini.eol) + ini.eol).toUtf8();
    QString reason;
    if (!SaveFileAtomically(m_path, bytes, &reason)) {
        m_error = WithSystemReason(m_path, reason);
        return false;
    }
    // A file that an older install left open to every user is closed at its first write.
    MakeFilePrivate(m_path);
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, qint64 value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

IniSnapshot::IniSnapshot(const QString& path, int codePage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = decodeIniText(file.readAll(), codePage, &m_legacy);
    auto values = std::make_shared<QHash<QString, QHash<QString, QString>>>();
    QSet<QString> seenSections;
    QHash<QString, QString>* current = nullptr;
    forEachLine(text, [&](QStringView text) {
        const ParsedLine line = parseLine(text);
        if (line.kind == LineKind::Section) {
            const QString name = line.name.toLower();
            // Only the first section of a name counts, as in findKey.
            current = seenSections.contains(name) ? nullptr : &(*values)[name];
            seenSections.insert(name);
        } else if (line.kind == LineKind::Key && current) {
            const QString key = line.name.toLower();
            if (!current->contains(key))
                current->insert(key, line.value);
        }
    });
    m_values = std::move(values);
}

QString IniSnapshot::readString(const QString& section, const QString& key, const QString& def) const
{
    if (!m_values)
        return def;
    const auto s = m_values->constFind(section.toLower());
    if (s == m_values->cend())
        return def;
    const auto k = s->constFind(key.toLower());
    return k == s->cend() ? def : k->left(MaxValueLength);
}

qint64 IniSnapshot::readInteger(const QString& section, const QString& key, qint64 def) const
{
    return profileIntegerOr(readString(section, key), def);
}

bool IniSnapshot::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}
