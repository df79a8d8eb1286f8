/*
 * Tests for the staff and fingerprint files on the stick. They check that export writes the exact
 * bytes of 27-byte records in bak.yg or 28-byte records in bak.yg2, and that DecodeStickStaff and
 * the name helpers read those bytes back. Names are encoded in the PC's code page, cut on whole
 * characters, and rows a record cannot hold are reported through the sink. The file name sets the
 * record size and the terminal serial.
 */
#include "UsbTestSupport.h"
#include "usbtool/StaffFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "platform/TextCodec.h"

using namespace usbtool;

namespace {

// Appends one MemTab2 row with the columns ExportStaff reads; Lsh numbers the rows 1, 2, … in
// append order.
void AddExportRow(usbtool::TDM& dm, qint64 id, const QString& name, qint64 card, const QString& pwd, int flag,
                  int group, int mode, int dept)
{
    // Opens the table on the first call, so a fresh TUsbDatabase needs no setup before rows are
    // added.
    if (!dm.MemTab2.Active()) dm.MemTab2.Open();
    dm.MemTab2.Append({{"Lsh", dm.MemTab2.RecordCount() + 1}, {"Ucode", id}, {"Userid", QString::number(id)}, {"Uname", name}, {"Ucard", card},
                       {"Upass", pwd}, {"UFlag", flag}, {"UGroup", group}, {"UAttFlag", mode}, {"UDept", dept}});
}

// Expected records are written as hex text split by field, and this turns them into raw bytes.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

} // namespace

// Worked out by hand from the record layouts: id 1001 with password "0012" (4 digits,
// value 12), no card, administrator of department 2; id 7 with no password, card 5,
// a name with a character outside GB2312.
TEST(StickFiles, ExportWritesTheTerminalsBytes)
{
    // Each file starts with a 3-byte record count, here 000002. A format-1 record is
    // 5+3+3+10+1+1+1+2+1 = 27 bytes. Format 2 widens the card field from 3 bytes (ffffff, 000005)
    // to 4 bytes (ffffffff, 00000005), which makes it 28.
    struct Case { bool format1; const char* file; QByteArray bytes; } cases[] = {
        {true, "bak.yg",
         Hex("000002"
             "00000003e9" "40000c" "ffffff" "41420000000000000000" "02" "01" "06" "0000" "c0"
             "0000000007" "ffffff" "000005" "cdf586b4000000000000" "00" "01" "06" "0000" "40")},
        {false, "bak.yg2",
         Hex("000002"
             "00000003e9" "40000c" "ffffffff" "41420000000000000000" "02" "01" "06" "0000" "d0"
             "0000000007" "ffffff" "00000005" "cdf586b4000000000000" "00" "01" "06" "0000" "40")},
    };
    for (const Case& c : cases) {
        TUsbDatabase t;
        AddExportRow(t.dm, 1001, "AB", 0, "0012", 3, 1, 6, 2);
        AddExportRow(t.dm, 7, QString::fromUtf8("王喆"), 5, "", 0, 1, 6, 0);
        TLinesSink sink;
        // The folder name "12345" is the terminal serial. An empty FileError means every file was
        // written.
        const TExportResult r = ExportStaff(t.dm, {0, 1}, t.StickFolder("12345"), c.format1, sink);
        EXPECT_TRUE(r.FileError.isEmpty());
        EXPECT_EQ(ReadBytes(t.StickFolder("12345") + c.file).toHex(), c.bytes.toHex()) << c.file;
        // No person has templates, so the fingerprint file is only its zero count.
        EXPECT_EQ(ReadBytes(r.FingerPath).toHex(), QByteArray("000000"));

        // The import reads back what the export wrote.
        const QByteArray file = ReadBytes(r.StaffPath);
        // The decoder is handed each record after the 3-byte header, one record size apart.
        const int size = c.format1 ? 27 : 28;
        const TStickStaff first = DecodeStickStaff(reinterpret_cast<const quint8*>(file.constData()) + 3, size);
        const TStickStaff second = DecodeStickStaff(reinterpret_cast<const quint8*>(file.constData()) + 3 + size, size);
        EXPECT_EQ(first.UserId, 1001u);
        EXPECT_EQ(first.Password, "0012");
        EXPECT_EQ(first.Card, 0u);
        EXPECT_EQ(first.Privilege, 3);
        EXPECT_EQ(second.Name, QString::fromUtf8("王喆"));
        EXPECT_EQ(second.Card, 5u);
        // Flag 0 comes back as privilege 1. Compare the closing bytes 40 and c0 above with the
        // cases in the next tests.
        EXPECT_EQ(second.Privilege, 1);
    }
}

