// The GBK/Big5 pair tables: their order, their pairing and the rows that the
// conversions of names and messages depend on.
#include "codepage/Big5Gbk.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using Pair = std::pair<int, int>;

// Big5 trail bytes are 0x40–0x7E and 0xA1–0xFE, so codes such as 0xA17F or 0xA1A0 never become
// keys.
bool IsBig5Trail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Every Big5 code of the key ranges: symbols, frequent characters, less
// frequent characters and the seven without a GBK counterpart.
std::vector<int> ExpectedBig5Keys()
{
    std::vector<int> keys;
    // The three inclusive ranges are listed from low to high, so the kept codes come out ascending
    // and can be compared index by index with Big5ToGbkTable; for example 0xA17E is followed
    // directly by 0xA1A1.
    for (auto [lo, hi] : {Pair{0xA140, 0xA3BF}, Pair{0xA440, 0xC67E}, Pair{0xC940, 0xF9DC}})
        for (int c = lo; c <= hi; ++c)
            if (IsBig5Trail(c & 0xFF))
                keys.push_back(c);
    return keys;
}

int Big5Of(int gbk)
{
    // Each returned byte is cast to unsigned char before shifting so that a byte of 0x80 or more
    // does not sign-extend; the bytes 0xB0 and 0xDA give 0xB0DA.
    return (static_cast<unsigned char>(GbkCodeToBig5(gbk)[0]) << 8) | static_cast<unsigned char>(GbkCodeToBig5(gbk)[1]);
}
int GbkOf(int big5)
{
    // The same reassembly as Big5Of, so a code that is not a key comes back as the same int.
    return (static_cast<unsigned char>(Big5CodeToGbk(big5)[0]) << 8) | static_cast<unsigned char>(Big5CodeToGbk(big5)[1]);
}

std::vector<int> RunOf(int gbk)
{
    std::vector<int> run;
    // The whole GBK-keyed table is scanned and values are kept in stored order, so callers compare
    // a run's real order, not a sorted copy.
    for (const CodePair& p : GbkToBig5Table)
        if (p.Key == gbk)
            run.push_back(p.Value);
    return run;
}

} // namespace

TEST(Big5GbkTables, Big5KeysAreExactlyTheBig5CharacterSetAscending)
{
    // The tables are filled here before their entries are read.
    InitBig5GbkTables();
    const std::vector<int> expected = ExpectedBig5Keys();
    // The size is asserted first so that the indexed loop cannot read past the end of expected.
    ASSERT_EQ(expected.size(), size_t(Big5GbkPairCount));
    for (int i = 0; i < Big5GbkPairCount; ++i)
        ASSERT_EQ(Big5ToGbkTable[i].Key, expected[i]) << "pair " << i + 1;
}

TEST(Big5GbkTables, TablesHoldTheSamePairsSwappedAndGbkKeysAscend)
{
    // Both sides are collected as (Big5, GBK) pairs in multisets, so the comparison ignores table
    // order but still counts every pair.
    std::multiset<Pair> big5Side, gbkSide;
    for (int i = 0; i < Big5GbkPairCount; ++i) {
        big5Side.insert({Big5ToGbkTable[i].Key, Big5ToGbkTable[i].Value});
        gbkSide.insert({GbkToBig5Table[i].Value, GbkToBig5Table[i].Key});
        if (i > 0) {
            // Not strictly less, because equal GBK keys form runs.
            ASSERT_LE(GbkToBig5Table[i - 1].Key, GbkToBig5Table[i].Key) << "pair " << i + 1;
        }
        const int v = Big5ToGbkTable[i].Value;
        // A value is either 0x3F3F or a double-byte GBK code with a trail byte of at least 0x40
        // and not 0x7F; for example, 0xC940 maps to 0x8156, whose trail byte is 0x56.
        EXPECT_TRUE(v == 0x3F3F || (v >= 0x8144 && v <= 0xFE41 && (v & 0xFF) >= 0x40 && (v & 0xFF) != 0x7F))
            << std::hex << Big5ToGbkTable[i].Key << " -> " << v;
    }
    EXPECT_EQ(big5Side, gbkSide);
}

