/*
 * Checks the byte codecs behind terminal staff records: the three-byte password code, the writer
 * and reader for each record layout, the batch decoder and the choice of layout by model and
 * firmware. Each test builds its inputs from spaced hex text, calls the codec and compares the
 * bytes or fields against a golden value. In the password cases the first nibble is the digit
 * count and the other 20 bits hold the value, so "61E240" is six digits of 0x1E240 = 123456 and
 * "400123" is four digits of 0x123 = 291, read as "0291".
 */
#include "terminal/formats/PasswordCode.h"
#include "terminal/formats/StaffRecord.h"
#include <gtest/gtest.h>

namespace {
// Strips the spaces so golden records can be written field by field, then parses the hex.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// Copies the code's three bytes into a QByteArray so they can be compared as upper-case hex.
QByteArray codeBytes(const TPasswordCode& c) { return QByteArray(reinterpret_cast<const char*>(c.data()), 3); }
}

TEST(PasswordCode, ReadAndWrittenBothWays)
{
    // code <-> text; oneWay: the code reads as the text but the text writes another code.
    const struct { const char* code; const char* text; bool oneWay; } cases[] = {
        {"FFFFFF", "", false},         {"61E240", "123456", false}, {"600001", "000001", false},
        {"700001", "000001", true},    // seven digits of value 1: five zeros restore six
        {"71E240", "0123456", false},  // a leading zero on a seven-digit password
        {"81E240", "00123456", false}, {"40000C", "0012", false},   {"400123", "0291", false},
        {"100000", "0", false},        {"600000", "000000", false}, {"6F423F", "999999", false},
        {"7FFFFF", "1048575", false},  {"F00001", "000001", true},
    };
    for (const auto& c : cases) {
        // The decoder takes a raw pointer to three bytes, so the parsed hex is reinterpreted in
        // place.
        EXPECT_EQ(DecodePasswordCode(reinterpret_cast<const quint8*>(hex(c.code).constData())), c.text) << c.code;
        // One-way codes decode to a text that encodes to a different code, so only their decoding
        // is checked.
        if (c.oneWay) continue;
        const auto code = EncodePasswordCode(c.text);
        // ASSERT rather than EXPECT, because the optional is dereferenced on the next line.
        ASSERT_TRUE(code) << c.text;
        EXPECT_EQ(codeBytes(*code).toHex().toUpper(), c.code) << c.text;
    }
}

TEST(PasswordCode, RefusesWhatTheCodeCannotHold)
{
    // 1048576 is 2^20 and needs a 21st bit, and 1234567 is also above 1048575. Sixteen digits is
    // more than a nibble counts, and any character that is not an ASCII digit is refused,
    // including the full-width digits.
    for (const char* text : {"1048576", "1234567", "0000000000000001", "12a4", "-12", " 12", "1.5", "１２"})
        EXPECT_FALSE(EncodePasswordCode(QString::fromUtf8(text))) << text;
}

