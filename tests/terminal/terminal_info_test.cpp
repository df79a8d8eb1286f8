// Network settings, machine number and serial against the simulated terminal.
#include "TerminalDataFixture.h"
#include "terminal/MachineNumber.h"
#include "terminal/NetworkSettings.h"

namespace {
// Bytes copies n raw bytes out of a fixed array field so it can be compared with a QByteArray made
// from hex text by Hex.
QByteArray Bytes(const quint8* p, int n) { return QByteArray(reinterpret_cast<const char*>(p), n); }
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
}

TEST_F(TerminalDataTest, NetworkSettingsReadEditWrite)
{
    TNetParams params;
    ASSERT_TRUE(GetNetParams(form, Name, params, TerminalId));
    EXPECT_EQ(Bytes(params.IpAddress, 4), Hex("C0A801C9"));
    EXPECT_EQ(Bytes(params.Gateway, 4), Hex("C0A80101"));
    EXPECT_EQ(Bytes(params.SubnetMask, 4), Hex("FFFFFF00"));
    EXPECT_EQ(Bytes(params.MacAddress, 6), Hex("001A2B3C4D5E"));
    EXPECT_EQ(Bytes(params.ServerIp, 4), Hex("C0A8010A"));
    EXPECT_EQ(params.PortNumber(), 5010);
    EXPECT_EQ(params.WorkMode, 1);
    // A successful read writes nothing to the form's memo.
    EXPECT_TRUE(form.memo.isEmpty());

    // The dialog changes the address and the mode; the port becomes the program's own.
    TNetParamsEdit edit;
    edit.IpAddress = std::array<quint8, 4>{10, 1, 2, 3};
    edit.WorkMode = 0;
    // SysParam.NETPort 6123 is 0x17EB, which is the port expected in the written record below, not
    // the 5010 that was read.
    SysParam.NETPort = 6123;
    sim.ClearRequests();
    EXPECT_TRUE(SetNetParams(form, Name, NetParamsToWrite(params, edit, quint16(SysParam.NETPort)), TerminalId));
    // 27 bytes is 4 address + 4 mask + 6 MAC + 4 gateway + 4 server + 1 + 2 port + 1 mode + 1.
    EXPECT_EQ(sim.Requests().at(0).data.size(), 27);
    // The written order differs from the read fields: the mask and MAC come before the gateway,
    // and the mode 0 from the edit appears as "00".
    EXPECT_EQ(info.NetRecord(), Hex("0A010203" "FFFFFF00" "001A2B3C4D5E" "C0A80101" "C0A8010A" "07" "17EB" "00" "09"));
    EXPECT_EQ(form.memo, QStringList{Line(QStringLiteral("设置网络参数成功"))});
}

TEST_F(TerminalDataTest, NetworkSettingsFailures)
{
    // Each fault is scripted on command 0x3A, the network read, and must end in the same single
    // failure line.
    const struct { const char* what; TSimFault fault; } reads[] = {
        {"silent", TSimFault::Silent()},
        {"refused", TSimFault::ReturnCode(1)},
        {"wrong code", TSimFault::WrongCode(0xBB)},
        {"short", TSimFault::AnnounceLength(26)},
    };
    for (const auto& c : reads) {
        form.memo.clear();
        TNetParams params;
        // WorkMode 7 marks params, so a failed read is shown to leave the caller's structure
        // untouched.
        params.WorkMode = 7;
        sim.Script(c.fault, 0x3A);
        EXPECT_FALSE(GetNetParams(form, Name, params, TerminalId)) << c.what;
        EXPECT_EQ(params.WorkMode, 7) << c.what;
        EXPECT_EQ(form.memo, QStringList{Line(QStringLiteral("获取网络参数失败"))}) << c.what;
    }
    form.memo.clear();
    sim.Script(TSimFault::ReturnCode(1), 0x3B);
    // A default TNetParams still goes out as 27 zero bytes, as the check on the last request
    // shows.
    EXPECT_FALSE(SetNetParams(form, Name, TNetParams(), TerminalId));
    sim.Script(TSimFault::Silent(), 0x3B);
    EXPECT_FALSE(SetNetParams(form, Name, TNetParams(), TerminalId));
    // Refused, then not answered: the terminal may have taken the second.
    EXPECT_EQ(form.memo, (QStringList{Line(QStringLiteral("设置网络参数失败")),
                                      Line(QStringLiteral("考勤机未确认该请求（在答复时限内没有收到答复）：它可能已执行"))}));
    EXPECT_EQ(sim.Requests().back().data, QByteArray(27, '\0'));
}

