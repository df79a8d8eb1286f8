/*
 * Checks IniFile against files written into a temporary folder, reading each back as raw bytes.
 * Section and key names match whatever their case and surrounding blanks, and the first match
 * wins. Integers are read in decimal, $ hex or 0x hex, and anything else gives the default. A
 * write replaces one line in place, adds a key to its section or adds a section at the end, and
 * leaves every other line as it was. Also covered: values cut at 2047 characters, missing,
 * unwritable and unreadable files, and older encodings read right and written back as UTF-8.
 */
#include "platform/IniFile.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
// comparison in the test rather than here.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An ASSERT inside this void helper returns only from the helper; the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each line exercises one reading rule. The line before any header belongs to no section, so
// "orphan" is never found. The second header, spelled "[system]", shows that only the first
// section of a name is read.
const QByteArray RulesFile =
    "; comment line\r\n"
    "orphan=before any section\r\n"
    "[ System ]\r\n"
    "  Style  =  Black  \r\n"
    "QUOTED=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Dec=-42\r\n"
    "Dollar=$1393\r\n"
    "Hex=0x1393\r\n"
    "Neg=-$10\r\n"
    "AllOnes=$FFFFFFFF\r\n"
    "Octalish=010\r\n"
    "TooBig=2147483648\r\n"
    "Truth=True\r\n"
    "Five=5\r\n"
    "Zero=0\r\n"
    "Blank=   \r\n"
    "Mixed=12abc\r\n"
    "[system]\r\n"
    "Late=second section of the same name is never read\r\n"
    "[Other]\r\n"
    "Style=White\r\n";

} // namespace

TEST(IniFile, ReadRules)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rules.ini");
    writeAll(path, RulesFile);
    const IniFile ini(path);

    // Names are given in a different case from the file. "DEF" is the default passed in, so it
    // marks a key that was not found.
    struct { const char* section; const char* key; const char* expected; } strings[] = {
        {"system", "style", "Black"},        // case and blanks
        {"SYSTEM", "Quoted", "  spaced  "},  // quotes stripped, inside kept
        {"System", "Single", "x"},
        {"System", "Half", "\"open"},        // unmatched quote stays
        {"System", "Empty", ""},             // existing empty value reads empty
        {"System", "Dup", "first"},          // first match wins
        {"System", "Late", "DEF"},           // only the first [System]
        {"System", "orphan", "DEF"},
        {"Other", "Style", "White"},
        {"Missing", "Style", "DEF"},
        {"System", "Missing", "DEF"},
    };
    for (const auto& c : strings)
        EXPECT_EQ(ini.readString(c.section, c.key, "DEF"), QString::fromUtf8(c.expected)) << c.section << "/" << c.key;
    // An existing key with an empty value still counts as present.
    EXPECT_TRUE(ini.keyExists("system", "EMPTY"));
    EXPECT_FALSE(ini.keyExists("System", "Nope"));

    // Worked values: $1393 and 0x1393 are both 4096+768+144+3 = 5011, and -$10 is -16. $FFFFFFFF
    // gives -1, and "010" is decimal 10, not octal. 2147483648 is one past the largest 32-bit int,
    // so it falls back to 77, as do "True", empty, blank, "12abc" and missing values.
    struct { const char* key; qint64 expected; } ints[] = {
        {"Dec", -42}, {"Dollar", 5011}, {"Hex", 5011}, {"Neg", -16}, {"AllOnes", -1}, {"Octalish", 10},
        {"TooBig", 77}, {"Truth", 77}, {"Empty", 77}, {"Blank", 77}, {"Mixed", 77}, {"Missing", 77},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.readInteger("System", c.key, 77), c.expected) << c.key;

    // readBool reads an integer, so "True" gives whichever default is passed, 5 reads true and 0
    // reads false.
    EXPECT_FALSE(ini.readBool("System", "Truth", false));   // "True" is no integer: the default
    EXPECT_TRUE(ini.readBool("System", "Truth", true));
    EXPECT_TRUE(ini.readBool("System", "Five", false));
    EXPECT_FALSE(ini.readBool("System", "Zero", true));
}

