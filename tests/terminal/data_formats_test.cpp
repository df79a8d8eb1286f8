// Golden rows of the operation log, network record, message, photo key, machine number
// and record-upload layouts, worked out by hand from the terminals' byte layouts.
#include "terminal/formats/AttRecord.h"
#include "terminal/formats/DeviceLog.h"
#include "terminal/formats/MachineIdentity.h"
#include "terminal/formats/MessageRecord.h"
#include "terminal/formats/NetParams.h"
#include "terminal/formats/PhotoKey.h"
#include <gtest/gtest.h>

namespace {
// Adjacent string literals join, so an expected layout can be written field by field as separate
// hex pieces.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
}

TEST(DataFormats, DeviceLogBlock)
{
    // Announces 3 entries but holds 2: user 1 at 3600 s with "ab"; the communication id
    // at 0 s with a text of all 64 bytes and no zero.
    const QByteArray data = Hex("03") + Hex("0000000001") + Hex("00000E10") + QByteArray("ab").leftJustified(64, '\0') +
                            Hex("FFFFFFFFFE") + Hex("00000000") + QByteArray(64, 'x') + Hex("0102");
    // After the count byte each entry is 73 bytes: a 5-byte user, 4-byte seconds and 64 bytes of
    // text; decoding stops at the last whole entry, so 3 announced yields 2 and the trailing two
    // bytes are dropped.
    const auto entries = DecodeDeviceLogBlock(data);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].UserId, 1u);
    EXPECT_EQ(entries[0].Seconds, 3600u);
    EXPECT_EQ(entries[0].Text, "ab");
    // 0xFFFFFFFFFE as a 5-byte big-endian number is 2^40 − 2.
    EXPECT_EQ(entries[1].UserId, 1099511627774u);
    // A text with no zero byte keeps all 64 bytes.
    EXPECT_EQ(entries[1].Text, QByteArray(64, 'x'));
    EXPECT_TRUE(DecodeDeviceLogBlock({}).empty());
    // Eight entries announced but 72 bytes is one short of a single entry, so nothing decodes.
    EXPECT_TRUE(DecodeDeviceLogBlock(Hex("08") + QByteArray(72, '\0')).empty());
}

TEST(DataFormats, NetParamsReorderGatewayAfterMac)
{
    QByteArray wire;
    for (int i = 0; i < 27; ++i) wire.append(char(i));
    const TNetParams p = NetParamsFromWire(wire);
    const QByteArray program(reinterpret_cast<const char*>(&p), 27);
    // The program's layout holds wire bytes 0–3, then wire bytes 14–17, then 4–13, then 18–26;
    // NetParamsToWire moves them back.
    EXPECT_EQ(program.toHex(' '), Hex("00010203" "0E0F1011" "0405060708090A0B0C0D" "12131415161718191A").toHex(' '));
    EXPECT_EQ(NetParamsToWire(p), wire);

    TNetParams q = p;
    q.SetPortNumber(5010);
    // 5010 = 0x1392, written big-endian at wire offsets 23–24.
    EXPECT_EQ(NetParamsToWire(q).mid(23, 2), Hex("1392"));

    // The dialog's write: ticked fields replaced, the program's port, the rest as read.
    TNetParamsEdit edit;
    edit.IpAddress = std::array<quint8, 4>{10, 0, 0, 7};
    edit.WorkMode = 0;
    // The edit replaces the address at 0–3 and sets the byte at offset 25 to 0, the port becomes
    // 6000 = 0x1770, and every other byte is as read, back in wire order.
    const QByteArray sent = NetParamsToWire(NetParamsToWrite(p, edit, 6000));
    EXPECT_EQ(sent.toHex(' '), Hex("0A000007" "0405060708090A0B0C0D" "0E0F1011" "12131415" "16" "1770" "00" "1A").toHex(' '));
}

TEST(DataFormats, NetworkDialogAddressTexts)
{
    const quint8 ip[4] = {192, 168, 1, 10};
    const quint8 mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
    EXPECT_EQ(DottedQuadText(ip), "192.168.1.10");
    EXPECT_EQ(MacAddressText(mac), "00-1A-2B-3C-4D-FE");
    EXPECT_EQ(ParseDottedQuad("192.168.1.10"), (std::array<quint8, 4>{192, 168, 1, 10}));
    EXPECT_EQ(ParseDottedQuad("0.0.0.0"), (std::array<quint8, 4>{0, 0, 0, 0}));
    // Each part is read as decimal, so a leading zero is accepted, yet a part of four digits is
    // refused.
    EXPECT_EQ(ParseDottedQuad("010.0.0.1"), (std::array<quint8, 4>{10, 0, 0, 1}));   // decimal, as it is split
    for (const char* bad : {"192.168.1.300", "10.1", "0x0A.0.0.1", "1.2.3.4.5", "", " 1.2.3.4", "1.2.3.4 ",
                            "255.255.255.255", "1..2.3", "1.2.3.-4", "1.2.3.0004"})
        EXPECT_FALSE(ParseDottedQuad(bad)) << bad;
}

