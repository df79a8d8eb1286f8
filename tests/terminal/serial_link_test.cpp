#include "AnswerOwnership.h"
#include "LinkDownload.h"
#include "LinkFixture.h"
#include "fakes/SimEndless.h"
#include "fakes/SimSerialTerminal.h"
#include "terminal/SerialLink.h"
#include "platform/EventPump.h"
#include <QElapsedTimer>
#include <memory>

namespace {

class SerialLinkTest : public LinkTest {
protected:
    SimTerminal sim{TerminalId};
    SimSerialTerminal line{sim};
    SimTerminal stranger{TerminalId + 1};   // answers no request of ours
    SimSerialTerminal silentLine{stranger};
    std::unique_ptr<FixedSerialPortList> ports;

    void SetUp() override
    {
        LinkTest::SetUp();
        ASSERT_TRUE(line.IsOpen());
        ASSERT_TRUE(silentLine.IsOpen());
        stranger.SetAnswerAnyId(false);
        SetPorts({silentLine.Port(), line.Port()});
    }

    void TearDown() override
    {
        LinkTest::TearDown();
        setSerialPortList(nullptr);
    }

    void SetPorts(const QStringList& devices)
    {
        auto list = std::make_unique<FixedSerialPortList>(devices);
        setSerialPortList(list.get());
        ports = std::move(list);
    }