TEST(Big5GbkTables, FirstAndLastPairs)
{
    EXPECT_EQ(Big5ToGbkTable[0].Key, 0xA140);
    EXPECT_EQ(Big5ToGbkTable[0].Value, 0xA1A1);
    EXPECT_EQ(Big5ToGbkTable[Big5GbkPairCount - 1].Key, 0xF9DC);
    EXPECT_EQ(Big5ToGbkTable[Big5GbkPairCount - 1].Value, 0x3F3F);
    // 0x3F3F sorts below every other GBK key, so the seven codes 0xF9D6–0xF9DC lead the GBK-keyed
    // table, and the first real key, 0x8144, sits at index 7.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(GbkToBig5Table[i].Key, 0x3F3F);
        EXPECT_EQ(GbkToBig5Table[i].Value, 0xF9D6 + i);
    }
    EXPECT_EQ(GbkToBig5Table[7].Key, 0x8144);
    EXPECT_EQ(GbkToBig5Table[7].Value, 0xC94D);
    EXPECT_EQ(GbkToBig5Table[Big5GbkPairCount - 1].Key, 0xFE41);
    EXPECT_EQ(GbkToBig5Table[Big5GbkPairCount - 1].Value, 0xDDFC);
}

// Runs of equal GBK keys: the designated first pair, then the rest ascending;
// every other run simply ascending.
TEST(Big5GbkTables, RunsStartWithTheirDesignatedPair)
{
    // Each entry is a GBK key with its whole expected run; the front element is what the
    // GBK-to-Big5 lookup must return.
    const std::map<int, std::vector<int>> designated = {
        {0xB1D9, {0xC550, 0xB940}}, {0xB2A2, {0xA8C3, 0xA67D, 0xA8D6}}, {0xB2C9, {0xB1C4, 0xAAF6, 0xD4CA}},
        {0xB3E6, {0xC2CE, 0xA6E4}}, {0xB5F1, {0xC04A, 0xB16E}}, {0xB5F5, {0xA651, 0xA4DD}},
        {0xB6CB, {0xBADD, 0xAD42}}, {0xB6F9, {0xA8E0, 0xA449}}, {0xB7AD, {0xC2BD, 0xC2BA}},
        {0xB7B6, {0xBD64, 0xAD53}}, {0xB7BA, {0xAA78, 0xA5C6, 0xA6C6}}, {0xB7E1, {0xC2D7, 0xA4A5}},
        {0xB8DC, {0xBA62, 0xA7FE}}, {0xB9B9, {0xBA63, 0xB770, 0xCCDB}}, {0xB9D2, {0xB1BE, 0xAC45}},
        {0xB9DC, {0xBADE, 0xB55F}}, {0xBAF3, {0xABE1, 0xA65A}}, {0xBBAE, {0xB9BA, 0xA645}},
        {0xBBB5, {0xC361, 0xA7A5}}, {0xBCB8, {0xB458, 0xA44C}}, {0xBCF6, {0xC2CB, 0xAFF2}},
        {0xBDAA, {0xC1A4, 0xABB8}}, {0xBDDC, {0xB3C7, 0xAA4E}}, {0xC0A1, {0xF558, 0xC34A}},
        {0xC0FA, {0xBEFA, 0xBEE4, 0xD864}}, {0xC1A7, {0xBCFE, 0xB27C}}, {0xC1B1, {0xC3AE, 0xA9A9}},
        {0xC1B2, {0xED4B, 0xC0C4}}, {0xC3D8, {0xAFB5, 0xAFA6}}, {0xC4F6, {0xEFBF, 0xC56A}},
        {0xC6CB, {0xBCB3, 0xA5B7}}, {0xC6CD, {0xB9B2, 0xA4B2}}, {0xC6E0, {0xB259, 0xB17E, 0xD0E2}},
        {0xC7F2, {0xB279, 0xB241}}, {0xC9B9, {0xC5CE, 0xAECD}}, {0xCAAA, {0xC0E3, 0xB7C3}},
        {0xCAAC, {0xABCD, 0xA472}}, {0xCAAD, {0xBDBE, 0xAAEB}}, {0xCBD5, {0xC4AC, 0xB564, 0xC5C8}},
        {0xCBE1, {0xBBC4, 0xB56D}}, {0xCCFD, {0xC5A5, 0xA776}}, {0xCEB9, {0xC1FD, 0xB3DE}},
        {0xCEDB, {0xA6C3, 0xA6BE}}, {0xCFCB, {0xC5D6, 0xC164}}, {0xCFCC, {0xC4D0, 0xAB77}},
        {0xCFCE, {0xBBCE, 0xB0E5}}, {0xCFD0, {0xB6A2, 0xB67E}}, {0xD0F4, {0xABF2, 0xA8F9}},
        {0xD1AC, {0xC2C8, 0xC274, 0xE2C0}}, {0xD1CC, {0xB7CF, 0xB5D2}}, {0xD3BF, {0xB4E9, 0xAF46}},
        {0xD4B8, {0xC440, 0xBA40}}, {0xD5F7, {0xBC78, 0xA9BA}}, {0xD6A4, {0xC3D2, 0xB5FD}},
    };
    // A duplicated key in a map initializer is kept only once, so the count catches a lost or
    // repeated entry.
    ASSERT_EQ(designated.size(), 54u);
    std::map<int, std::vector<int>> runs;
    for (const CodePair& p : GbkToBig5Table)
        runs[p.Key].push_back(p.Value);
    for (const auto& [gbk, run] : runs) {
        const auto it = designated.find(gbk);
        if (it != designated.end()) {
            EXPECT_EQ(run, it->second) << std::hex << gbk;
            // The lookup returns the first pair of a run, not the lowest Big5 code.
            EXPECT_EQ(Big5Of(gbk), it->second.front()) << std::hex << gbk;
        } else {
            EXPECT_TRUE(std::is_sorted(run.begin(), run.end())) << std::hex << gbk;
        }
        // No run is longer than seven; the 0x3F3F run holds exactly seven.
        EXPECT_LE(run.size(), 7u);
    }
    // Runs that the lowest code leads.
    EXPECT_EQ(RunOf(0xB3C1), (std::vector<int>{0xA848, 0xA849}));
    EXPECT_EQ(RunOf(0xC5CC), (std::vector<int>{0xBA6E, 0xBAD0, 0xBD4C, 0xBD59}));
    EXPECT_EQ(RunOf(0xB8C9), (std::vector<int>{0xA47A, 0xB0AE, 0xB746, 0xBA6D}));
}

