/*
 * Checks how the parameter dialog's values become the terminal's ten-byte basic block, its
 * fifteen-byte advanced block and its thirteen-byte management records, and how SetParamsFromForm
 * writes them. Typical() supplies one dialog's values. The plain tests encode them and compare hex
 * text. ParamWriteTest installs a SimSettings store on the simulated link, so writes can be read
 * back, and records the command codes sent. The device family decides whether a password or card
 * write follows the two blocks. A counting callback shows whether the cache was saved.
 */
#include "SimLinkFixture.h"
#include "fakes/SimSettings.h"
#include "terminal/Management.h"
#include "terminal/ParamWrite.h"
#include "terminal/formats/ManageRecord.h"
#include <functional>

namespace {
const QString Name = "1[Front]";

// Lowercase hex with single spaces between bytes, the form every expected string here uses.
QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// What a dialog opened on a typical terminal hands over.
TParamFormValues Typical()
{
    // Edit fields are strings and list fields are indices; later tests use -1 for a list with
    // nothing selected.
    TParamFormValues v;
    // "1234" encodes as 40 04 d2, the first three bytes of the basic block and of the password
    // record below.
    v.E_pass = "1234";
    v.E_Sleep = "10";
    v.E_vol = "3";
    v.E_DTFormat = 2;
    v.E_TTFormat = 1;
    v.E_ver = 1;
    v.E_wghead = "20";
    v.E_Wiegand = 2;
    v.E_Workcode = 1;
    v.E_RealTime = 1;
    v.E_Update = 0;
    v.E_Ring = 1;
    v.E_Locktime = "5";
    v.E_Record = "1000";
    v.E_Space = "30";
    // Under device type 5 this value, not EdtMagnetic, fills byte 12 of the advanced block.
    v.L_bdfs2 = "6";
    v.EdtMagnetic = "12";
    // Edit1 and Edit2 are the add and delete management cards for family 9; here 255 is the add
    // card and the delete card is empty.
    v.Edit1 = "255";
    v.Edit2 = "";
    return v;
}
}

TEST(ManageRecord, GoldenRows)
{
    // A card record holds the add card and then the delete card, four big-endian bytes each, then
    // four ff bytes and a flag byte. Bit 0 of the flag follows the add card and bit 1 the delete
    // card: 0x12345678 and 1 give 01, while 2^24 and 2^24+1 give 03.
    const struct { QByteArray encoded; const char* expected; } rows[] = {
        {EncodeManagePwdRecord(*EncodePasswordCode("1234")), "40 04 d2 ff ff ff ff ff ff ff ff ff ff"},
        {EncodeManagePwdRecord(NoPasswordCode), "ff ff ff ff ff ff ff ff ff ff ff ff ff"},
        // A card below 2^24 leaves its flag bit clear; an empty field sets it.
        {EncodeManageCardRecord({255, NoManageCard}), "00 00 00 ff ff ff ff ff ff ff ff ff 02"},
        {EncodeManageCardRecord({305419896, 1}), "12 34 56 78 00 00 00 01 ff ff ff ff 01"},
        {EncodeManageCardRecord({16777216, 16777217}), "01 00 00 00 01 00 00 01 ff ff ff ff 03"},
    };
    for (const auto& r : rows) EXPECT_EQ(Hex(r.encoded), r.expected);

    // A first byte of ff means no password, whatever follows. In both coded cases the first byte's
    // high nibble matches the digit count (4 for 1234, 6 for 000123), which keeps leading zeros.
    // Fewer than three bytes cannot decode.
    const struct { const char* data; const char* password; } passwords[] = {
        {"4004d2", "1234"}, {"60007b", "000123"}, {"ff0000", ""}, {"ffffffffffffffffffffffffff", ""},
    };
    for (const auto& p : passwords)
        EXPECT_EQ(DecodeManagePwdRecord(QByteArray::fromHex(p.data)), QString(p.password)) << p.data;
    EXPECT_FALSE(DecodeManagePwdRecord(QByteArray::fromHex("4004")));

    // A card record needs eight bytes: the add card is ff ff ff ff and the delete card 0x7b. Seven
    // bytes fail.
    const auto cards = DecodeManageCardRecord(QByteArray::fromHex("ffffffff0000007b"));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->AddCard, 4294967295u);
    EXPECT_EQ(cards->DeleteCard, 123u);
    EXPECT_FALSE(DecodeManageCardRecord(QByteArray::fromHex("ffffffff000000")));

    // Empty text maps to 0xFFFFFFFF. Only plain decimal digits up to 2^32-1 are accepted; a
    // leading space, letters or overflow fail, which the table writes as -1.
    const struct { const char* text; qint64 number; } texts[] = {
        {"", 0xFFFFFFFF}, {"0", 0}, {"4294967295", 4294967295}, {"4294967296", -1}, {"12a", -1}, {" 12", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& t : texts) {
        const auto n = ManageCardNumber(t.text);
        EXPECT_EQ(n ? qint64(*n) : -1, t.number) << t.text;
    }
}