TEST(PasswordCode, DecodesOddCodes)
{
    // Codes the encoder never writes still decode: a count smaller than the value's digits keeps
    // the rightmost digits, as 300 does in two digits.
    const struct { const char* code; const char* text; } cases[] = {
        {"FF1234", ""},      // FF in byte 0: no password whatever follows
        {"000000", ""},      // no digits
        {"20012C", "00"},    // 300 in two digits: the rightmost two
        {"300001", "001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodePasswordCode(reinterpret_cast<const quint8*>(hex(c.code).constData())), c.text) << c.code;
}

namespace {
struct BuildCase {
    const TStaffLayout* layout;
    const char* userid;
    const char* pwd;
    const char* card;
    QByteArray name;
    int group;
    // An empty optional and 0 are kept apart, because the writer is given the person's UserFlag as
    // an optional.
    std::optional<int> userFlag;
    int mgFlag;
    bool utf8;
    const char* record;
};
}

TEST(StaffRecord, WritersGoldenRecords)
{
    // Exactly 64 bytes, the whole name field of the 84-byte layout, so no terminator fits.
    const QByteArray name64(64, 'N');
    // In these records mg 3 sets the top two bits of the last byte (C0) and mg 1 only the second
    // (40). Group 258 is 0x102 and only its low byte, 02, is written.
    const BuildCase cases[] = {
        // Format A: card at its limit (FF FF FF itself means no card), no 0x10, no mode 6.
        {&TStaffRecord27, "1", "0291", "16777214", "Zhang", 5, 0, 3, true,
         "0000000001 400123 FFFFFE 5A68616E670000000000 00 05 00 0000 C0"},
        {&TStaffRecord27, "42", "", "", "", 0, 5, 1, false,
         "000000002A FFFFFF FFFFFF 00000000000000000000 00 00 05 0000 40"},
        // Format B: a card below 2^24 leaves the first card byte 0, so no 0x10.
        {&TStaffRecord30, "123456789012", "123456", "12345", "Li", 2, 0, 3, true,
         "1CBE991A14 61E240 00003039 4C690000000000000000 00 02 06 0000 0000 C0"},
        {&TStaffRecord30, "7", "", "", "Li", 258, std::nullopt, 3, true,
         "0000000007 FFFFFF FFFFFFFF 4C690000000000000000 00 02 06 0000 0000 D0"},
        {&TStaffRecord30, "7", "", "4294967294", "", 0, std::nullopt, 1, false,
         "0000000007 FFFFFF FFFFFFFE 00000000000000000000 00 00 00 0000 0000 50"},
        {&TStaffRecord30, "1099511627775", "000000", "", "", 0, 9, 1, true,
         "FFFFFFFFFF 600000 FFFFFFFF 00000000000000000000 00 00 09 0000 0000 50"},
        // Format C: the whole 64-byte name, mode 6 at byte 78.
        {&TStaffRecord84, "12", "", "16777216", name64, 1, 0, 1, true,
         "000000000C FFFFFF 01000000 "
         "4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E"
         "4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E4E 00 01 06 0000 0000 50"},
        // The file record of the USB stick: card mark, no reserved bytes.
        {&TStaffRecord28, "5", "12", "", "Wu", 3, 2, 3, false,
         "0000000005 20000C FFFFFFFF 57750000000000000000 00 03 02 0000 D0"},
    };
    for (const auto& c : cases) {
        TStaffPerson person;
        person.Userid = c.userid;
        person.Pwd = c.pwd;
        person.Cardnum = c.card;
        person.Name = c.name;
        person.Groupid = c.group;
        person.UserFlag = c.userFlag;
        person.MgFlag = c.mgFlag;
        // The 0x77 fill makes any byte the writer skips show up as 77 in the comparison.
        QByteArray record(c.layout->Size, '\x77');
        // The first option is the case's UTF-8 flag; the second stays false here and is the USB
        // export flag set in the next test.
        ASSERT_EQ(BuildStaffRecord(*c.layout, person, {c.utf8, false}, reinterpret_cast<quint8*>(record.data())),
                  TStaffRefusal::None)
            << c.record;
        // Both sides go through hex, so the spaced golden text and the record are compared in the
        // same form.
        EXPECT_EQ(record.toHex().toUpper(), hex(c.record).toHex().toUpper()) << c.userid;
    }
}

TEST(StaffRecord, UsbExportWritesDepartmentAndCardZeroAsNone)
{
    TStaffPerson person;
    person.Userid = "3";
    person.Cardnum = "0";
    person.Department = 4;
    QByteArray record(28, '\0');
    // With the export flag, card "0" is written as FFFFFFFF (no card) and department 4 goes to the
    // byte after the name.
    BuildStaffRecord(TStaffRecord28, person, {false, true}, reinterpret_cast<quint8*>(record.data()));
    EXPECT_EQ(record.toHex().toUpper(), hex("0000000003 FFFFFF FFFFFFFF 00000000000000000000 04 00 00 0000 50").toHex().toUpper());
}

TEST(StaffRecord, RefusesValuesTheLayoutCannotHold)
{
    // An empty or non-digit user id is refused, and so is 2^40, which does not fit five bytes. A
    // card equal to the layout's all-FF no-card mark (16777215 in three bytes, 4294967295 in four)
    // is refused like an oversized one.
    const struct { const TStaffLayout* layout; const char* userid; const char* pwd; const char* card; TStaffRefusal why; } cases[] = {
        {&TStaffRecord30, "1099511627776", "", "", TStaffRefusal::UserId},
        {&TStaffRecord30, "", "", "", TStaffRefusal::UserId},
        {&TStaffRecord30, "12x", "", "", TStaffRefusal::UserId},
        {&TStaffRecord30, "1", "1234567", "", TStaffRefusal::Password},
        {&TStaffRecord30, "1", "12 3", "", TStaffRefusal::Password},
        {&TStaffRecord27, "1", "", "16777215", TStaffRefusal::Card},
        {&TStaffRecord27, "1", "", "16777216", TStaffRefusal::Card},
        {&TStaffRecord30, "1", "", "4294967295", TStaffRefusal::Card},
        {&TStaffRecord84, "1", "", "4294967296", TStaffRefusal::Card},
        {&TStaffRecord30, "1", "", "A12", TStaffRefusal::Card},
    };
    for (const auto& c : cases) {
        TStaffPerson person;
        person.Userid = c.userid;
        person.Pwd = c.pwd;
        person.Cardnum = c.card;
        QByteArray record(c.layout->Size, '\x77');
        EXPECT_EQ(BuildStaffRecord(*c.layout, person, {}, reinterpret_cast<quint8*>(record.data())), c.why)
            << c.userid << "/" << c.pwd << "/" << c.card;
        // A refusal must leave the buffer exactly as filled, so the field checks run before any
        // byte is written.
        EXPECT_EQ(record, QByteArray(c.layout->Size, '\x77')) << "nothing written";
    }
}

TEST(StaffRecord, ReadersByFormatAndReader)
{
    // The same record bytes can read differently by reader. For the terminal, FF in the first card
    // byte of format A means no card; for the USB file reader only an all-FF card does.
    const struct { const TStaffLayout* layout; TStaffReader reader; const char* record; const char* card; int auth; } cases[] = {
        // Format A from a terminal: byte 8 FF is no card; the privilege is its top two bits.
        {&TStaffRecord27, TStaffReader::Terminal, "0000000001 FFFFFF FF1234 00000000000000000000 00 00 00 0000 80", "", 2},
        {&TStaffRecord27, TStaffReader::Terminal, "0000000001 FFFFFF 00FFFF 00000000000000000000 00 00 00 0000 00", "65535", 0},
        {&TStaffRecord27, TStaffReader::Terminal, "0000000001 FFFFFF FFFFFF 00000000000000000000 00 00 00 0000 D0", "", 3},
        // The USB tool's file reader: no card only when all bytes are FF.
        {&TStaffRecord27, TStaffReader::UsbFile, "0000000001 FFFFFF FF1234 00000000000000000000 00 00 00 0000 80", "16716340", 1},
        {&TStaffRecord30, TStaffReader::Terminal, "0000000001 FFFFFF FFFFFF00 00000000000000000000 00 00 00 0000 0000 80", "4294967040", 1},
        {&TStaffRecord30, TStaffReader::Terminal, "0000000001 FFFFFF FFFFFFFF 00000000000000000000 00 00 00 0000 0000 D0", "", 3},
        {&TStaffRecord28, TStaffReader::UsbFile, "0000000001 FFFFFF 80000000 00000000000000000000 00 00 00 0000 C0", "2147483648", 3},
    };
    for (const auto& c : cases) {
        const QByteArray record = hex(c.record);
        // Guards the hand-typed hex, so a miscounted field fails here rather than as a wrong
        // decode.
        ASSERT_EQ(record.size(), c.layout->Size) << c.record;
        const TStaffEntry e = DecodeStaffRecord(*c.layout, reinterpret_cast<const quint8*>(record.constData()), c.reader);
        EXPECT_EQ(e.UCardNo, c.card) << c.record;
        EXPECT_EQ(e.UAuth, c.auth) << c.record;
    }
}

TEST(StaffRecord, DecodesEveryFieldAndAWholeWidthName)
{
    // User id 1CBE991A14 is 28·2^32 + 3197704724 = 123456789012, read big-endian. Card 00003039 is
    // 12345, and the name takes all ten bytes with no terminator.
    const QByteArray record = hex("1CBE991A14 400123 00003039 41424344454647484950 07 02 06 0201 0000 50");
    const TStaffEntry e = DecodeStaffRecord(TStaffRecord30, reinterpret_cast<const quint8*>(record.constData()),
                                            TStaffReader::Terminal);
    EXPECT_EQ(e.Ucode, "123456789012");
    EXPECT_EQ(e.Upwd, "0291");
    EXPECT_EQ(e.UCardNo, "12345");
    EXPECT_EQ(e.NameBytes, "ABCDEFGHIP");
    EXPECT_EQ(e.Udept, 7);
    EXPECT_EQ(e.Ugroup, 2);
    EXPECT_EQ(e.Uattmode, 6);
    EXPECT_EQ(e.UFP1, 2);
    EXPECT_EQ(e.UFP2, 1);
    // The mask is UFP1 in the high byte and UFP2 in the low byte: 02 and 01 give 0x0201.
    EXPECT_EQ(e.FingerMask(), 0x0201);
    EXPECT_EQ(e.UAuth, 1);
}

TEST(StaffRecord, BatchDecodesOnlyWhatTheDataHolds)
{
    TStaffPerson person;
    // Byte 0 is the record count; the records follow it, 30 bytes each.
    QByteArray data(1, '\0');
    for (int i = 1; i <= 3; ++i) {
        person.Userid = QString::number(i);
        QByteArray record(30, '\0');
        // Only the user id varies, so each decoded entry can be matched to its position.
        BuildStaffRecord(TStaffRecord30, person, {}, reinterpret_cast<quint8*>(record.data()));
        data += record;
    }
    // The decoded count is the smaller of the count byte and the number of whole records: 91 bytes
    // hold three, 90 bytes only two, and the count byte alone holds none.
    const struct { int count; int size; size_t decoded; } cases[] = {
        {0, int(data.size()), 0}, {3, int(data.size()), 3}, {2, int(data.size()), 2},
        {200, int(data.size()), 3},       // a count beyond the data
        {3, int(data.size()) - 1, 2},     // the last record cut short
        {3, 1, 0},
    };
    for (const auto& c : cases) {
        QByteArray d = data.left(c.size);
        // The count byte is overwritten on the copy, so each case sets its own claimed count.
        d[0] = char(c.count);
        const auto entries = DecodeStaffBatch(TStaffRecord30, d);
        ASSERT_EQ(entries.size(), c.decoded) << c.count << "/" << c.size;
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Ucode, QString::number(i + 1));
    }
    // Empty data has no count byte at all and still yields no entries.
    EXPECT_TRUE(DecodeStaffBatch(TStaffRecord30, {}).empty());
}

TEST(StaffRecord, FormatChoiceByModelAndFirmware)
{
    // With the firmware rule, versions below V1.53 give format A and others B. Otherwise a UTF-8
    // model picks C when the two characters after the version are not "00", and B when they are
    // "00" or no identity is cached. A model without UTF-8 always gets B.
    const struct { bool byFirmware; bool utf8; QByteArray firmware; TStaffFormat format; } cases[] = {
        {true, false, QByteArray("V1.52   ") + "00", TStaffFormat::A27},
        {true, false, QByteArray("V1.53   ") + "00", TStaffFormat::B30},
        {true, false, QByteArray("V1.60   ") + "00", TStaffFormat::B30},
        {true, false, QByteArray("V0.99   ") + "05", TStaffFormat::A27},
        {true, true, QByteArray("V1.52   ") + "05", TStaffFormat::A27},   // the firmware rule comes first
        {false, true, QByteArray("V2.00   ") + "00", TStaffFormat::B30},
        {false, true, QByteArray("V2.00   ") + "01", TStaffFormat::C84},
        {false, true, QByteArray("V2.00   ") + "0A", TStaffFormat::C84},
        {false, true, QByteArray(), TStaffFormat::B30},                   // no identity cached
        {false, false, QByteArray("V1.00   ") + "05", TStaffFormat::B30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseStaffFormat(c.byFirmware, c.utf8, c.firmware), c.format) << c.firmware.constData();
}