TEST(Big5GbkTables, NamedRowsBig5ToGbk)
{
    // Several Big5 codes may share one GBK code; both 0xA848 and 0xA849 give 0xB3C1.
    const Pair rows[] = {
        // same character
        {0xA140, 0xA1A1}, {0xA141, 0xA3AC}, {0xA440, 0xD2BB}, {0xC940, 0x8156}, {0xF9D5, 0xFD93},
        {0xA970, 0x8A85}, {0xCBFA, 0x8877}, {0xB0DA, 0xB0A1}, {0xDDFC, 0xFE41}, {0xA849, 0xB3C1},
        // simplified form
        {0xB7C5, 0xCEC2}, {0xA4BA, 0xC4DA}, {0xA8C3, 0xB2A2}, {0xABE1, 0xBAF3}, {0xB0AE, 0xB8C9},
        {0xB746, 0xB8C9}, {0xA848, 0xB3C1}, {0xC67E, 0xD3F5}, {0xAABF, 0xB9E8}, {0xBAD0, 0xC5CC},
        {0xB5BB, 0xC084}, {0xB77A, 0x9544}, {0xA67D, 0xB2A2}, {0xBA6D, 0xB8C9},
        // look-alike symbols
        {0xA145, 0xA3AE}, {0xA156, 0xA981}, {0xA158, 0xA3AD}, {0xA15A, 0xA3DF}, {0xA1C2, 0xA1A5},
        {0xA1C5, 0xA3DF},
        // no counterpart
        {0xF9D6, 0x3F3F}, {0xF9D7, 0x3F3F}, {0xF9D8, 0x3F3F}, {0xF9D9, 0x3F3F}, {0xF9DA, 0x3F3F},
        {0xF9DB, 0x3F3F}, {0xF9DC, 0x3F3F},
    };
    for (auto [big5, gbk] : rows)
        EXPECT_EQ(GbkOf(big5), gbk) << std::hex << big5;
}