TEST_F(TerminalDataTest, MachineNumberBothCommandPairs)
{
    info.SetMachineNumber(99999999);
    QString number = "old";
    ASSERT_TRUE(GetMachineNumber(form, Name, number, TerminalId));
    EXPECT_EQ(number, "99999999");
    // 12345 is sent as four big-endian bytes, 00 00 30 39, after command 0x75; 0x74 is the
    // matching read.
    EXPECT_TRUE(SetMachineNumber(form, Name, TerminalId, 12345));
    EXPECT_EQ(info.MachineNumber(), 12345u);
    ASSERT_TRUE(GetMachineNumberEx(form, Name, number, TerminalId));
    EXPECT_EQ(number, "12345");
    // MachineNumberFromText("") gives 1, which the 0x46/0x47 pair writes as 00 00 00 01.
    EXPECT_TRUE(SetMachineNumberEx(form, Name, TerminalId, MachineNumberFromText("")));
    EXPECT_EQ(info.MachineNumber(), 1u);
    EXPECT_EQ(Sent(), (QStringList{"74", "75 00 00 30 39", "46", "47 00 00 00 01"}));
    EXPECT_EQ(form.memo, QStringList(2, Line(QStringLiteral("设置机器号成功！"))));

    EXPECT_EQ(MachineNumberFromText("0"), 0);
    EXPECT_EQ(MachineNumberFromText("00000042"), 42);
    // Text that is not a number falls back to 1, the same as empty text, while leading zeros are
    // dropped ("00000042" gives 42).
    EXPECT_EQ(MachineNumberFromText("x"), 1);
    // Only "00", "01", "0" and "" count as true; "02", "0A", "10" and "A0" count as false.
    for (const char* v : {"00", "01", "0", ""}) EXPECT_TRUE(SerialFromMachineNumberEx(v)) << v;
    for (const char* v : {"02", "0A", "10", "A0"}) EXPECT_FALSE(SerialFromMachineNumberEx(v)) << v;
}

TEST_F(TerminalDataTest, SerialText)
{
    // The serial text ends at the first zero byte, so a leading zero gives empty text; a 16-byte
    // serial with no zero is kept whole.
    const struct { QByteArray serial; QString text; } cases[] = {
        {"SIM0000012345", "SIM0000012345"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {QByteArray("\0BC", 3), ""},
        {QByteArray("AB\0CD", 5), "AB"},
    };
    for (const auto& c : cases) {
        info.SetSerial(c.serial);
        QString serial = "old";
        EXPECT_TRUE(GetDeviceSerial(form, Name, serial, TerminalId));
        EXPECT_EQ(serial, c.text);
    }
    EXPECT_TRUE(form.memo.isEmpty());
}

TEST_F(TerminalDataTest, MachineNumberAndSerialFailures)
{
    // The three terminal-information reads share one failure line.
    const QString readFailed = Line(QStringLiteral("获取终端信息失败！"));
    const struct { const char* what; quint8 command; TSimFault fault; } reads[] = {
        {"silent", 0x74, TSimFault::Silent()},
        {"refused", 0x46, TSimFault::ReturnCode(1)},
        {"short", 0x74, TSimFault::AnnounceLength(3)},
        {"wrong code", 0x24, TSimFault::WrongCode(0xA5)},
    };
    for (const auto& c : reads) {
        form.memo.clear();
        sim.Script(c.fault, c.command);
        // "kept" shows that a failed read leaves the caller's text as it was.
        QString text = "kept";
        // The command byte picks the reader: 0x74 the plain machine number, 0x46 the Ex variant,
        // and any other byte (0x24 here) the serial.
        const bool ok = c.command == 0x74   ? GetMachineNumber(form, Name, text, TerminalId)
                        : c.command == 0x46 ? GetMachineNumberEx(form, Name, text, TerminalId)
                                            : GetDeviceSerial(form, Name, text, TerminalId);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(text, "kept") << c.what;
        EXPECT_EQ(form.memo, QStringList{readFailed}) << c.what;
    }
    Reconnect();
    form.memo.clear();
    sim.ClearRequests();
    sim.Script(TSimFault::ReturnCode(1), 0x75);
    EXPECT_FALSE(SetMachineNumber(form, Name, TerminalId, 5));
    // 0x100000000 is 2^32, one past four bytes, so it is refused before any request.
    EXPECT_FALSE(SetMachineNumberEx(form, Name, TerminalId, 0x100000000ll));   // never sent
    // The single request is therefore the refused 0x75, although both calls log the failure line.
    EXPECT_EQ(sim.RequestCount(), 1);
    EXPECT_EQ(form.memo, QStringList(2, Line(QStringLiteral("设置机器号失败！"))));
}
