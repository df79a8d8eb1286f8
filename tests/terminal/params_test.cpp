/*
 * Checks the byte layouts of the basic and advanced parameter blocks as read from and written to a
 * terminal, and the firmware rule that selects the new time format. It also checks the read, write
 * and caching paths through the simulated link. Failed reads must leave their outputs and the
 * CurMachine flags unchanged, and the row's ten-byte firmware cache saves later reads.
 */
#include "SimLinkFixture.h"
#include "terminal/ModelFeatures.h"
#include "terminal/TerminalParams.h"

TEST(TerminalParams, WireAndProgramOrder)
{
    // firmware, password 12 34 56, sleep 10, volume 4, b15, formats 0x21, b17, ignored, version 0x05
    const QByteArray wire = QByteArray("KM3.1179", 8) + QByteArray::fromHex("1234560A047721779905");
    const TTerminalParams p = TerminalParamsFromWire(wire);
    EXPECT_EQ(p.FirmwareIdentity(), QByteArray("KM3.117905"));
    EXPECT_EQ(p.SleepTime, 10);
    EXPECT_EQ(p.DisplayFormats, 0x21);
    // The firmware is not written back. b15, b17, the ignored byte and the version go out as ff,
    // while the formats byte keeps 21.
    EXPECT_EQ(TerminalParamsToWire(p).toHex(' '), "12 34 56 0a 04 ff 21 ff ff ff");

    TTerminalParams hex;
    // Byte 17 is the version; 0xAB becomes the two characters "AB".
    hex = TerminalParamsFromWire(QByteArray(17, '\0') + char(0xAB));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(hex.Version), 2), "AB");
}

TEST(AdvancedParams, WireAndProgramOrder)
{
    // Thirteen bytes: eleven values, with the three-byte record count 00 13 88, then 30 as the
    // repeat interval and a zero byte 12.
    const QByteArray wire = QByteArray::fromHex("0203010101010107001388") + char(30) + char(0);
    const TAdvancedParams a = AdvancedParamsFromWire(wire);
    EXPECT_EQ(a.Precision, 2);
    EXPECT_EQ(a.RepeatInterval, 30);
    EXPECT_EQ(a.DefaultVerifyMode, 0xFC);   // a 0 byte reads as the terminal's default mode
    EXPECT_EQ(a.DoorSensorDelay, 0);

    // A nonzero byte 12 is kept as the verify mode.
    TAdvancedParams b = AdvancedParamsFromWire(wire.left(12) + char(9));
    EXPECT_EQ(b.DefaultVerifyMode, 9);
    b.DefaultVerifyMode = 6;
    b.DoorSensorDelay = 20;
    // Writing pads to fifteen bytes with ff ff. Byte 12 carries the verify mode under device types
    // 5 and 6, and the door sensor delay otherwise: 20 is 0x14.
    EXPECT_EQ(AdvancedParamsToWire(b, 5).toHex(), "0203010101010107001388" "1e" "06" "ffff");
    EXPECT_EQ(AdvancedParamsToWire(b, 6).mid(12, 1).toHex(), "06");
    EXPECT_EQ(AdvancedParamsToWire(b, 0).toHex(), "0203010101010107001388" "1e" "14" "ffff");
}