TEST(StickFiles, PasswordCodesReadAsTheTerminalMeansThem)
{
    // Each code is the 3-byte password field. 0x1e240 is 123456, 40000c reads as "0012" (four
    // digits, value 12), and ffffff means no password.
    struct Case { const char* code; const char* text; } cases[] = {
        {"61e240", "123456"}, {"600001", "000001"}, {"700001", "000001"}, {"71e240", "0123456"},
        {"ffffff", ""}, {"40000c", "0012"},
    };
    for (const Case& c : cases) {
        // A zeroed record with only the password field set, at offset 5 just after the 5-byte
        // staff number.
        QByteArray record(27, '\0');
        record.replace(5, 3, Hex(c.code));
        EXPECT_EQ(DecodeStickStaff(reinterpret_cast<const quint8*>(record.constData()), 27).Password, c.text) << c.code;
    }
}

TEST(StickFiles, CardsAndPrivilegesAsImportAndEditorReadThem)
{
    QByteArray record(27, '\0');
    // The card field at offset 8. Decoding gives 0xffff01 = 16776961, while the editor's reading
    // gives 0 for the same bytes.
    record.replace(8, 3, Hex("ffff01"));
    // Byte 26 is the last byte of a 27-byte record: 0xC0 reads as privilege 3 and 0xBF as 1.
    record[26] = char(0xC0);
    const auto* bytes = reinterpret_cast<const quint8*>(record.constData());
    EXPECT_EQ(DecodeStickStaff(bytes, 27).Card, 16776961u);
    EXPECT_EQ(EditorCardOf(bytes, 27), 0u);
    EXPECT_EQ(DecodeStickStaff(bytes, 27).Privilege, 3);
    record[26] = char(0xBF);
    EXPECT_EQ(DecodeStickStaff(bytes, 27).Privilege, 1);
}

TEST(StickFiles, NamesAreGbkCutOnACharacterBoundary)
{
    // The field is 10 bytes. "王" takes 2 bytes (cd f5), so "A" plus five of them needs 11; the
    // last character is dropped whole and a zero fills the gap.
    struct Case { const char* name; const char* field; } cases[] = {
        {"ABCDEFGHIJ", "4142434445464748494a"},                 // ten bytes, no zero
        {"ABCDEFGHIJK", "4142434445464748494a"},
        {"王王王王王王", "cdf5cdf5cdf5cdf5cdf5"},
        {"A王王王王王", "41cdf5cdf5cdf5cdf500"},                 // no half character at the end
        {"堃镕", "88d2e946000000000000"},
    };
    for (const Case& c : cases) {
        const QByteArray field = StickNameField(QString::fromUtf8(c.name), 10);
        EXPECT_EQ(field.toHex(), QByteArray(c.field)) << c.name;
        const QString back = StickNameFromField(reinterpret_cast<const quint8*>(field.constData()), 10);
        // A cut name reads back as a prefix of the original, so only startsWith holds.
        EXPECT_TRUE(QString::fromUtf8(c.name).startsWith(back)) << c.name;
    }
}

