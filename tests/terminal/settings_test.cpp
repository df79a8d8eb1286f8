#include "SimLinkFixture.h"
#include "fakes/SimSettings.h"
#include "fakes/TestClock.h"
#include "platform/SystemReason.h"
#include "terminal/Bells.h"
#include "terminal/DoorAccess.h"
#include "terminal/Management.h"
#include "terminal/ParamWrite.h"
#include "terminal/StatusSwitch.h"
#include "terminal/formats/SettingsRecords.h"
#include <cerrno>
#include <functional>

namespace {
// Prefix of every memo line these tests expect.
const QString Name = "1[Front]";

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// Only index 0 gets a window, and the other six days stay zero. MondayOnly(8, 0, 18, 0) therefore
// encodes as 08 00 12 00 followed by 24 zero bytes.
TWeekWindows MondayOnly(int sh, int sm, int eh, int em)
{
    TWeekWindows days{};
    days[0] = {quint8(sh), quint8(sm), quint8(eh), quint8(em)};
    return days;
}

// Text i is the decimal of i, so "0" through "15" for the sixteen statuses. StatusListCount treats
// a text equal to its own index as unset.
std::array<QString, StatusCount> DefaultStatusTexts()
{
    std::array<QString, StatusCount> texts;
    for (int i = 0; i < StatusCount; ++i) texts[size_t(i)] = QString::number(i);
    return texts;
}
}

TEST(SettingsRecords, GoldenRows)
{
    // Zone 32 is sent as its first byte, 0x20, followed by seven 4-byte day windows, 29 bytes in
    // all.
    TDoorTimeZone zone{32, MondayOnly(8, 0, 18, 0)};
    TStateSwitch entry{16, MondayOnly(8, 30, 17, 45), 3};
    // Seconds are dropped rather than rounded: 23:59:59 becomes 17 3b and 00:05:30 becomes 00 05.
    // A window may end before it starts.
    entry.Days[6] = DayWindowFromTimes(QTime(23, 59, 59), QTime(0, 5, 30));
    // Bell flags OR together: Monday to Friday give 3e, Saturday with Sunday give 41. A status
    // list is one count byte plus sixteen 10-byte, zero-padded slots, 161 bytes. Longer texts are
    // cut at 10 bytes, so "0123456789AB" keeps "0123456789".
    const struct { QByteArray encoded; QByteArray expected; } rows[] = {
        {EncodeBellEntry({1, 7, 5, BellMonday | BellTuesday | BellWednesday | BellThursday | BellFriday}),
         Hex("0107053e")},
        {EncodeBellEntry({30, 0, 0, BellSaturday | BellSunday}), Hex("1e000041")},
        {EncodeDoorTimeZone(zone), Hex("2008001200") + QByteArray(24, '\0')},
        {EncodeAccessGroup({16, {3, 32, 0, 0}}), Hex("1003200000")},
        {EncodeAccessGroup({2, {0, 0, 0, 0}}), Hex("0200000000")},
        {EncodeStateSwitch(entry), Hex("10081e112d") + QByteArray(20, '\0') + Hex("173b000503")},
        {EncodeStatusList({"In", "0123456789AB"}).left(22), Hex("02") + QByteArray("In\0\0\0\0\0\0\0\0" "0123456789", 20) +
                                                               Hex("00")},
        {EncodeStatusList({}), QByteArray(161, '\0')},
    };
    // Spaced hex makes a mismatch readable byte by byte.
    for (const auto& r : rows) EXPECT_EQ(r.encoded.toHex(' '), r.expected.toHex(' '));
}

TEST(SettingsRecords, BellTimes)
{
    // A bell time needs two hour characters (a leading space is allowed), a colon and two minute
    // digits. Anything after those five characters is ignored, and the range is not checked, so
    // "25:70" passes. "7:05", "07:5 " and "-1:05" are refused.
    const struct { const char* text; int hour, minute; } cases[] = {
        {"07:05", 7, 5}, {" 7:05", 7, 5}, {"25:70", 25, 70}, {"07:05:00", 7, 5},
        {"  :05", -1, -1}, {"7:05", -1, -1}, {"07:5 ", -1, -1}, {"ab:cd", -1, -1}, {"-1:05", -1, -1},
    };
    for (const auto& c : cases) {
        const auto time = ParseBellTime(c.text);
        // An expected hour of -1 marks a text that must be refused.
        EXPECT_EQ(time.has_value(), c.hour >= 0) << c.text;
        if (time) {
            EXPECT_EQ(std::pair(int(time->Hour), int(time->Minute)), std::pair(c.hour, c.minute)) << c.text;
        }
    }
}