    void ConnectRs485()
    {
        CurMachine.LinkMode = lmRs485;
        CurMachine.Address = "2";
        ASSERT_TRUE(ConnectTerminal());
    }
};

TEST_F(SerialLinkTest, RecordsDownloadOverBothSerialModes)
{
    sim.GenerateRecords(60);
    // Mode 0 finds its port by probing: the silent first port is passed over.
    CurMachine.LinkMode = lmUsbDriver;
    CurMachine.Address = "9";
    ASSERT_TRUE(ConnectTerminal());
    EXPECT_EQ(CurMachine.Address, "2");
    EXPECT_TRUE(CurMachine.Connected);
    QList<quint64> ids;
    ASSERT_TRUE(DownloadAllRecords(form, TerminalId, ids)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(sim));
    DisconnectTerminal();

    // Mode 2 at 9600 baud on the port its address names, by number or by device path.
    for (const QString& address : {QString("2"), QString("COM2"), line.Port()}) {
        CurMachine.LinkMode = lmRs485;
        CurMachine.Address = address;
        ASSERT_TRUE(ConnectTerminal()) << address.toStdString();
        ids.clear();
        ASSERT_TRUE(DownloadAllRecords(form, TerminalId, ids)) << address.toStdString();
        EXPECT_EQ(ids, SimUserIds(sim));
        DisconnectTerminal();
    }
}

TEST_F(SerialLinkTest, ProbeTakesTheFirstPortAnsweringExactlySeventeenBytes)
{
    SimTerminal longer(1), wrongCode(2);
    TSimFault surplus;
    surplus.surplus = "x";
    longer.ScriptTimes(5, surplus, CmdIdentify);           // 18 bytes
    // The probe ends on the 17 bytes themselves, so the terminal's falling silent after
    // them would only end the probe of the next port before its terminal answers.
    TSimFault otherCode = TSimFault::WrongCode(0xB9);
    otherCode.holdClock = true;
    wrongCode.ScriptTimes(5, otherCode, CmdIdentify);
    SimSerialTerminal longerLine(longer), wrongLine(wrongCode);
    SetPorts({silentLine.Port(), longerLine.Port(), wrongLine.Port(), line.Port()});

    EXPECT_FALSE(ProbeComPort(1));
    EXPECT_FALSE(ProbeComPort(2));
    EXPECT_FALSE(ProbeComPort(3));
    EXPECT_TRUE(ProbeComPort(4));
    EXPECT_EQ(FindUsbComPort(), 4);
    EXPECT_TRUE(TraceLines().isEmpty());   // the probe leaves no trace

    // The probe closed every port: each can be opened again at once.
    CurMachine.LinkMode = lmUsbDriver;
    ASSERT_TRUE(ConnectTerminal());
    EXPECT_EQ(CurMachine.Address, "4");
}

TEST_F(SerialLinkTest, NoAnsweringPortFailsAndKeepsTheAddress)
{
    SetPorts({silentLine.Port()});
    CurMachine.LinkMode = lmUsbDriver;
    CurMachine.Address = "7";
    EXPECT_FALSE(ConnectTerminal());
    EXPECT_FALSE(PortBusy);
    EXPECT_EQ(CurMachine.Address, "7");

    // An RS485 address that names no port fails the connect; nothing is raised.
    CurMachine.LinkMode = lmRs485;
    for (const QString& address : {QString("x"), QString("3"), QString(""), QString("0")}) {
        CurMachine.Address = address;
        EXPECT_FALSE(ConnectTerminal()) << address.toStdString();
        EXPECT_FALSE(PortBusy);
    }
}

TEST_F(SerialLinkTest, BusyRepliesAndNoiseBeforeTheReplyAreSkipped)
{
    ConnectRs485();
    const struct { const char* name; TSimFault fault; } cases[] = {
        {"busy apart", TSimFault::Busy(2)},
        {"busy glued to the reply", TSimFault::Busy(1, true)},
        {"two busy glued", TSimFault::Busy(2, true)},
        {"noise chunk", TSimFault::Noise(QByteArray::fromHex("0013FF"))},
        {"noise in the reply's write", [] { TSimFault f = TSimFault::Noise(QByteArray::fromHex("0013FF")); f.busyGlued = true; return f; }()},
    };
    for (const auto& c : cases) {
        sim.Script(c.fault);
        TReplyFrame reply;
        ASSERT_TRUE(Exchange(CmdGetModel, reply)) << c.name;
        EXPECT_EQ(reply.ReplyCode(), 0xC8) << c.name;
        EXPECT_EQ(reply.DataBytes(), "H7") << c.name;
    }
    // Only requests and real replies are traced.
    EXPECT_EQ(TraceLines().size(), 10);
    for (const QString& line : TraceLines()) EXPECT_FALSE(line.contains(" DF ")) << line.toStdString();
}

TEST_F(SerialLinkTest, EveryAnswerBelongsToItsRequest)
{
    ConnectRs485();
    CheckEveryAnswerBelongsToItsRequest(sim, TerminalId, [](quint8 command, TReplyFrame& reply, const QByteArray& data) {
        return Exchange(command, reply, data);
    });
}

TEST_F(SerialLinkTest, FaultyRepliesFailTheExchange)
{
    ConnectRs485();
    const struct { const char* name; TSimFault fault; int byte5; TLinkResult reason; } cases[] = {
        {"bad crc", TSimFault::BadCrc(), 0xC8, TLinkResult::BadCrc},
        {"silent", TSimFault::Silent(), 0, TLinkResult::NoReply},
        {"partial, then silence", TSimFault::Partial(12), 0xC8, TLinkResult::TimedOut},   // gathered bytes stay
        {"header over 589", TSimFault::AnnounceLength(590), 0xC8, TLinkResult::TooLong},
        {"busy, then silence", [] { TSimFault f = TSimFault::Busy(1); f.silent = true; return f; }(), ReplyBusy,
         TLinkResult::Busy},
    };
    for (const auto& c : cases) {
        sim.Script(c.fault, CmdGetModel);
        TCommandFrame request;
        request.Build(TerminalId, CmdGetModel);
        TReplyFrame reply;
        EXPECT_EQ(ExchangeFrame(request, reply), c.reason) << c.name;
        EXPECT_EQ(reply.ReplyCode(), c.byte5) << c.name;
    }
    // The next exchange is not disturbed by what a failed one left on the line.
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
}

// A whole answer is the answer, whatever follows it on the line: the same answer sent
// twice back to back, or a stray byte. The rest is passed over, as on TCP.
TEST_F(SerialLinkTest, AWholeAnswerFollowedByMoreBytesIsTheAnswer)
{
    ConnectRs485();
    sim.GenerateRecords(3);
    const QByteArray cleared = SimReplyFrame(TerminalId, ReplyCodeOf(CmdClearRecords), 0, {});
    const struct { const char* name; QByteArray surplus; } cases[] = {
        {"the clearing's answer twice in a row", cleared},
        {"a stray byte after it", QByteArray::fromHex("A5")},
    };
    for (const auto& c : cases) {
        TSimFault twice;
        twice.surplus = c.surplus;
        sim.Script(twice, CmdClearRecords);
        TReplyFrame reply;
        EXPECT_TRUE(Exchange(CmdClearRecords, reply, QByteArray(1, '\0'))) << c.name;
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdClearRecords)) << c.name;
        EXPECT_TRUE(LinkInStep()) << c.name;
        EXPECT_TRUE(Exchange(CmdGetModel, reply)) << c.name;
        EXPECT_EQ(reply.ReplyCode(), ReplyCodeOf(CmdGetModel)) << c.name;
    }
    EXPECT_EQ(sim.RecordCount(), 0);
}

