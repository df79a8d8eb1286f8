// Text on the wire: the text rule in both directions, fixed-field cuts and the
// UTF-8 reading of terminal texts.
#include "terminal/formats/WireText.h"
#include <gtest/gtest.h>

namespace {
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int x : bytes)
        b += char(x);
    return b;
}
const QString Warm = QString::fromUtf8("溫"); // Big5 B7C5, simplified 温 GBK CEC2
const QString WarmSimplified = QString::fromUtf8("温");
} // namespace

TEST(WireText, RuleChoosesTheForm)
{
    struct Case { bool utf8, noBig5; int acp; WireTextForm form; };
    const Case cases[] = {
        {true, false, 950, WireTextForm::Utf8},  {true, true, 936, WireTextForm::Utf8},
        {false, false, 950, WireTextForm::GbkViaBig5}, {false, true, 950, WireTextForm::Big5},
        {false, false, 936, WireTextForm::Gbk},  {false, false, 1252, WireTextForm::Gbk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRuleForm(c.utf8, c.noBig5, c.acp), c.form) << c.utf8 << c.noBig5 << c.acp;
}

TEST(WireText, BothDirectionsOfEachForm)
{
    struct Case { const char* name; bool utf8, noBig5; int acp; QString pc; QByteArray wire; QString readBack; };
    const QString name = QString::fromUtf8("張溫一");
    const Case cases[] = {
        {"UTF-8 model on a 950 PC", true, false, 950, name, QByteArray("張溫一"), name},
        {"950 PC: traditional text travels simplified", false, false, 950, name,
         Bytes({0xD5, 0xC5, 0xCE, 0xC2, 0xD2, 0xBB}), name},
        {"950 PC, model without Big5 conversion: the PC's own Big5", false, true, 950, Warm, Bytes({0xB7, 0xC5}), Warm},
        {"936 PC", false, false, 936, QString::fromUtf8("张温A1"), Bytes({0xD5, 0xC5, 0xCE, 0xC2, 'A', '1'}),
         QString::fromUtf8("张温A1")},
        {"empty", false, false, 950, QString(), QByteArray(), QString()},
        {"ASCII", false, false, 936, "Tom 7", "Tom 7", "Tom 7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToWire(c.pc, c.utf8, c.noBig5, c.acp), c.wire) << c.name;
        EXPECT_EQ(TextFromWire(c.wire, c.utf8, c.noBig5, c.acp), c.readBack) << c.name;
    }
}

// The PC's own bytes both ways when the model does not convert: Big5 on a 950 PC,
// GBK on a 936 PC, whatever the flag there.
TEST(WireText, UnchangedTextIsThePcCodePage)
{
    struct Case { int acp; bool noBig5; QString pc; QByteArray wire; };
    const QString chan = QString::fromUtf8("陳大文");
    const QString zhang = QString::fromUtf8("張三豐");
    const Case cases[] = {
        {950, true, chan, Bytes({0xB3, 0xAF, 0xA4, 0x6A, 0xA4, 0xE5})},
        {950, true, zhang, Bytes({0xB1, 0x69, 0xA4, 0x54, 0xC2, 0xD7})},
        {950, true, QString::fromUtf8("李4"), Bytes({0xA7, 0xF5, '4'})},
        {936, true, QString::fromUtf8("陈大文"), Bytes({0xB3, 0xC2, 0xB4, 0xF3, 0xCE, 0xC4})},
        {936, false, QString::fromUtf8("陈大文"), Bytes({0xB3, 0xC2, 0xB4, 0xF3, 0xCE, 0xC4})},
        {936, true, chan, Bytes({0xEA, 0x90, 0xB4, 0xF3, 0xCE, 0xC4})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToWire(c.pc, false, c.noBig5, c.acp).toHex(' '), c.wire.toHex(' ')) << c.acp << " " << c.pc.toStdString();
        EXPECT_EQ(TextFromWire(c.wire, false, c.noBig5, c.acp), c.pc) << c.acp << " " << c.pc.toStdString();
    }
}

// A character that the code page lacks is "?", never a lone high byte the
// terminal would pair with the next one.
TEST(WireText, MissingCharacterIsTheDefaultCharacter)
{
    struct Case { int acp; bool noBig5; QString pc; QByteArray wire; };
    const QString euro = QString::fromUtf8("€");
    const Case cases[] = {
        {950, true, euro + "1", Bytes({0xA3, 0xE1, '1'})},   // code page 950 has it
        {950, true, QString::fromUtf8("😀x"), "?x"},
        {950, false, euro + "1", "?1"},
        {936, false, euro + "1", "?1"},
        {950, true, QString::fromUtf8("温A"), "?A"},   // simplified form that Big5 lacks
        {936, false, QString::fromUtf8("😀x"), "?x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToWire(c.pc, false, c.noBig5, c.acp), c.wire) << c.acp << " " << c.pc.toStdString();
}

TEST(WireText, BigFivePathEdges)
{
    // A simplified character that Big5 lacks still reaches the terminal as GBK,
    // and a GBK character with no Big5 partner is read as itself.
    EXPECT_EQ(TextToWire(WarmSimplified, false, false, 950), Bytes({0xCE, 0xC2}));
    EXPECT_EQ(TextToWire(Warm + WarmSimplified + "1", false, false, 950), Bytes({0xCE, 0xC2, 0xCE, 0xC2, '1'}));
    EXPECT_EQ(TextFromWire(Bytes({0x81, 0x47}), false, false, 950), QString::fromUtf8("丟"));
    // Shared values read back as the first traditional form: 干 from 乾.
    EXPECT_EQ(TextFromWire(TextToWire(QString::fromUtf8("乾"), false, false, 950), false, false, 950),
              QString::fromUtf8("干"));
    // Big5 characters without counterpart travel as "??".
    EXPECT_EQ(TextToWire(QString::fromUtf8("碁"), false, false, 950), QByteArray("??"));
    // A character neither code page has becomes the default character.
    EXPECT_EQ(TextToWire(QString::fromUtf8("A😀"), false, false, 936), QByteArray("A?"));
}

TEST(WireText, InwardReadsUpToTheFirstZeroAndDropsABrokenLastCharacter)
{
    const QByteArray field = Bytes({0xD5, 0xC5, 0xCE, 0xC2, 0x00, 0xD2, 0xBB});
    EXPECT_EQ(TextFromWire(field, false, false, 936), QString::fromUtf8("张温"));
    EXPECT_EQ(TextFromWire(Bytes({0xD5, 0xC5, 0xCE}), false, false, 936), QString::fromUtf8("张"));
    EXPECT_EQ(TextFromWire(Bytes({0xD5, 0xC5, 0xCE}), false, false, 950), QString::fromUtf8("張"));
    // UTF-8: a name cut after the second byte of its second character keeps the first.
    const QByteArray two = QByteArray("张温");
    EXPECT_EQ(TextFromWire(two.left(5), true, false, 950), QString::fromUtf8("张"));
    EXPECT_EQ(TextFromWire(two.left(2), true, false, 950), QString());
    EXPECT_EQ(TextFromWire(two + QByteArray(3, '\0'), true, false, 950), QString::fromUtf8("张温"));
}

TEST(WireText, Utf8Reading)
{
    EXPECT_EQ(Utf8ToAnsiText(QByteArray("温")), WarmSimplified);
    EXPECT_EQ(Utf8ToAnsiText(QByteArray()), QString());
    // Malformed inside the text: nothing is trusted.
    EXPECT_EQ(Utf8ToAnsiText(Bytes({'a', 0xE6, 0x41, 0x81, 'b'})), QString());
    // Each half of a surrogate pair written as its own three bytes joins up again.
    EXPECT_EQ(Utf8ToAnsiText(Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})), QString::fromUtf8("😀"));
    EXPECT_EQ(Utf8ToAnsiText(QByteArray("😀")), QString::fromUtf8("😀"));
    EXPECT_EQ(AnsiToUtf8Text(QString::fromUtf8("温A")), QByteArray("温A"));
}

// A name from a terminal: a UTF-8 model's name that is not UTF-8, or of which UTF-8
// keeps nothing, is read as a terminal without UTF-8 would be read; UTF-8 names and
// other models' names read as before.
TEST(WireText, NamesThatAreNotUtf8AreReadInThePcsCodePage)
{
    struct Case { const char* what; QByteArray field; bool utf8; int acp; QString name; bool inCodePage; };
    const QByteArray zhangSanGbk = Bytes({0xD5, 0xC5, 0xC8, 0xFD});
    const Case cases[] = {
        {"UTF-8 name", QByteArray("张温") + QByteArray(4, '\0'), true, 936, QString::fromUtf8("张温"), false},
        {"UTF-8 cut by the field", QByteArray("张温").left(5), true, 950, QString::fromUtf8("张"), false},
        {"surrogate halves", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), true, 936, QString::fromUtf8("😀"), false},
        {"GBK on 936", zhangSanGbk, true, 936, QString::fromUtf8("张三"), true},
        {"GBK on 950", zhangSanGbk + QByteArray(6, '\0'), true, 950, QString::fromUtf8("張三"), true},
        // Bytes the lenient UTF-8 reading would take: an overlong form ("4"), a cut
        // sequence that keeps nothing, a continuation byte in a lead's place.
        {"overlong", Bytes({0xC0, 0xB4}), true, 936, QString::fromUtf8("来"), true},
        {"nothing kept", Bytes({0xE5, 0xBC}), true, 936, QString::fromUtf8("寮"), true},
        {"continuation first", Bytes({0xB0, 0xA1}), true, 936, QString::fromUtf8("啊"), true},
        {"GBK model", zhangSanGbk, false, 936, QString::fromUtf8("张三"), false},
        {"empty", QByteArray(10, '\0'), true, 936, QString(), false},
    };
    for (const Case& c : cases) {
        bool inCodePage = !c.inCodePage;
        EXPECT_EQ(NameFromWire(c.field, c.utf8, false, c.acp, &inCodePage), c.name) << c.what;
        EXPECT_EQ(inCodePage, c.inCodePage) << c.what;
    }
}

TEST(WireText, FieldCutsFallOnCharacterBoundaries)
{
    const QString name = QString::fromUtf8("张三丰A");
    struct Case { bool utf8; int acp; int width; QByteArray expected; };
    const QByteArray gbk = Bytes({0xD5, 0xC5, 0xC8, 0xFD, 0xB7, 0xE1, 'A'});
    const Case cases[] = {
        {false, 936, 7, gbk}, {false, 936, 6, gbk.left(6)}, {false, 936, 5, gbk.left(4)},
        {false, 936, 1, QByteArray()}, {false, 936, 0, QByteArray()}, {false, 936, 64, gbk},
        {true, 936, 10, QByteArray("张三丰A")}, {true, 936, 9, QByteArray("张三丰")},
        {true, 936, 8, QByteArray("张三")}, {true, 936, 7, QByteArray("张三")}, {true, 936, 2, QByteArray()},
    };
    for (const Case& c : cases) {
        const QByteArray cut = TextToWireField(name, c.width, c.utf8, false, c.acp);
        EXPECT_EQ(cut, c.expected) << c.utf8 << " width " << c.width;
        EXPECT_EQ(TextFromWire(cut, c.utf8, false, c.acp), TextFromWire(c.expected, c.utf8, false, c.acp));
    }
    // Through Big5: the cut is made on the GBK the terminal receives.
    EXPECT_EQ(TextToWireField(QString::fromUtf8("溫溫"), 3, false, false, 950), Bytes({0xCE, 0xC2}));
}

TEST(WireText, IntToBinStr)
{
    EXPECT_EQ(IntToBinStr(5, 16), QString("0000000000000101"));
    EXPECT_EQ(IntToBinStr(0x1FFFF, 16), QString(17, '1'));
    EXPECT_EQ(IntToBinStr(0, 3), QString("000"));
    EXPECT_EQ(IntToBinStr(0, 0), QString());
    EXPECT_EQ(IntToBinStr(-1, 4), QString("00-1"));
}