TEST(SettingsRecords, StatusListCountStopsAtTheFirstDefaultText)
{
    auto texts = DefaultStatusTexts();
    // All sixteen are still their defaults, so the count is 0.
    EXPECT_EQ(StatusListCount(texts), 0);
    texts[0] = "In";
    texts[1] = "Out";
    texts[3] = "Break";
    // Counting stops at texts[2], which is still "2", even though texts[3] was changed.
    EXPECT_EQ(StatusListCount(texts), 2);
    // An empty text ends the list too.
    texts[2] = "";
    EXPECT_EQ(StatusListCount(texts), 2);
    texts[2] = "02";   // not exactly its own number
    // "02" is not "2", so texts 0 to 3 count, and the "4" at index 4 stops the count at 4.
    EXPECT_EQ(StatusListCount(texts), 4);
    for (auto& t : texts) t = "x";
    EXPECT_EQ(StatusListCount(texts), 16);
}

TEST(SettingsRecords, RepliesThatNameNothingAreRefused)
{
    // 28 bytes of day windows, then the status byte. The entry number is not in the reply; it
    // comes from the caller.
    const QByteArray good = Hex("081e112d") + QByteArray(24, '\0') + Hex("0f");
    const auto decoded = DecodeStateSwitchReply(5, good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Entry, 5);
    EXPECT_EQ(decoded->Days[0], (TDayWindow{8, 30, 17, 45}));
    EXPECT_EQ(decoded->Status, 15);
    // Bytes past the 29th are ignored.
    EXPECT_TRUE(DecodeStateSwitchReply(5, good + "extra"));
    // Each of these is refused: 28 bytes with no status, a first hour of 24, a last minute of 60,
    // and a status of 16, one past the highest index 15.
    for (const QByteArray& bad : {good.left(28), QByteArray(good).replace(0, 1, Hex("18")),
                                  QByteArray(good).replace(27, 1, Hex("3c")), QByteArray(good).replace(28, 1, Hex("10"))})
        EXPECT_FALSE(DecodeStateSwitchReply(5, bad)) << bad.toHex(' ').constData();

    QByteArray list = EncodeStatusList({"0123456789", "Out"});
    EXPECT_EQ(DecodeStatusList(list), (QList<QByteArray>{"0123456789", "Out"}));
    // Anything shorter than the full 161 bytes is refused.
    EXPECT_FALSE(DecodeStatusList(list.left(160)));
    list[0] = char(17);
    // A count above sixteen names slots that do not exist.
    EXPECT_FALSE(DecodeStatusList(list));
}

class TerminalSettings : public SimLinkTest {
protected:
    // Keeps the bytes that the set-commands wrote, per entry, for the read-back checks.
    SimSettings terminal;
    // A fixed clock makes the memo timestamps predictable.
    TestClock clock{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};

    void SetUp() override
    {
        SimLinkTest::SetUp();
        terminal.Install(sim);
        // Tests run as an H7 unless they set another model. The state switch read refuses a KM718
        // row.
        CurMachine.Model = "H7";
    }

    // The requests as "command: data" in hex.
    QStringList Sent() const
    {
        QStringList sent;
        for (const TSimRequest& r : sim.Requests())
            sent << QString("%1: %2").arg(r.command, 2, 16, QChar('0')).arg(QString::fromLatin1(r.data.toHex(' ')));
        return sent;
    }
    // The last request but the proof of step that follows a change.
    QString LastRequest() const
    {
        QStringList sent = Sent();
        if (!sent.isEmpty() && sent.last() == "30: ") sent.removeLast();
        // QList::value gives an empty string when no request was sent.
        return sent.value(sent.size() - 1);
    }
};