TEST(StickFiles, NamesAreTheTextOfThePcsCodePage)
{
    // AnsiCodePage is global. It is restored at the end, and EXPECT failures do not return early,
    // so the restore always runs.
    const int saved = AnsiCodePage;
    struct Case { int codePage; const char* name; const char* field; bool holds; } cases[] = {
        {936, "陈大文", "b3c2b4f3cec4", true},
        {950, "陳大文", "b3afa46aa4e5", true},   // Big5 as it stands, never through GBK
        {936, "Zoë😀", "5a6f3f3f", false},        // characters GBK lacks become "?"
        {950, "Zoe", "5a6f65", true},
    };
    for (const Case& c : cases) {
        AnsiCodePage = c.codePage;
        const QString name = QString::fromUtf8(c.name);
        const QByteArray field = StickNameField(name, 10);
        // Padding the hex to 20 characters stands for the 10-byte field filled with zeros.
        EXPECT_EQ(field.toHex(), QByteArray(c.field).leftJustified(20, '0')) << c.name;
        EXPECT_EQ(StickTextHolds(name), c.holds) << c.name;
        // The round trip is checked only where no character was replaced by "?".
        if (c.holds) {
            EXPECT_EQ(StickNameFromField(reinterpret_cast<const quint8*>(field.constData()), 10), name);
        }
    }
    AnsiCodePage = saved;
}

TEST(StickFiles, ExportKeepsLeadingZerosAndTellsOfNamesTheFileCannotHold)
{
    TUsbDatabase t;
    AddExportRow(t.dm, 21, QString::fromUtf8("Zoë😀"), 0, "0123456", 1, 1, 6, 0);
    TLinesSink sink;
    const TExportResult r = ExportStaff(t.dm, {0}, t.StickFolder("1"), true, sink);
    const QByteArray file = ReadBytes(r.StaffPath);
    ASSERT_EQ(file.size(), 3 + 27);
    // Offsets count the 3-byte header. "0123456" keeps its leading zero as the seven-digit code
    // 71e240.
    EXPECT_EQ(file.mid(3 + 5, 3).toHex(), QByteArray("71e240"));
    // The name starts 11 bytes into the record. "ë" and the emoji each become a single "?" (3f).
    EXPECT_EQ(file.mid(3 + 11, 10).toHex(), QByteArray("5a6f3f3f000000000000"));
    EXPECT_EQ(sink.lines, QStringList{QString::fromUtf8("姓名中有文件无法保存的字符，已写为“?”：21")});
}

TEST(StickFiles, ExportLeavesOutWhatAStaffRecordCannotHold)
{
    TUsbDatabase t;
    // 2^40 is one past the largest 5-byte number, and 1<<24 is one past the largest 3-byte card.
    AddExportRow(t.dm, 1LL << 40, "big", 0, "", 1, 1, 6, 0);     // staff number beyond 5 bytes
    AddExportRow(t.dm, 8, "card", 1 << 24, "12a", 1, 1, 6, 0);   // card beyond 3 bytes, letters in the password
    TLinesSink sink;
    const TExportResult r = ExportStaff(t.dm, {0, 1}, t.StickFolder("1"), true, sink);
    EXPECT_EQ(r.Staff, 1);
    const QByteArray file = ReadBytes(r.StaffPath);
    ASSERT_EQ(file.size(), 3 + 27);
    EXPECT_EQ(file.left(3).toHex(), QByteArray("000001"));
    // Only one record is written, and its password and card fields are all 0xff, the empty values.
    // The three problems give three lines.
    EXPECT_EQ(file.mid(3 + 5, 6).toHex(), QByteArray("ffffffffffff"));
    EXPECT_EQ(sink.lines.size(), 3);
}

