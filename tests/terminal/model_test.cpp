/*
 * Checks the model rules: which feature numbers each model code grants, how a model code is cut
 * from a terminal's reply, and how EnsureModelName works against the simulated terminal.
 * EnsureModelName reads the model once and caches it in CurMachine and in the form row. It keeps
 * both caches unchanged when the reply is empty or the read fails.
 */
#include "SimLinkFixture.h"
#include "terminal/ModelFeatures.h"
#include <set>

TEST(ModelFeatures, RuleTable)
{
    // Each case lists exactly the features a model has, so any number not listed must be false.
    // Unknown, lowercase and empty codes all fall to {2, 5}, so matching is exact and
    // case-sensitive: "km718" is not "KM718".
    const struct { const char* model; std::set<int> features; } cases[] = {
        {"KM718", {1, 2, 5, 9, 10}},
        {"R47", {1, 2, 5, 9, 10}},
        {"R47+", {1, 2, 5, 9, 10, 12}},
        {"UX718", {1, 2, 3, 5, 9, 10}},
        {"WG24", {1, 5, 9, 10, 12}},
        {"WJ24", {1, 3, 5, 9, 10, 12}},
        {"KM-A", {1, 5}},
        {"KM-B", {1, 5, 9, 10}},
        {"KM-C", {1, 3, 5, 9, 10}},
        {"KM-D", {4}},
        {"KM-E", {4}},
        {"KM-E_CH", {4}},
        {"KM-EX", {}},                 // contains KM-E (no door) but is not KM-E (network allowed)
        {"EB6222", {1, 5, 6, 8, 9, 10, 11, 14}},
        {"EB8222", {1, 5, 6, 8, 9, 10, 11, 14}},
        {"H611", {1, 3, 5, 6, 9, 11}},
        {"H7", {1, 5, 6, 7, 9, 11, 13, 14}},
        {"H8", {1, 5, 6, 7, 9, 11, 13, 14}},
        {"H9", {1, 5, 6, 7, 9, 11, 13, 14}},
        {"N100", {2, 4}},
        {"ZX99", {2, 5}},
        {"km718", {2, 5}},
        {"", {2, 5}},
    };
    for (const auto& c : cases) {
        // The range runs one past each end of the numbers used, so -1 and 15 must be false for
        // every model.
        for (int f = -1; f <= 15; ++f)
            EXPECT_EQ(ModelHasFeature(c.model, f), c.features.count(f) == 1) << c.model << " feature " << f;
    }
}

TEST(ModelFeatures, ModelCodeStopsAtZeroOrEightBytes)
{
    // The code ends at the first zero byte or after eight bytes. A zero byte at the start gives an
    // empty code.
    EXPECT_EQ(ModelCodeFromReply(QByteArray("H7\0xyz", 6)), "H7");
    EXPECT_EQ(ModelCodeFromReply("ABCDEFGHIJ"), "ABCDEFGH");
    EXPECT_EQ(ModelCodeFromReply(QByteArray("\0H7", 3)), "");
}

TEST_F(SimLinkTest, EnsureModelNameReadsOnceAndCaches)
{
    const int row = form.AddRow("1", "Front", 12345, lmNetwork, "127.0.0.1");
    // Eleven characters show that the eight-byte cut also applies on the full read path.
    sim.SetModel("ABCDEFGHIJK");
    EXPECT_TRUE(EnsureModelName(form, row, "1[Front]", TerminalId));
    EXPECT_EQ(CurMachine.Model, "ABCDEFGH");
    EXPECT_EQ(RowModel(form, row), "ABCDEFGH");
    // With the in-memory model cleared, only the row holds the value. The second call must restore
    // it from there, and a request count of 1 proves no second read was made.
    CurMachine.Model.clear();
    EXPECT_TRUE(EnsureModelName(form, row, "1[Front]", TerminalId));
    EXPECT_EQ(CurMachine.Model, "ABCDEFGH");
    EXPECT_EQ(sim.RequestCount(), 1);
    EXPECT_TRUE(form.memo.isEmpty());
}

TEST_F(SimLinkTest, EmptyOrFailedModelIsNotCached)
{
    const int row = form.AddRow("1", "Front", 12345, lmNetwork, "127.0.0.1");
    // Four zero bytes decode to an empty code: the call still succeeds, but nothing is written to
    // the row.
    sim.SetModel(QByteArray(4, '\0'));
    EXPECT_TRUE(EnsureModelName(form, row, "1[Front]", TerminalId));
    EXPECT_EQ(RowModel(form, row), "");

    CurMachine.Model = "OLD";
    // A reply with another command code fails the read: false is returned, the old
    // CurMachine.Model stays and one memo line is written. Two requests in all show the earlier
    // empty result was not cached.
    sim.Script(TSimFault::WrongCode(0xC9));
    EXPECT_FALSE(EnsureModelName(form, row, "1[Front]", TerminalId));
    EXPECT_EQ(CurMachine.Model, "OLD");
    EXPECT_EQ(form.MemoTexts(), QStringList{"1[Front]获取终端型号失败"});
    EXPECT_EQ(RowModel(form, row), "");
    EXPECT_EQ(sim.RequestCount(), 2);
}