TEST_F(TerminalSettings, GoldenRequestsAndReadBack)
{
    // One bell at " 7:05" with day flags 62 (0x3e) and FCount 1 gives the single request 55: 01 07
    // 05 3e.
    TBellSchedule bells{{{" 7:05", 62}}, 1};
    TDoorZoneInput zone{32, MondayOnly(8, 0, 18, 0)};
    TStateSwitchInput state{16, MondayOnly(8, 30, 17, 45), 3};
    auto statusTexts = DefaultStatusTexts();
    statusTexts[0] = "In";
    statusTexts[1] = "Out";
    const struct {
        const char* what;
        std::function<bool()> run;
        QString request;
        std::function<QByteArray()> stored;
    } rows[] = {
        {"bell", [&] { return SetBellsFromForm(form, Name, TerminalId, bells); }, "55: 01 07 05 3e",
         [&] { return Hex("01") + terminal.Bell(1); }},
        {"zone", [&] { return SetDoorTimeZone(form, Name, TerminalId, zone); },
         "51: 20 08 00 12 00" + QString(" 00").repeated(24), [&] { return Hex("20") + terminal.DoorZone(32); }},
        {"group", [&] { return SetAccessGroup(form, Name, TerminalId, {16, {3, 32, 0, -1}}); }, "53: 10 03 20 00 00",
         [&] { return Hex("10") + terminal.AccessGroup(16); }},
        {"state switch", [&] { return SetStateSwitch(form, Name, TerminalId, state); },
         "21: 10 08 1e 11 2d" + QString(" 00").repeated(24) + " 03",
         [&] { return Hex("10") + terminal.StateSwitch(16); }},
        {"status list", [&] { return SetStatusList(form, Name, TerminalId, statusTexts); },
         "71: 02 49 6e" + QString(" 00").repeated(8) + " 4f 75 74" + QString(" 00").repeated(147),
         [&] { return terminal.StatusList(); }},
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(r.run()) << r.what;
        EXPECT_EQ(LastRequest(), r.request) << r.what;
        ASSERT_GE(sim.Requests().size(), 2u);
        // The stored bytes, prefixed with their entry number where needed, must equal the change
        // request's data. That request sits just before the trailing "30".
        EXPECT_EQ(r.stored(), sim.Requests().end()[-2].data) << r.what;   // the change, then the proof of step
    }
    EXPECT_EQ(form.memo, (QStringList{
                             "[2024-05-06 07:08:09]1[Front]设置打铃时间成功",
                             "[2024-05-06 07:08:09]1[Front]设置开门时间段成功",
                             "[2024-05-06 07:08:09]1[Front]设置组成功",
                             "[2024-05-06 07:08:09]1[Front]设置考勤状态切换成功",
                             "[2024-05-06 07:08:09]1[Front]设置终端状态列表成功",
                         }));

    // Requests whose data the terminal does not keep as sent, and the reads.
    TParamFormValues params;
    params.E_pass = "1234";
    params.E_DTFormat = 2;
    params.E_TTFormat = 1;
    params.E_Sleep = params.E_vol = params.E_wghead = params.E_Locktime = params.E_Record = params.E_Space = "1";
    params.EdtMagnetic = "12";
    QString text, card;
    QByteArray list;
    TStateSwitch reading;
    const struct { std::function<bool()> run; QStringList requests; } more[] = {
        {[&] { return SetParamsFromForm(form, Name, TerminalId, params, 8, {}); },
         {"31: 40 04 d2 01 01 ff 21 ff ff ff", "33: 00 01 00 00 00 00 00 01 00 00 01 01 0c ff ff",
          "1d: 40 04 d2 ff ff ff ff ff ff ff ff ff ff", "30: "}},
        {[&] { return SetManageCards(form, Name, "255", "", TerminalId); },
         {"1d: 00 00 00 ff ff ff ff ff ff ff ff ff 02", "30: "}},
        {[&] { return GetManagePwd(form, Name, text, TerminalId); }, {"1c: "}},
        {[&] { return GetManageCards(form, Name, text, card, TerminalId); }, {"1c: "}},
        {[&] { return GetStatusList(form, Name, TerminalId, list); }, {"70: "}},
    };
    for (const auto& m : more) {
        // Clearing before each row makes Sent() hold only that row's requests.
        sim.ClearRequests();
        EXPECT_TRUE(m.run()) << m.requests.join(", ").toStdString();
        EXPECT_EQ(Sent(), m.requests);
    }
    const int row = form.AddRow("1", "Front", TerminalId, lmNetwork, "127.0.0.1");
    // GetStateSwitch works from a form row rather than a name and id, and makes its own link. The
    // fixture's link is dropped before the call.
    DisconnectTerminal();
    sim.ClearRequests();
    EXPECT_TRUE(GetStateSwitch(form, row, 16, reading));
    // Entry 16 goes out as the single byte 10.
    EXPECT_EQ(LastRequest(), "20: 10");
}