TEST(IniFile, LongValueIsCutAndMissingFileGivesDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.ini");
    // 2048 characters are written and 2047 are read back: the value is cut at 2047.
    writeAll(path, "[S]\nK=" + QByteArray(2048, 'x') + "\n");
    EXPECT_EQ(IniFile(path).readString("S", "K"), QString(2047, 'x'));

    const IniFile missing(dir.filePath("none.ini"));
    EXPECT_EQ(missing.readString("S", "K", "d"), "d");
    EXPECT_EQ(missing.readInteger("S", "K", 9), 9);
    EXPECT_FALSE(QFile::exists(missing.fileName()));   // reading never creates the file
}

TEST(IniFile, WriteRules)
{
    // Two keys differ only in case, and one line has blanks around '=', to show which line a write
    // replaces and how the rewritten line looks.
    const QByteArray original =
        "; kept\r\n"
        "[System]\r\n"
        "Style=Blue\r\n"
        "style=shadow\r\n"
        "\r\n"
        "[SYSCONTROL]\r\n"
        "NETPort = 5010 \r\n"
        "\r\n";
    // Each case starts from the same original in a fresh folder, and expected is the whole file
    // after one write. The first matching key is replaced and keeps its stored spelling. A
    // rewritten line loses its blanks. A new key goes after its section's last key and before the
    // blank line. CR and LF in a value become spaces, so "a\r\n[Evil]\nx=1" gives "a  [Evil] x=1"
    // and cannot start a section.
    struct {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        QByteArray expected;
    } cases[] = {
        {"replace first match, key spelling kept", "system", "STYLE", "Black",
         "; kept\r\n[System]\r\nStyle=Black\r\nstyle=shadow\r\n\r\n[SYSCONTROL]\r\nNETPort = 5010 \r\n\r\n"},
        {"replace a spaced line", "SYSCONTROL", "netport", "5011",
         "; kept\r\n[System]\r\nStyle=Blue\r\nstyle=shadow\r\n\r\n[SYSCONTROL]\r\nNETPort=5011\r\n\r\n"},
        {"append to its section", "System", "Language", "English",
         "; kept\r\n[System]\r\nStyle=Blue\r\nstyle=shadow\r\nLanguage=English\r\n\r\n[SYSCONTROL]\r\nNETPort = 5010 \r\n\r\n"},
        {"new section at the end", "New", "K", "v",
         "; kept\r\n[System]\r\nStyle=Blue\r\nstyle=shadow\r\n\r\n[SYSCONTROL]\r\nNETPort = 5010 \r\n\r\n[New]\r\nK=v\r\n"},
        {"line breaks in a value stay on one line", "System", "Style", "a\r\n[Evil]\nx=1",
         "; kept\r\n[System]\r\nStyle=a  [Evil] x=1\r\nstyle=shadow\r\n\r\n[SYSCONTROL]\r\nNETPort = 5010 \r\n\r\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("w.ini");
        writeAll(path, original);
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString(c.section, c.key, QString::fromUtf8(c.value))) << c.name;
        EXPECT_EQ(readAll(path), c.expected) << c.name;
    }

    // All of them in one save give what they give one by one; a key given twice gets its
    // later value, and a section the save made takes its next key.
    QList<IniEntry> entries;
    for (const auto& c : cases) entries.append({c.section, c.key, QString::fromUtf8(c.value)});
    // "new" and "k" match "[New]" and "K" whatever their case, so K ends up with "again" and L
    // stays after it. The lines added to this file end in CRLF like its own lines.
    entries.append({"New", "L", "w"});
    entries.append({"new", "k", "again"});
    QTemporaryDir dir;
    const QString oneSave = dir.filePath("one.ini"), keyByKey = dir.filePath("each.ini");
    writeAll(oneSave, original);
    writeAll(keyByKey, original);
    // A new IniFile for each write, so every write starts from the file as the previous one left
    // it.
    for (const IniEntry& e : entries) ASSERT_TRUE(IniFile(keyByKey).writeString(e.section, e.key, e.value));
    ASSERT_TRUE(IniFile(oneSave).writeStrings(entries));
    EXPECT_EQ(readAll(oneSave), readAll(keyByKey));
    EXPECT_TRUE(readAll(oneSave).endsWith("[New]\r\nK=again\r\nL=w\r\n")) << readAll(oneSave).toStdString();
}