TEST(ParamWrite, BlocksFromTheDialogValues)
{
    TParamFormValues v = Typical();
    auto p = BuildTerminalParams(v);
    ASSERT_TRUE(p);
    // Basic block: the three password bytes, sleep 0a, volume 03, ff, then 21, with DTFormat 2 in
    // the high nibble and TTFormat 1 in the low one, then three ff.
    EXPECT_EQ(Hex(TerminalParamsToWire(*p)), "40 04 d2 0a 03 ff 21 ff ff ff");
    auto a = BuildAdvancedParams(v, 0);
    ASSERT_TRUE(a);
    // Advanced block: 14 is wghead 20, then the list choices, lock time 05, record count 1000 as
    // the three bytes 00 03 e8, space 1e and EdtMagnetic 0c in byte 12, then ff ff.
    EXPECT_EQ(Hex(AdvancedParamsToWire(*a, 0)), "01 14 02 01 01 00 01 05 00 03 e8 1e 0c ff ff");
    a = BuildAdvancedParams(v, 5);
    EXPECT_EQ(Hex(AdvancedParamsToWire(*a, 5)), "01 14 02 01 01 00 01 05 00 03 e8 1e 06 ff ff");
    // With device type 5, byte 12 comes from L_bdfs2 (06) and the door sensor delay is left at 0.
    EXPECT_EQ(a->DoorSensorDelay, 0);

    // Clamps, empty edits and lists without a selection.
    v.E_pass = "";
    // Values out of range are clamped: sleep 300 becomes fa (250), volume 9 becomes 05, lock time
    // 20 becomes 0f, 6000 records become 13 88 (5000) and the overlong space becomes fa. Magnetic
    // 254 passes as fe.
    v.E_Sleep = "300";
    v.E_vol = "9";
    v.E_DTFormat = -1;
    v.E_Locktime = "20";
    v.E_Record = "6000";
    v.E_Space = "99999999999999999999";
    v.E_wghead = "";
    v.E_Ring = -1;
    v.EdtMagnetic = "254";
    p = BuildTerminalParams(v);
    ASSERT_TRUE(p);
    // An empty password gives ff ff ff. With no date format chosen the high nibble turns f,
    // leaving f1.
    EXPECT_EQ(Hex(TerminalParamsToWire(*p)), "ff ff ff fa 05 ff f1 ff ff ff");
    a = BuildAdvancedParams(v, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(Hex(AdvancedParamsToWire(*a, 0)), "01 ff 02 01 01 00 ff 0f 00 13 88 fa fe ff ff");
    v.E_Sleep = v.E_vol = v.E_Locktime = v.E_Record = v.E_Space = v.EdtMagnetic = "";
    v.E_TTFormat = -1;
    // With every edit empty and both formats unchosen, the basic block is all ff. The advanced
    // block keeps only its list choices, and the ring byte is ff since nothing is selected.
    EXPECT_EQ(Hex(TerminalParamsToWire(*BuildTerminalParams(v))), "ff ff ff ff ff ff ff ff ff ff");
    EXPECT_EQ(Hex(AdvancedParamsToWire(*BuildAdvancedParams(v, 0), 0)), "01 ff 02 01 01 00 ff ff ff ff ff ff ff ff ff");

    // Never reduced modulo 256: a value that does not fit is refused.
    const struct { std::function<void(TParamFormValues&)> set; int deviceType; const char* refused; } bad[] = {
        {[](TParamFormValues& x) { x.E_wghead = "300"; }, 0, "300"},
        {[](TParamFormValues& x) { x.EdtMagnetic = "255"; }, 0, "255"},
        {[](TParamFormValues& x) { x.L_bdfs2 = "256"; }, 6, "256"},
        {[](TParamFormValues& x) { x.E_Record = "1e3"; }, 0, "1e3"},
        {[](TParamFormValues& x) { x.E_Wiegand = 300; }, 0, "300"},
    };
    // The refused text comes back through the optional out-parameter. Here 300 does not fit a
    // byte, 255 passes the byte but not the magnetic limit that lets 254 through, and "1e3" is not
    // plain digits. L_bdfs2 256 is refused under device type 6.
    for (const auto& b : bad) {
        TParamFormValues x = Typical();
        b.set(x);
        QString refused;
        EXPECT_FALSE(BuildAdvancedParams(x, b.deviceType, &refused)) << b.refused;
        EXPECT_EQ(refused, b.refused);
    }
    // A password of more than six digits, one with a space or a negative one is refused, and the
    // text is handed back as is.
    for (const char* pass : {"1234567", "12 4", "-1"}) {
        TParamFormValues x = Typical();
        x.E_pass = pass;
        QString refused;
        EXPECT_FALSE(BuildTerminalParams(x, &refused)) << pass;
        EXPECT_EQ(refused, pass);
    }
}

// SimSettings keeps what the terminal is told, so later reads answer with it. cacheWrites counts
// calls of the callback passed to SetParamsFromForm.
class ParamWriteTest : public SimLinkTest {
protected:
    SimSettings terminal;
    int cacheWrites = 0;
    // The callback only counts: one call is expected after full success and none after any
    // failure.
    std::function<void()> saveKMParam = [this] { ++cacheWrites; };

    void SetUp() override
    {
        SimLinkTest::SetUp();
        // Installed on the link after the base setup, so every parameter and management command in
        // these tests is answered from this store.
        terminal.Install(sim);
    }

    QStringList Commands() const
    {
        QStringList out;
        // Codes appear as lowercase hex without padding, so 0x1d is "1d".
        for (const TSimRequest& r : sim.Requests()) out << QString::number(r.command, 16);
        return out;
    }
};

TEST_F(ParamWriteTest, EachFamilyWritesItsBlocksThenReadsThemBack)
{
    // 31 writes the basic block and 33 the advanced one. 1d writes the management record, only for
    // families 8 and 9, and 30 comes last.
    const struct { int deviceType; QStringList commands; QStringList lines; } cases[] = {
        // Each ends with the proof of step that confirms its writes.
        {0, {"31", "33", "30"}, {"设置考勤机参数成功"}},
        {8, {"31", "33", "1d", "30"}, {"设置管理密码成功", "设置考勤机参数成功"}},
        {9, {"31", "33", "1d", "30"}, {"设置管理卡成功", "设置考勤机参数成功"}},
    };
    for (const auto& c : cases) {
        sim.ClearRequests();
        form.memo.clear();
        cacheWrites = 0;
        const TParamFormValues v = Typical();
        // Family 8 writes the password from E_pass and family 9 the cards from Edit1 and Edit2;
        // family 0 writes only the two blocks.
        ASSERT_TRUE(SetParamsFromForm(form, Name, TerminalId, v, c.deviceType, saveKMParam)) << c.deviceType;
        EXPECT_EQ(Commands(), c.commands);
        QStringList expected;
        for (const QString& line : c.lines) expected << Name + line;
        EXPECT_EQ(form.MemoTexts(), expected);
        EXPECT_EQ(cacheWrites, 1);

        TTerminalParams p;
        TAdvancedParams a;
        // Reading back through the same store must give the blocks built from the dialog, byte for
        // byte; both advanced blocks are compared under device type 0.
        ASSERT_TRUE(GetTerminalParams(form, Name, p, TerminalId));
        ASSERT_TRUE(GetAdvancedParams(form, Name, a, TerminalId));
        EXPECT_EQ(Hex(TerminalParamsToWire(p)), Hex(TerminalParamsToWire(*BuildTerminalParams(v))));
        EXPECT_EQ(Hex(AdvancedParamsToWire(a, 0)), Hex(AdvancedParamsToWire(*BuildAdvancedParams(v, 0), 0)));
    }
    QString password, add, del;
    ASSERT_TRUE(GetManageCards(form, Name, add, del, TerminalId));
    // Family 9 ran last, so the cards written from Typical come back: 255 as the add card and the
    // empty delete card as 4294967295.
    EXPECT_EQ(std::pair(add, del), std::pair(QString("255"), QString("4294967295")));
    ASSERT_TRUE(SetManagePwd(form, Name, "000123", TerminalId));
    ASSERT_TRUE(GetManagePwd(form, Name, password, TerminalId));
    EXPECT_EQ(password, "000123");
    // An empty password writes the record that is all ff.
    ASSERT_TRUE(SetManagePwd(form, Name, "", TerminalId));
    EXPECT_EQ(Hex(terminal.ManagementRecord()), "ff ff ff ff ff ff ff ff ff ff ff ff ff");
    ASSERT_TRUE(GetManagePwd(form, Name, password, TerminalId));
    EXPECT_EQ(password, "");
}

TEST_F(ParamWriteTest, TheFirstRefusedWriteEndsItAndKeepsTheCache)
{
    // Each fault is scripted for one command only, so the writes before it succeed and the sent
    // codes show where the run stopped. A refused management write adds a second, general failure
    // line, while an unconfirmed one adds none.
    const QString Unconfirmed = "考勤机未确认该请求（只收到了对其他请求的答复）：它可能已执行";
    const struct {
        const char* what;
        int deviceType;
        TSimFault fault;
        quint8 command;
        QStringList commands;
        QStringList lines;
    } cases[] = {
        {"basic", 9, TSimFault::ReturnCode(1), CmdSetParams, {"31"}, {"设置考勤机高级参数失败"}},
        // An answer to another request only: not confirmed, and it may be done.
        {"advanced", 9, TSimFault::WrongCode(0xB4), CmdSetAdvParams, {"31", "33"}, {Unconfirmed}},
        {"password", 8, TSimFault::ReturnCode(2), CmdSetManagement, {"31", "33", "1d"},
         {"设置管理密码失败", "设置考勤机参数失败"}},
        {"cards", 9, TSimFault::WrongCode(0x9C), CmdSetManagement, {"31", "33", "1d"}, {Unconfirmed}},
        // A refused card write is a failure like a refused password write.
        {"cards refused", 9, TSimFault::ReturnCode(1), CmdSetManagement, {"31", "33", "1d"},
         {"设置管理卡失败", "设置考勤机参数失败"}},
        // The basic block's acknowledgement comes again while the advanced block's is
        // awaited: either acknowledgement may be another's, and the terminal may have
        // carried out both.
        {"an acknowledgement sent twice", 0, TSimFault::Again(), CmdSetParams, {"31", "33", "30"},
         {"考勤机未确认该请求（考勤机发送的答复多于所问）：它可能已执行"}},
    };
    for (const auto& c : cases) {
        // Each case starts with a new connection, an empty request log and script, an empty memo
        // and a zero count.
        Reconnect();
        sim.ClearRequests();
        sim.ClearScript();
        form.memo.clear();
        cacheWrites = 0;
        sim.Script(c.fault, c.command);
        EXPECT_FALSE(SetParamsFromForm(form, Name, TerminalId, Typical(), c.deviceType, saveKMParam)) << c.what;
        EXPECT_EQ(Commands(), c.commands) << c.what;
        QStringList expected;
        for (const QString& line : c.lines) expected << Name + line;
        EXPECT_EQ(form.MemoTexts(), expected) << c.what;
        EXPECT_EQ(cacheWrites, 0) << c.what;
    }
}

TEST_F(ParamWriteTest, ValuesThatCannotBeSentAreRefusedBeforeTheFirstWrite)
{
    // Each bad value is refused before anything is sent, and the memo holds only that line with
    // the text as typed. "card 7" is not a number, and 4294967296 is one past 2^32-1.
    const struct { std::function<void(TParamFormValues&)> set; int deviceType; const char* line; } cases[] = {
        {[](TParamFormValues& v) { v.E_wghead = "300"; }, 0, "设置考勤机参数失败（数值无效，未发送：300）"},
        {[](TParamFormValues& v) { v.E_pass = "1234567"; }, 8, "设置考勤机参数失败（数值无效，未发送：1234567）"},
        {[](TParamFormValues& v) { v.Edit1 = "card 7"; }, 9, "设置考勤机参数失败（数值无效，未发送：card 7）"},
        {[](TParamFormValues& v) { v.Edit2 = "4294967296"; }, 9, "设置考勤机参数失败（数值无效，未发送：4294967296）"},
    };
    for (const auto& c : cases) {
        form.memo.clear();
        TParamFormValues v = Typical();
        c.set(v);
        EXPECT_FALSE(SetParamsFromForm(form, Name, TerminalId, v, c.deviceType, saveKMParam)) << c.line;
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + c.line});
    }
    // The card fields matter only to family 9.
    TParamFormValues v = Typical();
    v.Edit1 = "card 7";
    // Under family 0 the same card text is never parsed, and the three usual commands go out.
    EXPECT_TRUE(SetParamsFromForm(form, Name, TerminalId, v, 0, saveKMParam));
    EXPECT_EQ(Commands(), (QStringList{"31", "33", "30"}));

    form.memo.clear();
    EXPECT_FALSE(SetManagePwd(form, Name, "12a", TerminalId));
    EXPECT_FALSE(SetManageCards(form, Name, "1", "-5", TerminalId));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "设置管理密码失败（数值无效，未发送：12a）",
                                             Name + "设置管理卡失败（数值无效，未发送：-5）"}));
    // The two refused management writes sent nothing, so only the three requests of the family-0
    // write are counted.
    EXPECT_EQ(sim.RequestCount(), 3);
}