TEST_F(TerminalSettings, StatusListWrittenThenReadBack)
{
    auto texts = DefaultStatusTexts();
    texts[0] = QString::fromUtf8("上班");
    // A 10-byte slot holds five of these characters at two bytes each, or three at three bytes
    // each. The expected read-back keeps three for H7 and five for KM718.
    texts[1] = QString::fromUtf8("下班签退打卡");   // 12 bytes in GBK, 18 in UTF-8
    texts[2] = "Overtime";
    for (const char* model : {"KM718", "H7"}) {
        CurMachine.Model = model;
        ASSERT_TRUE(SetStatusList(form, Name, TerminalId, texts)) << model;
        // Filling with 'x' shows that the read overwrote every one of the 161 bytes.
        QByteArray buf(161, 'x');
        ASSERT_TRUE(GetStatusList(form, Name, TerminalId, buf)) << model;
        EXPECT_EQ(buf, terminal.StatusList());
        // Three texts differ from their defaults, so the count byte is 3.
        EXPECT_EQ(buf[0], 3);
        const auto readBack = StatusTextsFromList(buf, model);
        EXPECT_EQ(readBack[0], texts[0]) << model;
        EXPECT_EQ(readBack[1], QString::fromUtf8(std::string(model) == "H7" ? "下班签" : "下班签退打")) << model;
        EXPECT_EQ(readBack[2], "Overtime");
        // Slots past the count read back as their own number.
        EXPECT_EQ(readBack[3], "3");
        EXPECT_EQ(readBack[15], "15");
    }
    EXPECT_EQ(form.MemoTexts(), (QStringList{"1[Front]设置终端状态列表成功", "1[Front]设置终端状态列表成功"}));
}

TEST_F(TerminalSettings, BellsClearTheSlotsAfterTheListThroughFCount)
{
    // Slots 1 through max(items, FCount) are each written once. Slots past the list are sent 00 00
    // 00; in the last case five bells outnumber FCount 2, so all five go.
    const struct { int items, fCount, sent; } cases[] = {
        {3, 6, 6},     // bells deleted from a copy of five: slots 4-6 cleared
        {25, 30, 30},  // the copy was full: 26-30 cleared
        {0, 1, 1},     // an empty copy: slot 1 cleared
        {30, 30, 30},
        {5, 2, 5},
    };
    for (const auto& c : cases) {
        sim.ClearRequests();
        form.memo.clear();
        TBellSchedule schedule;
        // Bell i is at (i mod 24):30 on every day (127 = 7f), so its data is the slot, the hour,
        // 1e, 7f.
        for (int i = 0; i < c.items; ++i) schedule.Items << TBellItem{QString("%1:30").arg(i % 24, 2, 10, QChar('0')), 127};
        schedule.FCount = c.fCount;
        EXPECT_TRUE(SetBellsFromForm(form, Name, TerminalId, schedule));
        const auto requests = sim.Requests();
        // The count includes one extra request for the trailing "30".
        ASSERT_EQ(int(requests.size()), c.sent + 1) << c.items << "/" << c.fCount;   // and the proof of step
        for (int slot = 1; slot <= c.sent; ++slot) {
            const QByteArray expected = slot <= c.items ? QByteArray(1, char((slot - 1) % 24)) + Hex("1e7f") : Hex("000000");
            EXPECT_EQ(requests[size_t(slot - 1)].data, QByteArray(1, char(slot)) + expected) << slot;
        }
        // One memo line for the whole schedule, however many slots were sent.
        EXPECT_EQ(form.MemoTexts(), QStringList{"1[Front]设置打铃时间成功"});
    }
}

TEST_F(TerminalSettings, BellFailureEndsTheScheduleAtThatSlot)
{
    TBellSchedule schedule{{{"08:00", 2}, {"12:00", 2}, {"13:00", 2}, {"18:00", 2}, {"19:00", 2}}, 8};
    // The first three bell writes are answered normally, and the fourth gets return code 2.
    sim.ScriptTimes(3, TSimFault(), CmdSetBell);
    sim.Script(TSimFault::ReturnCode(2), CmdSetBell);
    EXPECT_FALSE(SetBellsFromForm(form, Name, TerminalId, schedule));
    // Writing stops at the failing slot 4, with no further slots and no "30" request.
    EXPECT_EQ(sim.RequestCount(), 4);
    // Slot 3 kept its bell: 13:00 with day flags 2.
    EXPECT_EQ(terminal.Bell(3), Hex("0d0002"));
    EXPECT_EQ(form.MemoTexts(), QStringList{"1[Front]设置打铃时间失败"});
}