TEST(Big5GbkTables, NamedRowsGbkToBig5)
{
    // Where a GBK code has several Big5 codes, the first of the run is expected: 0xB3C1 gives
    // 0xA848, and 0x3F3F gives 0xF9D6.
    const Pair rows[] = {
        {0xB0A1, 0xB0DA}, {0xA1A1, 0xA140}, {0xCEC2, 0xB7C5}, {0xC4DA, 0xA4BA}, {0xB2A2, 0xA8C3},
        {0xBAF3, 0xABE1}, {0xA1A5, 0xA1C2}, {0xA3AD, 0xA158}, {0xA3DF, 0xA15A}, {0xA981, 0xA156},
        {0x3F3F, 0xF9D6}, {0xB3C1, 0xA848}, {0xC5CC, 0xBA6E}, {0xB8C9, 0xA47A}, {0xFE41, 0xDDFC},
        {0x8144, 0xC94D},
    };
    for (auto [gbk, big5] : rows)
        EXPECT_EQ(Big5Of(gbk), big5) << std::hex << gbk;
}

// Codes that no table has pass as themselves.
TEST(Big5GbkTables, CodesThatAreNoKeysPassUnchanged)
{
    // 0xA3E1 lies above 0xA3BF, 0xC6A1 falls between two key ranges, 0xF9DD lies above 0xF9DC, and
    // 0xA0FF and 0x8140 lie below 0xA140, so none of them is a key.
    for (int big5 : {0xA3E1, 0xC6A1, 0xF9DD, 0xA0FF, 0x8140})
        EXPECT_EQ(GbkOf(big5), big5) << std::hex << big5;
    // GBK characters that Big5 lacks, and the GBK codes of traditional
    // characters, which the tables send to their simplified forms.
    for (int gbk : {0x8140, 0x8147, 0x814B, 0xC9F2, 0xE1E1, 0xC7AC})
        EXPECT_EQ(Big5Of(gbk), gbk) << std::hex << gbk;
}

// Big5 -> GBK -> Big5 comes back unchanged exactly for the first code of each
// GBK value's run; the others come back as that first code.
TEST(Big5GbkTables, RoundTripReturnsTheFirstCodeOfTheRun)
{
    std::map<int, int> firstOfRun;
    for (const CodePair& p : GbkToBig5Table)
        firstOfRun.emplace(p.Key, p.Value);
    int unchanged = 0;
    for (const CodePair& p : Big5ToGbkTable) {
        const int back = Big5Of(p.Value);
        EXPECT_EQ(back, firstOfRun.at(p.Value)) << std::hex << p.Key;
        unchanged += back == p.Key;
    }
    // Exactly one Big5 code per distinct GBK value survives the round trip, so the unchanged count
    // equals the number of distinct GBK keys.
    EXPECT_EQ(unchanged, int(firstOfRun.size()));
    // 0xB0AE maps to 0xB8C9, whose run starts with 0xA47A.
    EXPECT_EQ(Big5Of(GbkOf(0xB0AE)), 0xA47A); // 乾 -> 干 -> 干
    EXPECT_EQ(Big5Of(GbkOf(0xA67D)), 0xA8C3); // 并 -> 并 -> 並
}