TEST(FirmwareRule, CharactersSevenAndEight)
{
    // For KM718, characters 7 and 8 read as a hex pair must be at least 0x80, so "7F" and the
    // non-hex "8/" fail. H7 and EB8222 pass even with 00 and 79.
    const struct { const char* model; const char* firmware; bool newFormat; } cases[] = {
        {"KM718", "XXXXXX80", true},
        {"KM718", "XXXXXX81", true},
        {"KM718", "XXXXXXA0", true},
        {"KM718", "XXXXXX79", false},
        {"KM718", "XXXXXX7F", false},
        {"KM718", "XXXXXX8/", false},
        {"H7", "XXXXXX00", true},
        {"EB8222", "XXXXXX79", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareHasNewTimeFormat(c.model, reinterpret_cast<const quint8*>(c.firmware)), c.newFormat)
            << c.model << " " << c.firmware;
}

TEST_F(SimLinkTest, ParametersRoundTripThroughTheTerminal)
{
    CurMachine.Model = "KM718";
    TTerminalParams p;
    ASSERT_TRUE(GetTerminalParams(form, "1[Front]", p, TerminalId));
    // The simulator's identity ends in "8005", so for KM718 the characters "80" set NewTimeFormat.
    EXPECT_EQ(p.FirmwareIdentity(), QByteArray("SIM 2.8005"));
    EXPECT_TRUE(CurMachine.NewTimeFormat);
    p.Volume = 5;
    ASSERT_TRUE(SetTerminalParams(form, "1[Front]", p, TerminalId));
    // The read values go back out with Volume 5 in byte 4.
    EXPECT_EQ(sim.LastSetParams().toHex(' '), "ff ff ff 05 05 ff 00 ff ff ff");

    TAdvancedParams a;
    ASSERT_TRUE(GetAdvancedParams(form, "1[Front]", a, TerminalId));
    EXPECT_EQ(a.LockDelay, 5);
    SysParam.DeviceType = 5;
    // Device type 5 selects the verify mode for byte 12. It is set back to 0 so the later calls
    // run under type 0 again.
    ASSERT_TRUE(SetAdvancedParams(form, "1[Front]", a, TerminalId));
    SysParam.DeviceType = 0;
    EXPECT_EQ(sim.LastSetAdvanced().size(), 15);
    EXPECT_TRUE(form.memo.isEmpty());

    // Each read gets its own fault: silence for the basic block and reply code 2 for the advanced
    // one.
    sim.Script(TSimFault::Silent(), CmdGetParams);
    sim.Script(TSimFault::ReturnCode(2), CmdGetAdvParams);
    // Both failures must leave Volume at 77 and NewTimeFormat false, and each writes the same memo
    // line.
    CurMachine.NewTimeFormat = false;
    TTerminalParams untouched;
    untouched.Volume = 77;
    EXPECT_FALSE(GetTerminalParams(form, "1[Front]", untouched, TerminalId));
    EXPECT_FALSE(GetAdvancedParams(form, "1[Front]", a, TerminalId));
    EXPECT_EQ(untouched.Volume, 77);
    EXPECT_FALSE(CurMachine.NewTimeFormat);
    EXPECT_EQ(form.MemoTexts(), (QStringList{"1[Front]获取终端参数失败", "1[Front]获取终端参数失败"}));
}

TEST_F(SimLinkTest, EnsureFirmwareVersionCachesTenBytesWithZeros)
{
    const int row = form.AddRow("1", "Front", 12345, lmNetwork, "127.0.0.1");
    // Zero bytes inside the firmware and "79" as characters 7 and 8 give KM718 the old format.
    sim.SetParamsBlock(QByteArray("V1\0\0\0\0" "79", 8) + QByteArray::fromHex("FFFFFF0503FF00FF0000"));
    CurMachine.Model = "KM718";
    TTerminalParams p;
    ASSERT_TRUE(EnsureFirmwareVersion(form, row, "1[Front]", p, TerminalId));
    EXPECT_FALSE(CurMachine.NewTimeFormat);
    // The row holds ten bytes: the eight firmware characters with their zeros, and the version 00
    // as "00".
    EXPECT_EQ(RowFirmware(form, row), QByteArray("V1\0\0\0\0" "7900", 10));

    CurMachine.NewTimeFormat = true;
    TTerminalParams again;
    // The second call is answered from the row without a request and still works out the format
    // from the cached firmware, turning the true flag back to false.
    ASSERT_TRUE(EnsureFirmwareVersion(form, row, "1[Front]", again, TerminalId));
    EXPECT_EQ(again.FirmwareIdentity(), QByteArray("V1\0\0\0\0" "7900", 10));
    EXPECT_FALSE(CurMachine.NewTimeFormat);
    EXPECT_EQ(sim.RequestCount(), 1);

    // Only a ten-byte value in the row is used, so "short" causes a fresh read.
    form.rows[row].Firmware = "short";   // not written by us: read again
    ASSERT_TRUE(EnsureFirmwareVersion(form, row, "1[Front]", again, TerminalId));
    EXPECT_EQ(sim.RequestCount(), 2);
}