TEST(StickFiles, ExportAddsTemplatesAndReplacesOnlyItsOwnFiles)
{
    TUsbDatabase t;
    AddExportRow(t.dm, 1, "a", 0, "", 1, 1, 6, 0);
    AddExportRow(t.dm, 2, "b", 0, "", 1, 1, 6, 0);
    AddExportRow(t.dm, 3, "c", 0, "", 1, 1, 6, 0);
    // Only person 2 gets templates, for fingers 1 and 2; persons 1 and 3 have none.
    const QByteArray templates(FingerTemplatesSize, '\x5A');
    QString error;
    t.Exec("insert into Userinfo(Userid,Name) values('2','b')");
    ASSERT_TRUE(WritePersonTemplate(t.dm, "2", 1, templates));
    ASSERT_TRUE(WritePersonTemplate(t.dm, "2", 2, templates));
    const QString folder = t.StickFolder("9");
    // A format-2 export must leave this format-1 file untouched.
    WriteBytes(folder + "bak.yg", "old");
    TLinesSink sink;
    const TExportResult r = ExportStaff(t.dm, {0, 1, 2}, folder, false, sink);
    EXPECT_EQ(ReadBytes(folder + "bak.yg"), "old");
    EXPECT_EQ(ReadBytes(folder + "bak.yg2").size(), 3 + 3 * 28);
    const QByteArray zw = ReadBytes(folder + "bak.zw");
    ASSERT_EQ(zw.size(), 3 + 2 * 344);
    EXPECT_EQ(zw.left(3).toHex(), QByteArray("000002"));
    // Each template entry starts with a 6-byte head, the 5-byte number 2 then the finger. The
    // template bytes follow at offset 3+6 = 9, and each entry is 344 bytes.
    EXPECT_EQ(zw.mid(3, 6).toHex(), QByteArray("000000000201"));
    EXPECT_EQ(zw.mid(3 + 344, 6).toHex(), QByteArray("000000000202"));
    EXPECT_EQ(zw.mid(9, FingerTemplatesSize), templates);
}

TEST(StickFiles, StaffKindAndSerialComeFromTheFileName)
{
    // The extension is matched in any case: .YG gives 27, while .YG2 or no extension gives 28.
    EXPECT_EQ(StaffRecordSizeOf("/s/1/A.YG"), 27);
    EXPECT_EQ(StaffRecordSizeOf("/s/1/A.yg"), 27);
    EXPECT_EQ(StaffRecordSizeOf("/s/1/A.YG2"), 28);
    EXPECT_EQ(StaffRecordSizeOf("/s/1/bak"), 28);
    // The serial range's edges: 0 to 2^31 - 1.
    for (auto [folder, value] : {std::pair{"12345", 12345LL}, {"0", 0LL}, {"2147483647", 2147483647LL},
                                 {"000000000002147483647", 2147483647LL}}) {
        qint64 serial = -1;
        // The serial is the folder above the file. Leading zeros are allowed, and the largest
        // value is 2^31-1.
        EXPECT_TRUE(SerialOfFolder(QStringLiteral("/s/%1/A.KQ").arg(folder), &serial)) << folder;
        EXPECT_EQ(serial, value) << folder;
    }
    qint64 serial = 0;
    // Letters, a sign, a hex prefix, a space, 2^31 and longer numbers are all refused.
    for (const char* path : {"/s/ABC/A.KQ", "/s/-5/A.KQ", "/s/$1F/A.KQ", "/s/1 2/A.KQ", "/s/2147483648/A.KQ",
                             "/s/99999999999/A.KQ", "/s/99999999999999999999999/A.KQ"})
        EXPECT_FALSE(SerialOfFolder(path, &serial)) << path;
}

TEST(StickFiles, StaffFileOfTheOtherSizeIsRefused)
{
    TUsbFolder folder;
    const QString yg = folder.StickFolder("1") + "A.YG";
    // A .YG file holding one 28-byte record fails the 27-byte size check, and the same file with
    // 27 bytes passes.
    WriteBytes(yg, StickFileBytes(1, QByteArray(28, '\0')));
    TStickFile file;
    EXPECT_EQ(ReadStickFile(yg, StaffRecordSizeOf(yg), &file), TStickCheck::BadSize);
    WriteBytes(yg, StickFileBytes(1, QByteArray(27, '\0')));
    EXPECT_EQ(ReadStickFile(yg, StaffRecordSizeOf(yg), &file), TStickCheck::Ok);
    EXPECT_EQ(ReadStickFile(folder.Path("missing.YG"), 27, &file), TStickCheck::CannotOpen);
}