TEST_F(SerialLinkTest, TheSilenceTimeoutRunsFromTheLastArrival)
{
    ConnectRs485();
    sim.Script(TSimFault::Delay(20));
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
    sim.Script(TSimFault::DelayPerByte(2));   // slow bytes: each restarts the time-out
    EXPECT_TRUE(Exchange(CmdGetModel, reply));

    // A terminal that keeps sending busy replies, each within the time-out of the last,
    // holds one exchange only up to its limit.
    TSimFault busy = TSimFault::Busy(200);
    busy.busyTickMs = OpenLinkTimeouts().ComRead() / 2;
    sim.Script(busy);
    TCommandFrame request;
    request.Build(TerminalId, CmdGetModel);
    EXPECT_EQ(ExchangeFrame(request, reply), TLinkResult::Busy);
}

TEST_F(SerialLinkTest, ATerminalThatNeverStopsSendingEndsTheExchangeAtItsLimit)
{
    // 8 KB in one write, which the line holds whole, so that bytes wait at every look. The
    // limit passes before they arrive; the reply lies beyond what the exchange may still
    // take then: one read and what waits in the line (4 KB).
    const int limitMs = OpenLinkTimeouts().ExchangeLimit(OpenLinkTimeouts().ComRead());
    for (const TSimEndlessSending& c : EndlessSendingFaults(TerminalId, 744, 1, limitMs)) {
        // A line of its own for each: what is left of the flood stays on it.
        SimTerminal flooding(TerminalId);
        SimSerialTerminal floodLine(flooding);
        flooding.Script(c.fault);
        CurMachine.LinkMode = lmRs485;
        CurMachine.Address = floodLine.Port();
        ASSERT_TRUE(ConnectTerminal());
        TCommandFrame request;
        request.Build(TerminalId, CmdGetModel);
        TReplyFrame reply;
        EXPECT_NE(ExchangeFrame(request, reply), TLinkResult::Ok) << c.name;
        DisconnectTerminal();
    }
}

TEST(SerialGatherer, ChunksAreGatheredByTheSerialRules)
{
    const QByteArray real = SimReplyFrame(1, 0xC8, 0, "H7");
    const QByteArray busy = SimReplyFrame(1, ReplyBusy, 0, {});
    // After 5 bytes of a busy reply, a full read: its 6 other bytes and a long reply.
    const QByteArray longer = SimReplyFrame(1, 0xC8, 0, QByteArray(SerialChunkMax - 6 - 11, 'x'));
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        TSerialGatherer::State last;
        QByteArray frame = {};   // the frame completed, when not real
    } cases[] = {
        {"one chunk", {real}, TSerialGatherer::Complete},
        {"split header", {real.left(4), real.mid(4)}, TSerialGatherer::Complete},
        {"noise chunk first", {"\x01\x13", real}, TSerialGatherer::Complete},
        {"noise glued before the frame", {"\x01" + real}, TSerialGatherer::Complete},
        {"noise glued before a split frame", {"\x01\x13" + real.left(4), real.mid(4)}, TSerialGatherer::Complete},
        {"busy glued, reply split", {busy + real.left(3), real.mid(3)}, TSerialGatherer::Complete},
        {"busy cut, then a full read", {busy.left(5), busy.mid(5) + longer}, TSerialGatherer::Complete, longer},
        {"busy then garbage", {busy + "xyz"}, TSerialGatherer::NeedMore},
        {"busy, noise, reply", {busy + "xyz" + real}, TSerialGatherer::Complete},
        {"surplus", {real + QByteArray(1, '\0')}, TSerialGatherer::Complete},
        {"two real frames", {real + real}, TSerialGatherer::Complete},
        {"overlong header", {SimReplyFrame(1, 0xC8, 0, QByteArray(590, 'x')).left(599)}, TSerialGatherer::Failed},
        {"more than the buffer", {real.left(5), QByteArray(599, 'x')}, TSerialGatherer::Failed},
    };
    for (const auto& c : cases) {
        quint8 buffer[MaxFrameSize] = {};
        TSerialGatherer g(buffer);
        TSerialGatherer::State s = TSerialGatherer::NeedMore;
        for (const QByteArray& chunk : c.chunks) s = g.Feed(reinterpret_cast<const quint8*>(chunk.constData()), int(chunk.size()));
        EXPECT_EQ(s, c.last) << c.name;
        if (s == TSerialGatherer::Complete) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), g.FrameLength()), c.frame.isEmpty() ? real : c.frame) << c.name;
        }
    }
}

}