TEST_F(TerminalSettings, FailedRepliesFailEachRoutine)
{
    TStateSwitch reading;
    QByteArray buf = "kept";
    const int row = form.AddRow("1", "Front", TerminalId, lmNetwork, "127.0.0.1");
    const struct {
        const char* what;
        TSimFault fault;
        quint8 command;
        std::function<bool()> run;
        QString line;
    } rows[] = {
        {"bell rc", TSimFault::ReturnCode(1), CmdSetBell,
         [&] { return SetBellsFromForm(form, Name, TerminalId, {{{"08:00", 2}}, 1}); }, "设置打铃时间失败"},
        // Only an answer to another request came: the terminal may have set it.
        {"bell code", TSimFault::WrongCode(0xD6), CmdSetBell,
         [&] { return SetBellsFromForm(form, Name, TerminalId, {{{"08:00", 2}}, 1}); },
         "考勤机未确认该请求（只收到了对其他请求的答复）：它可能已执行"},
        {"zone rc", TSimFault::ReturnCode(1), CmdSetDoorTimeZone,
         [&] { return SetDoorTimeZone(form, Name, TerminalId, {1, {}}); }, "设置开门时间段失败"},
        {"group rc", TSimFault::ReturnCode(3), CmdSetAccessGroup,
         [&] { return SetAccessGroup(form, Name, TerminalId, {2, {1, 0, 0, 0}}); }, "设置组失败"},
        {"state switch rc", TSimFault::ReturnCode(1), CmdSetStateSwitch,
         [&] { return SetStateSwitch(form, Name, TerminalId, {1, {}, 0}); }, "设置考勤状态切换失败"},
        {"status list rc", TSimFault::ReturnCode(1), CmdSetStatusList,
         [&] { return SetStatusList(form, Name, TerminalId, DefaultStatusTexts()); }, "设置终端状态列表失败"},
        {"status list read rc", TSimFault::ReturnCode(1), CmdGetStatusList,
         [&] { return GetStatusList(form, Name, TerminalId, buf); }, "获取终端状态列表失败"},
        {"status list read short", TSimFault::AnnounceLength(160), CmdGetStatusList,
         [&] { return GetStatusList(form, Name, TerminalId, buf); }, "获取终端状态列表失败"},
        {"state switch read rc", TSimFault::ReturnCode(1), CmdGetStateSwitch,
         [&] { DisconnectTerminal(); return GetStateSwitch(form, row, 1, reading); }, "获取考勤状态切换设置失败"},
        {"state switch read short", TSimFault::AnnounceLength(28), CmdGetStateSwitch,
         [&] { DisconnectTerminal(); return GetStateSwitch(form, row, 1, reading); }, "获取考勤状态切换设置失败"},
    };
    for (const auto& r : rows) {
        form.memo.clear();
        // Clearing stops the previous row's fault from hitting this row.
        sim.ClearScript();
        sim.Script(r.fault, r.command);
        EXPECT_FALSE(r.run()) << r.what;
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + r.line}) << r.what;
    }
    // A failed read leaves the caller's buffer and record untouched.
    EXPECT_EQ(buf, "kept");
    EXPECT_EQ(reading.Entry, 0);
}