TEST(DataFormats, MessageRecordAndIndex)
{
    QByteArray record;
    ASSERT_TRUE(EncodeMessageRecord(0, QDate(2024, 3, 15), QDate(2024, 12, 31), "0123456789", &record));
    // A 5-byte user, then start and end dates as year less 2000, month and day (0x18 0x03 0x0F is
    // 2024-03-15), then 48 bytes of text: here 10 characters and 38 zeros.
    EXPECT_EQ(record, Hex("0000000000" "18030F" "180C1F" "30313233343536373839") + QByteArray(38, '\0'));
    // User 4328719365 is 0x0102030405 and 2099 encodes as 0x63; a 50-byte text is cut to 48.
    ASSERT_TRUE(EncodeMessageRecord(4328719365ull, QDate(2007, 1, 9), QDate(2099, 1, 1), QByteArray(50, 'y'), &record));
    EXPECT_EQ(record.left(11), Hex("0102030405" "070109" "630101"));
    EXPECT_EQ(record.mid(11), QByteArray(48, 'y'));
    // The all-ones user, the value that fills empty index slots below, is refused, as are dates in
    // 1999 or 2100.
    EXPECT_FALSE(EncodeMessageRecord(0xFFFFFFFFFFull, QDate(2024, 1, 1), QDate(2024, 1, 1), "x", &record));
    EXPECT_FALSE(EncodeMessageRecord(1, QDate(1999, 12, 31), QDate(2024, 1, 1), "x", &record));
    EXPECT_FALSE(EncodeMessageRecord(1, QDate(2024, 1, 1), QDate(2100, 1, 1), "x", &record));

    QByteArray index;
    // Fifty 11-byte slots make a 550-byte index; slots whose user is all-ones are skipped, so
    // slots 0 and 3, at offsets 0 and 33, are the only entries.
    for (int slot = 0; slot < 50; ++slot) index += Hex("FFFFFFFFFF") + Hex("000000000000");
    index.replace(0, 11, Hex("0000000000" "070109" "070201"));
    index.replace(33, 11, Hex("0102030405" "180305" "18030C"));
    std::vector<TMessageIndexEntry> entries;
    ASSERT_TRUE(DecodeMessageIndex(index, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Slot, 0);
    EXPECT_EQ(entries[0].UserId, 0u);
    EXPECT_EQ(entries[0].StartDate, "2007-01-09");
    EXPECT_EQ(entries[0].EndDate, "2007-02-01");
    EXPECT_EQ(entries[1].Slot, 3);
    EXPECT_EQ(entries[1].UserId, 4328719365ull);
    EXPECT_EQ(entries[1].EndDate, "2024-03-12");
    // One byte short of 550 is refused.
    EXPECT_FALSE(DecodeMessageIndex(index.left(549), &entries));

    QByteArray text;
    // The text is the 48 bytes after the 11-byte header, cut at the first zero; 47 bytes are
    // refused.
    ASSERT_TRUE(DecodeMessageText(Hex("0000000000180101180101") + QByteArray(48, 'z'), &text));
    EXPECT_EQ(text, QByteArray(48, 'z'));
    ASSERT_TRUE(DecodeMessageText(Hex("0000000000180101180101") + QByteArray("ab\0cd", 5).leftJustified(48, '\0'), &text));
    EXPECT_EQ(text, "ab");
    EXPECT_FALSE(DecodeMessageText(Hex("0000000000180101180101") + QByteArray(47, 'z'), &text));
}

TEST(DataFormats, PhotoKeys)
{
    // A key is a 5-byte user and 4-byte device seconds: 12 is 0x0C and 762854829 is 0x2D783DAD.
    const TPhotoKey key{12, 762854829};   // 2024-03-05 08:07:09
    EXPECT_EQ(EncodePhotoKey(key), Hex("000000000C2D783DAD"));
    EXPECT_EQ(PhotoKeyText(key), "000000000C2D783DAD");
    // The name is the user and the key's seconds as a date-time from 2000-01-02, so 0 seconds
    // gives 20000102000000.
    EXPECT_EQ(PhotoFileName(key), "12_20240305080709.jpg");
    // 123456 = 0x1E240, padded to eight hex digits.
    EXPECT_EQ(PhotoSecondText(123456), "0001E240");
    EXPECT_EQ(PhotoKeyText(AllPhotosKey), "FFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(PhotoFileName({7, 0}), "7_20000102000000.jpg");

    TPhotoKey parsed;
    // Hex text is read in either case but must be exactly 18 digits.
    ASSERT_TRUE(PhotoKeyFromText("000000000c2d783dad", &parsed));
    EXPECT_EQ(parsed, key);
    ASSERT_TRUE(PhotoKeyFromRow("12", "2D783DAD", &parsed));
    EXPECT_EQ(parsed, key);
    for (const char* bad : {"000000000C2D783DA", "000000000C2D783DADF", "000000000C2D783DAG", ""})
        EXPECT_FALSE(PhotoKeyFromText(bad, &parsed)) << bad;
    // A row's user is decimal and must fit in 5 bytes, so 2^40 and a negative number are refused.
    EXPECT_FALSE(PhotoKeyFromRow("1099511627776", "00000000", &parsed));   // 2^40
    EXPECT_FALSE(PhotoKeyFromRow("-1", "00000000", &parsed));

    quint32 count = 0;
    // The count is three bytes big-endian: 0x010203 = 66051; two bytes are refused.
    ASSERT_TRUE(DecodePhotoCount(Hex("010203"), &count));
    EXPECT_EQ(count, 66051u);
    EXPECT_FALSE(DecodePhotoCount(Hex("0102"), &count));

    // Announces 3 keys, holds 2 and a bit.
    const auto keys = DecodePhotoIndex(Hex("03" "000000000C2D783DAD" "FFFFFFFFFE00000001" "0000"));
    // Nine-byte keys follow the count byte; the trailing two bytes make no key.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], key);
    EXPECT_EQ(keys[1], (TPhotoKey{0xFFFFFFFFFEull, 1}));
}

TEST(DataFormats, MachineNumberAndSerial)
{
    // Four bytes big-endian: 0x05F5E0FF = 99999999, and all-ones is 4294967295.
    const struct { const char* hex; const char* text; } numbers[] = {
        {"00000001", "1"}, {"05F5E0FF", "99999999"}, {"00003039", "12345"}, {"FFFFFFFF", "4294967295"}};
    for (const auto& n : numbers) {
        QString text;
        ASSERT_TRUE(DecodeMachineNumber(Hex(n.hex), &text));
        EXPECT_EQ(text, n.text);
        QByteArray data;
        ASSERT_TRUE(EncodeMachineNumber(QString(n.text).toLongLong(), &data));
        EXPECT_EQ(data, Hex(n.hex));
    }
    QString text = "kept";
    // Three bytes are refused, and encoding refuses -1 and 2^32.
    EXPECT_FALSE(DecodeMachineNumber(Hex("000001"), &text));
    QByteArray data;
    EXPECT_FALSE(EncodeMachineNumber(-1, &data));
    EXPECT_FALSE(EncodeMachineNumber(0x100000000ll, &data));

    // The serial is at most the first 16 bytes, cut at the first zero, so a leading zero gives
    // empty text.
    EXPECT_EQ(DecodeSerial("ABCDEFGHIJKLMNOPQR"), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(DecodeSerial(QByteArray("\0ABC", 4)), "");
    EXPECT_EQ(DecodeSerial(QByteArray("AB\0CD", 5)), "AB");
}

TEST(DataFormats, UploadRecordIsDeviceSecondsWithFixedFields)
{
    auto at = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Unlike DateTimeToDeviceSeconds, which clamps, this refuses a time before 2000-01-02 or past
    // 0xFFFFFFFF seconds, which is 2136-02-08 06:28:15.
    const struct { QDateTime time; bool ok; quint32 seconds; } cases[] = {
        {at(2000, 1, 2, 0, 0, 0), true, 0},
        {at(2000, 1, 2, 0, 0, 1), true, 1},
        {at(2000, 1, 2, 0, 0, 2, 500), true, 2},          // a half goes to the even second
        {at(2000, 1, 2, 0, 0, 3, 500), true, 4},
        {at(2024, 3, 5, 8, 7, 9), true, 762854829},
        {at(2136, 2, 8, 6, 28, 15), true, 0xFFFFFFFFu},
        {at(2136, 2, 8, 6, 28, 16), false, 0},
        {at(2000, 1, 1, 23, 59, 59), false, 0},
    };
    for (const auto& c : cases) {
        TAttRecord r;
        EXPECT_EQ(AttUploadRecord(5, c.time, &r), c.ok) << c.time.toString().toStdString();
        if (c.ok) {
            EXPECT_EQ(r.Seconds, c.seconds) << c.time.toString().toStdString();
        }
    }
    TAttRecord r;
    ASSERT_TRUE(AttUploadRecord(5, at(2000, 1, 2, 0, 0, 1), &r));
    quint8 bytes[AttRecordSize];
    EncodeAttRecord(r, bytes);
    // Fourteen bytes: the 5-byte user 5, the 4-byte seconds 1, then the fixed bytes 01 and 00 and
    // three zero bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes), AttRecordSize), Hex("0000000005" "00000001" "01" "00" "000000"));
    // The user must fit in 5 bytes: 2^40 − 1 passes and 2^40 fails.
    EXPECT_TRUE(AttUploadRecord(0xFFFFFFFFFFull, at(2020, 1, 1, 0, 0, 0), &r));
    EXPECT_FALSE(AttUploadRecord(0x10000000000ull, at(2020, 1, 1, 0, 0, 0), &r));
}
