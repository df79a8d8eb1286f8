// The string walk of GbkToBig5 and Big5ToGbk: how bytes pair into codes.
#include "codepage/Big5Gbk.h"
#include <gtest/gtest.h>
#include <vector>

namespace {
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int x : bytes)
        b += char(x);
    return b;
}
using CodeConverter = QByteArray (*)(std::int32_t);
using TextConverter = QByteArray (*)(const QByteArray&);
} // namespace

// The walk is the same for both converters; each case gives the expected result
// as pieces: plain bytes, or a code that goes through the code converter.
TEST(Big5GbkConvert, StringWalk)
{
    struct Piece { QByteArray bytes; int code; };
    struct Case { const char* name; QByteArray in; std::vector<Piece> out; };
    const Case cases[] = {
        {"empty", "", {}},
        {"ASCII and question marks", "Ab 09?", {{"Ab 09?", 0}}},
        {"lone lead at the end is dropped", Bytes({'a', 'b', 0xB0}), {{"ab", 0}}},
        {"three 0x81: one code, then a lone lead", Bytes({0x81, 0x81, 0x81}), {{{}, 0x8181}}},
        {"lead with an ASCII trail forms one code", Bytes({0xB0, 'A', 'z'}), {{{}, 0xB041}, {"z", 0}}},
        {"lead with a zero trail", Bytes({0xB0, 0x00, 'x'}), {{{}, 0xB000}, {"x", 0}}},
        {"0x80 and 0xFF are leads", Bytes({0x80, 0x41, 0xFF, 0x42}), {{{}, 0x8041}, {{}, 0xFF42}}},
        {"pairing never resynchronises", Bytes({'A', 0xC2, 0xCE, 0xC2, 0xA4}), {{"A", 0}, {{}, 0xC2CE}, {{}, 0xC2A4}}},
    };
    const std::pair<TextConverter, CodeConverter> converters[] = {{GbkToBig5, GbkCodeToBig5}, {Big5ToGbk, Big5CodeToGbk}};
    for (const auto& [text, code] : converters) {
        for (const Case& c : cases) {
            QByteArray expected;
            for (const Piece& p : c.out)
                expected += p.code ? code(p.code) : p.bytes;
            EXPECT_EQ(text(c.in), expected) << c.name;
        }
    }
    // A lead with a zero trail that no table has keeps its zero byte.
    EXPECT_EQ(Big5ToGbk(Bytes({0x81, 0x00})), Bytes({0x81, 0x00}));
    EXPECT_EQ(GbkToBig5(Bytes({0x81, 0x00})), Bytes({0x81, 0x00}));
    // A Big5 code below the smallest key passes unchanged.
    EXPECT_EQ(Big5ToGbk(Bytes({0xA0, 0xA1})), Bytes({0xA0, 0xA1}));
}

TEST(Big5GbkConvert, CharacterCodesBothWays)
{
    // Big5 溫 B7C5 -> GBK 温 CEC2; and GBK 温 -> Big5 溫.
    EXPECT_EQ(Big5ToGbk(Bytes({0xB7, 0xC5})), Bytes({0xCE, 0xC2}));
    EXPECT_EQ(GbkToBig5(Bytes({0xCE, 0xC2})), Bytes({0xB7, 0xC5}));
    // A shared GBK value gives the first code of its run: 盘 -> 槃, 并 -> 並, 干 -> 干.
    EXPECT_EQ(GbkToBig5(Bytes({0xC5, 0xCC})), Bytes({0xBA, 0x6E}));
    EXPECT_EQ(GbkToBig5(Bytes({0xB2, 0xA2})), Bytes({0xA8, 0xC3}));
    EXPECT_EQ(GbkToBig5(Bytes({0xA1, 0xA5})), Bytes({0xA1, 0xC2}));
    EXPECT_EQ(GbkToBig5(Bytes({0xFE, 0x41})), Bytes({0xDD, 0xFC}));
    EXPECT_EQ(Big5ToGbk(Bytes({0xA1, 0x40})), Bytes({0xA1, 0xA1}));
}

TEST(Big5GbkConvert, CodesWithoutCounterpartBecomeQuestionMarks)
{
    for (int trail = 0xD6; trail <= 0xDC; ++trail)
        EXPECT_EQ(Big5ToGbk(Bytes({0xF9, trail})), QByteArray("??")) << std::hex << trail;
    EXPECT_EQ(GbkToBig5("??"), QByteArray("??"));
    EXPECT_EQ(GbkCodeToBig5(0x3F3F), Bytes({0xF9, 0xD6})); // only a code lookup reaches that run
}

TEST(Big5GbkConvert, CodeConvertersAlwaysGiveTwoBytes)
{
    EXPECT_EQ(Big5CodeToGbk(0x8100), Bytes({0x81, 0x00}));
    EXPECT_EQ(GbkCodeToBig5(0xFFFF), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(Big5CodeToGbk(0xF9DC), QByteArray("??")); // the last pair
}