TEST_F(TerminalSettings, NumbersThatDoNotFitTheirFieldAreRefusedBeforeSending)
{
    // 31 bells is one more than the 30 slots allowed.
    TBellSchedule tooMany;
    for (int i = 0; i < 31; ++i) tooMany.Items << TBellItem{"08:00", 2};
    TStateSwitch reading;
    const int row = form.AddRow("1", "Front", TerminalId, lmNetwork, "127.0.0.1");
    const struct {
        std::function<bool()> run;
        QString line;
    } rows[] = {
        {[&] { return SetBellsFromForm(form, Name, TerminalId, tooMany); }, "设置打铃时间失败（数值无效，未发送：31）"},
        {[&] { return SetBellsFromForm(form, Name, TerminalId, {{{"08:00", 2}, {" _:30", 2}}, 0}); },
         "设置打铃时间失败（数值无效，未发送： _:30）"},
        {[&] { return SetBellsFromForm(form, Name, TerminalId, {{{"08:00", 256}}, 0}); },
         "设置打铃时间失败（数值无效，未发送：256）"},
        {[&] { return SetDoorTimeZone(form, Name, TerminalId, {300, {}}); }, "设置开门时间段失败（数值无效，未发送：300）"},
        {[&] { return SetAccessGroup(form, Name, TerminalId, {2, {1, 256, 0, 0}}); }, "设置组失败（数值无效，未发送：256）"},
        {[&] { return SetStateSwitch(form, Name, TerminalId, {1, {}, -2}); }, "设置考勤状态切换失败（数值无效，未发送：-2）"},
        {[&] { return GetStateSwitch(form, row, 999, reading); }, "获取考勤状态切换设置失败（数值无效，未发送：999）"},
    };
    for (const auto& r : rows) {
        form.memo.clear();
        EXPECT_FALSE(r.run()) << r.line.toStdString();
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + r.line});
    }
    // No row sent anything.
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(TerminalSettings, StateSwitchIsReadFromTheRowsTerminal)
{
    // A serial above 2^31 - 1 is read like every other handler reads it.
    const quint32 bigSerial = 3000000000u;
    sim.SetDeviceId(bigSerial);
    // The sim answers only frames carrying its own id, so each success shows that the serial
    // 3000000000 travelled unchanged.
    sim.SetAnswerAnyId(false);
    TStateSwitchInput written{4, MondayOnly(8, 30, 17, 45), 3};
    // A second day window shows that windows other than Monday's also come back.
    written.Days[4] = {12, 0, 13, 30};
    ASSERT_TRUE(SetStateSwitch(form, Name, bigSerial, written));
    DisconnectTerminal();
    form.memo.clear();

    const int row = form.AddRow("1", "Front", bigSerial, lmNetwork, "127.0.0.1");
    TStateSwitch reading;
    ASSERT_TRUE(GetStateSwitch(form, row, 4, reading));
    EXPECT_EQ(reading.Entry, 4);
    EXPECT_EQ(reading.Days, written.Days);
    EXPECT_EQ(reading.Status, 3);
    // Only the entry number is sent, as 04.
    EXPECT_EQ(LastRequest(), "20: 04");
    EXPECT_FALSE(PortBusy);   // the read closed its link
    EXPECT_EQ(CurMachine.DeviceId, bigSerial);
    // After the read, the row reports the H7 model.
    EXPECT_EQ(RowModel(form, row), "H7");
    EXPECT_EQ(form.MemoTexts(), QStringList{"1[Front]获取考勤状态切换设置成功"});
}

TEST_F(TerminalSettings, StateSwitchReadNeedsALinkAndTheFeature)
{
    DisconnectTerminal();
    TStateSwitch reading;
    // Nothing listens on 127.0.0.2: the connect is refused at once.
    const int unreachable = form.AddRow("2", "Back", 777, lmNetwork, "127.0.0.2");
    const int noFeature = form.AddRow("3", "Side", TerminalId, lmNetwork, "127.0.0.1");
    form.rows[noFeature].Model = "KM718";
    // A refused connection marks the row offline with the offline image and frees the port.
    EXPECT_FALSE(GetStateSwitch(form, unreachable, 1, reading));
    EXPECT_EQ(form.rows[unreachable].Image, RowImageOffline);
    EXPECT_FALSE(form.rows[unreachable].Online);
    EXPECT_FALSE(PortBusy);

    // The KM718 model is refused before any request goes out.
    EXPECT_FALSE(GetStateSwitch(form, noFeature, 1, reading));
    EXPECT_FALSE(PortBusy);
    const QString refused =
        "2[Back]连接不到机器：" + WithSystemReason("127.0.0.2:" + QString::number(SysParam.NETPort), QString::fromUtf8("拒绝连接"));
    EXPECT_EQ(form.MemoTexts(), (QStringList{refused, "3[Side]该机型无此功能：KM718"}));
    EXPECT_EQ(sim.RequestCount(), 0);
    // Neither failure touched the record.
    EXPECT_EQ(reading.Entry, 0);
}