TEST_F(ParamWriteTest, ManagementReadsAndTheirReplyRules)
{
    // The password reads would give 1234 from this record. The one card read that succeeds takes
    // 40 04 d2 ff as the add card, 1074057983, and ff ff ff ff as the delete card.
    terminal.SetManagementRecord(QByteArray::fromHex("4004d2ffffffffffffffffff00"));
    // "kept" shows a failed read leaves its outputs alone; both password reads fail, so password
    // stays "kept".
    QString password = "kept", add = "kept", del = "kept";
    const struct {
        const char* what;
        TSimFault fault;
        std::function<bool()> run;
        bool ok;
        QStringList lines;
    } rows[] = {
        {"password rc", TSimFault::ReturnCode(1), [&] { return GetManagePwd(form, Name, password, TerminalId); }, false,
         {"读取管理密码失败"}},
        {"password short", TSimFault::AnnounceLength(2), [&] { return GetManagePwd(form, Name, password, TerminalId); },
         false, {"读取管理密码失败"}},
        {"cards code", TSimFault::WrongCode(0x9D), [&] { return GetManageCards(form, Name, add, del, TerminalId); },
         false, {"读取管理卡失败"}},
        {"cards short", TSimFault::AnnounceLength(7), [&] { return GetManageCards(form, Name, add, del, TerminalId); },
         false, {"读取管理卡失败"}},
        // Family 9 answers a read with the reply code alone; a write it refuses is a failure.
        {"cards rc", TSimFault::ReturnCode(4), [&] { return GetManageCards(form, Name, add, del, TerminalId); }, true,
         {}},
        {"password write rc", TSimFault::ReturnCode(4), [&] { return SetManagePwd(form, Name, "9", TerminalId); },
         false, {"设置管理密码失败"}},
        {"cards write rc", TSimFault::ReturnCode(4), [&] { return SetManageCards(form, Name, "", "7", TerminalId); },
         false, {"设置管理卡失败"}},
    };
    for (const auto& r : rows) {
        Reconnect();
        form.memo.clear();
        sim.ClearScript();
        sim.Script(r.fault);
        EXPECT_EQ(r.run(), r.ok) << r.what;
        QStringList expected;
        for (const QString& line : r.lines) expected << Name + line;
        EXPECT_EQ(form.MemoTexts(), expected) << r.what;
    }
    EXPECT_EQ(password, "kept");
    EXPECT_EQ(std::pair(add, del), std::pair(QString("1074057983"), QString("4294967295")));
    // The card write with reply code 4 still changed the store. The empty add card became ff ff ff
    // ff with flag bit 0 set, and delete card 7 fills the next four bytes.
    EXPECT_EQ(Hex(terminal.ManagementRecord()), "ff ff ff ff 00 00 00 07 ff ff ff ff 01");
}