TEST(IniFile, FirstWriteCreatesTheFileAndValuesReadBack)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("new.dat"));
    ASSERT_TRUE(ini.writeBool("SYSCONTROL", "EnableTTS", true));
    ASSERT_TRUE(ini.writeInteger("SYSCONTROL", "DelayTime", -5));
    ASSERT_TRUE(ini.writeString("System", "Language", "简体中文"));
    // A file created by the first write gets LF endings, true is written as 1 and text is written
    // as UTF-8.
    EXPECT_EQ(readAll(ini.fileName()),
              QString("[SYSCONTROL]\nEnableTTS=1\nDelayTime=-5\n[System]\nLanguage=简体中文\n").toUtf8());
    EXPECT_TRUE(ini.readBool("SYSCONTROL", "EnableTTS", false));
    EXPECT_EQ(ini.readInteger("SYSCONTROL", "DelayTime", 0), -5);
}

TEST(IniFile, UnwritableFileIsReportedByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("blocked.dat");
    // A folder sitting at the path makes every write fail, and the error must name the path.
    ASSERT_TRUE(QDir().mkdir(path));   // a folder where the file should be
    IniFile ini(path);
    EXPECT_FALSE(ini.writeString("S", "K", "v"));
    EXPECT_TRUE(ini.errorString().contains(path)) << ini.errorString().toStdString();
}

TEST(IniFile, UnreadableFileIsNeverReplacedByOneKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("RODedir.dat");
    writeAll(path, "[SYSCONTROL]\nAdminPwd=kept\nDBConnection=kept\n");
    // The file is made write-only. If it can still be opened for reading, as for root, the test
    // cannot show anything and is skipped.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    if (QFile(path).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the file stays readable for this user (root)";
    IniFile ini(path);
    // The write must fail rather than replace the unreadable file with one holding only the new
    // key; the old contents are checked once reading is allowed again.
    EXPECT_FALSE(ini.writeString("System", "Style", "Black"));
    EXPECT_TRUE(ini.errorString().contains(path)) << ini.errorString().toStdString();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(readAll(path), QByteArray("[SYSCONTROL]\nAdminPwd=kept\nDBConnection=kept\n"));
}

TEST(IniFile, LegacyEncodingsReadRight)
{
    // HORVANE_TEST_DATA is the folder of stored test files. Section names match in any case here
    // too ("message" and "Message"), and the "\\r\\n" in Msg1 stays as literal backslashes, not
    // line breaks.
    const IniFile gbk(HORVANE_TEST_DATA "/ini/legacy-gbk.dat");
    EXPECT_EQ(gbk.readString("System", "Language"), "简体中文");
    EXPECT_EQ(gbk.readString("SYSCONTROL", "DBConnection"), "Provider=QSQLITE;Data Source=C:\\考勤\\Att2003.db");
    EXPECT_EQ(gbk.readInteger("SYSCONTROL", "NETPort", 0), 5011);

    const IniFile utf16(HORVANE_TEST_DATA "/ini/language-utf16.ini");
    EXPECT_EQ(utf16.readString("message", "msgcaption1"), "系統提示");
    EXPECT_EQ(utf16.readString("Message", "Msg1"), "第一行\\r\\n第二行");
}

TEST(IniFile, WritingALegacyFileKeepsItsTextAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("RODedir.dat");
    ASSERT_TRUE(QFile::copy(HORVANE_TEST_DATA "/ini/legacy-gbk.dat", path));
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("System", "Style", "Black"));
    // After one write the whole file is UTF-8: the new key goes at the end of [System], and
    // "$1393" stays as it was written.
    EXPECT_EQ(readAll(path), QString("[System]\r\nLanguage=简体中文\r\nStyle=Black\r\n[SYSCONTROL]\r\n"
                                     "DBConnection=Provider=QSQLITE;Data Source=C:\\考勤\\Att2003.db\r\n"
                                     "NETPort=$1393\r\n").toUtf8());
}
