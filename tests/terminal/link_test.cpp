/*
 * Runs the terminal link against a simulated terminal, with the link already open when each test
 * starts. Each test scripts a fault or a handler into sim and calls the link the way the
 * application does: single exchanges, raw sends into a caller's buffer, batched reads, connecting
 * a machine and the RunCommand wrapper. It then checks the result code, the reply bytes and the
 * lines written to the communication trace. Tests that close the link reopen it themselves before
 * exchanging again, and tests that replace the serial port list, the SCSI bus or AppPath set them
 * up inside the test.
 */
#include "AnswerOwnership.h"
#include "SimLinkFixture.h"
#include "terminal/CommandRoutine.h"
#include "fakes/FakeScsiDevice.h"
#include "fakes/SimEndless.h"
#include "fakes/StandInResolver.h"
#include "platform/SerialPort.h"

TEST_F(SimLinkTest, ExchangeIsTracedAsOneRequestAndOneReplyLine)
{
    sim.SetModel("H7");
    TReplyFrame reply;
    ASSERT_TRUE(Exchange(CmdGetModel, reply));
    EXPECT_EQ(reply.ReplyCode(), 0xC8);
    EXPECT_EQ(reply.DataBytes(), "H7");
    const QStringList lines = TraceLines();
    ASSERT_EQ(lines.size(), 2);
    TCommandFrame request;
    request.Build(TerminalId, CmdGetModel);
    // The first eight characters of a request line are a prefix. The rest is two spaces and the
    // request frame as upper-case hex bytes, the same bytes TCommandFrame::Build produces.
    EXPECT_EQ(lines[0].mid(8), "  " + request.ToByteArray().toHex(' ').toUpper());
    EXPECT_EQ(lines[0].mid(8, 16), "  A5 00 00 30 39");
    // A reply line is one space followed by the reply frame's hex bytes, with no prefix. Later
    // tests rely on this to tell reply lines from the other lines.
    EXPECT_EQ(lines[1], " " + SimReplyFrame(TerminalId, 0xC8, 0, "H7").toHex(' ').toUpper());
}

TEST_F(SimLinkTest, BusyRepliesAreWaitedOutAndNotTraced)
{
    // Runs once with the busy replies as separate sends and once glued together, so busy frames
    // that arrive in the same read as the real reply are skipped too.
    for (bool glued : {false, true}) {
        sim.Script(TSimFault::Busy(2, glued));
        TReplyFrame reply;
        ASSERT_TRUE(Exchange(CmdGetModel, reply)) << glued;
        EXPECT_EQ(reply.ReplyCode(), 0xC8);
    }
    // Two exchanges give exactly one request line and one reply line each. None of the busy
    // replies reached the trace.
    EXPECT_EQ(TraceLines().size(), 4);
    for (const QString& line : TraceLines()) EXPECT_FALSE(line.contains(" DF ")) << line.toStdString();
}

TEST_F(SimLinkTest, BusyRepliesHoldAnExchangeOnlyUpToItsLimit)
{
    // Each busy reply comes within the per-byte time-out of the last, for ever.
    TSimFault busy = TSimFault::Busy(200);
    // Each busy reply arrives within half the per-byte read time-out, so the time-out never fires.
    // Only the exchange's own limit on busy replies can end it.
    busy.busyTickMs = OpenLinkTimeouts().NetRead() / 2;
    sim.Script(busy);
    TCommandFrame request;
    request.Build(TerminalId, CmdGetModel);
    TReplyFrame reply;
    EXPECT_EQ(ExchangeFrame(request, reply), TLinkResult::Busy);

    // Nor do busy replies or noise that come back to back: 23 MB, more than a socket
    // holds in flight, before the reply.
    for (const TSimEndlessSending& c : EndlessSendingFaults(TerminalId, 32, 1 << 16, OpenLinkTimeouts().NetRead() / 2)) {
        // A connection of its own for each: the flood outlasts the exchange.
        DisconnectTerminal();
        // The previous flood is still arriving on the old connection, so each case needs a fresh
        // link.
        ASSERT_TRUE(ConnectTerminal());
        sim.Script(c.fault);
        EXPECT_NE(ExchangeFrame(request, reply), TLinkResult::Ok) << c.name;
    }
}

TEST_F(SimLinkTest, NoiseAndSlowBytesWithinTheTimeoutAreAccepted)
{
    TSimFault f = TSimFault::Noise(QByteArray::fromHex("00FF13"));
    // Noise before the frame plus a 3 ms gap between bytes stays within the per-byte time-out, so
    // the reply still parses.
    f.delayPerByteMs = 3;
    sim.Script(f);
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
    EXPECT_EQ(reply.DataBytes(), "H7");
}

TEST_F(SimLinkTest, FaultsFailTheExchangeWithTheirReasonAndWithoutAReplyLine)
{
    TSimFault busyThenSilence = TSimFault::Busy(1);
    busyThenSilence.silent = true;
    const struct { const char* name; TSimFault fault; TLinkResult reason; } cases[] = {
        {"silent", TSimFault::Silent(), TLinkResult::NoReply},
        {"bad crc", TSimFault::BadCrc(), TLinkResult::BadCrc},
        {"partial", TSimFault::Partial(12), TLinkResult::TimedOut},
        {"header only, then silence", TSimFault::Partial(9), TLinkResult::TimedOut},
        {"busy, then silence", busyThenSilence, TLinkResult::Busy},
        {"overlong header", TSimFault::AnnounceLength(MaxReplyData + 1), TLinkResult::TooLong},
        {"closed mid-reply", TSimFault::CloseAfter(7), TLinkResult::Closed},
    };
    for (const auto& c : cases) {
        // The first case uses the fixture's open link. Every later case finds the link closed by
        // the previous iteration's DisconnectTerminal and reopens it.
        if (!PortBusy) {
            ASSERT_TRUE(ConnectTerminal());
        }
        sim.Script(c.fault);
        TCommandFrame request;
        request.Build(TerminalId, CmdGetModel);
        TReplyFrame reply;
        EXPECT_EQ(ExchangeFrame(request, reply), c.reason) << c.name;
        DisconnectTerminal();
    }
    TReplyFrame reply;
    TCommandFrame request;
    request.Build(TerminalId, CmdGetModel);
    // After the loop's last disconnect no link is open, so the exchange reports Closed instead of
    // waiting.
    EXPECT_EQ(ExchangeFrame(request, reply), TLinkResult::Closed);   // no link open
    // Reply lines carry no colon, so a colon in every line means none of these faults wrote a
    // reply line.
    for (const QString& line : TraceLines()) EXPECT_TRUE(line.contains(':')) << "reply line: " << line.toStdString();
}

TEST_F(SimLinkTest, LargestReplyAcceptedAndOverlongHeaderFailsWithoutOverrun)
{
    // The handler answers with the largest data a reply may carry, which probes the exact upper
    // edge of the buffer.
    sim.SetHandler(CmdReadMessageIndex, [](const QByteArray&, quint8&) { return QByteArray(MaxReplyData, 'm'); });
    // The 64 bytes past MaxFrameSize are guard bytes, filled with 0xEE, that show any write beyond
    // a frame.
    quint8 guarded[MaxFrameSize + 64];
    std::fill(std::begin(guarded), std::end(guarded), quint8(0xEE));
    TCommandFrame request;
    request.Build(TerminalId, CmdReadMessageIndex);
    ASSERT_TRUE(SendCommand(request.Bytes.data(), request.Length, guarded));
    // The largest reply frame is 600 bytes long, so its final byte has to land at index 599.
    EXPECT_EQ(guarded[599], quint8(SimReplyFrame(TerminalId, 0xD8, 0, QByteArray(MaxReplyData, 'm')).back()));

    std::fill(std::begin(guarded), std::end(guarded), quint8(0xEE));
    TSimFault f = TSimFault::AnnounceLength(MaxReplyData + 1);
    sim.Script(f);
    EXPECT_FALSE(SendCommand(request.Bytes.data(), request.Length, guarded));
    // The overlong header is rejected before any data is copied, so every guard byte keeps its
    // fill value.
    EXPECT_TRUE(std::all_of(guarded + MaxFrameSize, std::end(guarded), [](quint8 b) { return b == 0xEE; }));
    // Byte 5 holds the reply code from the header, which shows the header was read before the
    // length check failed.
    EXPECT_EQ(guarded[5], 0xD8);   // the header arrived: a batched read would resend
}

TEST_F(SimLinkTest, LateReplyOfATimedOutExchangeIsNotTakenForTheNext)
{
    sim.Script(TSimFault::Silent(), CmdGetModel);
    TReplyFrame reply;
    EXPECT_FALSE(Exchange(CmdGetModel, reply));
    // The stale reply is now queued on the socket before the next request goes out. The next
    // exchange must discard it and return the CmdGetParams reply.
    ASSERT_TRUE(server.SendRaw(SimReplyFrame(TerminalId, 0xC8, 0, "H7")));   // now waiting on the socket
    ASSERT_TRUE(Exchange(CmdGetParams, reply));
    EXPECT_EQ(reply.ReplyCode(), 0xB0);
}

TEST_F(SimLinkTest, EveryAnswerBelongsToItsRequest)
{
    CheckEveryAnswerBelongsToItsRequest(sim, TerminalId, [](quint8 command, TReplyFrame& reply, const QByteArray& data) {
        return Exchange(command, reply, data);
    });
}

TEST_F(SimLinkTest, BatchedReadResendRule)
{
    sim.GenerateRecords(30);
    const struct {
        const char* name;
        std::vector<TSimFault> faults;
        TBatchResult result;
        QByteArray controls;
    } cases[] = {
        {"ok", {}, TBatchResult::Ok, "\x01"},
        {"three bad then good", {TSimFault::BadCrc(), TSimFault::BadCrc(), TSimFault::BadCrc()}, TBatchResult::Ok,
         "\x01\x10\x10\x10"},
        {"four bad", std::vector<TSimFault>(4, TSimFault::BadCrc()), TBatchResult::Failed, "\x01\x10\x10\x10"},
        {"silence", {TSimFault::Silent()}, TBatchResult::Failed, "\x01"},
        {"busy then silence", {[] { auto f = TSimFault::Busy(1); f.silent = true; return f; }()},
         TBatchResult::Ok, "\x01\x10"},
        {"broken off, then whole", {TSimFault::Partial(12)}, TBatchResult::Ok, "\x01\x10"},
        {"overlong header, then whole", {TSimFault::AnnounceLength(MaxReplyData + 1)}, TBatchResult::Ok, "\x01\x10"},
        {"refused", {TSimFault::ReturnCode(1)}, TBatchResult::Refused, "\x01"},
    };
    for (const auto& c : cases) {
        sim.ClearRequests();
        // Faults are scripted only for CmdReadRecords and consumed in order, one per request.
        // After a scripted fault the simulator answers normally.
        for (const auto& f : c.faults) sim.Script(f, CmdReadRecords);
        TReplyFrame reply;
        EXPECT_EQ(ReadBatch(form, CmdReadRecords, TerminalId, BatchFirst, 25, {}, reply), c.result) << c.name;
        // The first request carries 01 and each resend carries 10. At most three resends are made,
        // so three bad CRCs still succeed and four fail with four requests sent.
        EXPECT_EQ(RequestControlBytes(), c.controls) << c.name;
        for (const TSimRequest& r : sim.Requests()) {
            if (r.command == CmdReadRecords) {
                // Every request, first or resend, asks for the same 25 records, so a resend
                // repeats the batch and never moves on.
                EXPECT_EQ(SimByte(r.data, 1), 25) << c.name;
            }
        }
        if (c.result == TBatchResult::Ok) {
            EXPECT_EQ(reply.DataByte(0), 25) << c.name;
        }
        sim.ClearScript();
    }
    // Clearing form.busy stops a continuing read (BatchNext) before anything is sent, so the
    // simulator sees no request.
    form.busy = false;
    sim.ClearRequests();
    TReplyFrame reply;
    EXPECT_EQ(ReadBatch(form, CmdReadRecords, TerminalId, BatchNext, 25, {}, reply), TBatchResult::Stopped);
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(SimLinkTest, ConnectWhileALinkIsOpenChangesNothing)
{
    // The fixture has left a link open, so a second connect must be refused without disturbing it.
    ASSERT_TRUE(PortBusy);
    const TMachineInfo before = CurMachine;
    EXPECT_FALSE(ConnectTerminal());
    EXPECT_TRUE(PortBusy);

    TMachineInfo other;
    other.LinkMode = lmNetwork;
    other.Address = "10.1.2.3";
    other.ClientNumber = 9;
    // Connecting a different machine while busy returns LinkBusy and leaves CurMachine's address
    // and client number as they were.
    EXPECT_EQ(ConnectMachine(other), TConnectResult::LinkBusy);
    EXPECT_TRUE(PortBusy);
    EXPECT_EQ(CurMachine.Address, before.Address);
    EXPECT_EQ(CurMachine.ClientNumber, before.ClientNumber);
    EXPECT_TRUE(CurMachine.Connected);
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));   // the open link still serves
}

TEST_F(SimLinkTest, ServingARowByItsMachineInfo)
{
    DisconnectTerminal();
    // The row's first column "7" becomes the client number, 12345 the device id, and the caption
    // joins the number with the bracketed name, as in "7[Gate]".
    const int row = form.AddRow("7", "Gate", 12345, lmNetwork, "127.0.0.1");
    const TMachineInfo m = MachineFromRow(form, row);
    EXPECT_EQ(m.ClientNumber, 7);
    EXPECT_EQ(m.DeviceId, 12345);
    EXPECT_EQ(RowCaption(form, row), "7[Gate]");
    ASSERT_EQ(ConnectMachine(m), TConnectResult::Connected);
    EXPECT_EQ(CurMachine.ClientName, "Gate");
    EXPECT_TRUE(CurMachine.Connected);
}

TEST_F(SimLinkTest, FailedConnectsLeaveNoLinkOpen)
{
    DisconnectTerminal();
    SimTerminal other;
    SimTcpServer closed(other);
    ASSERT_TRUE(closed.Listen());
    // A port freshly bound and then released has no listener, so the connect attempt is refused at
    // once.
    const quint16 freePort = closed.Port();
    closed.Stop();   // nothing listens there any more

    TMachineInfo m;
    m.LinkMode = lmNetwork;
    m.Address = "127.0.0.1";
    SysParam.NETPort = freePort;
    EXPECT_EQ(ConnectMachine(m), TConnectResult::Failed);
    EXPECT_FALSE(PortBusy);
    EXPECT_FALSE(CurMachine.Connected);

    // No serial port, no CD-ROM-type device, no terminal connected in.
    FixedSerialPortList noPorts({});
    // Empty fakes leave the serial, USB and client modes with nothing to open, so each connect
    // fails without holding the port.
    setSerialPortList(&noPorts);
    FakeScsiBus noDrives;
    setScsiBus(&noDrives);
    for (int mode : {lmUsbDriver, lmRs485, lmUsbDriverless, lmNetworkClient}) {
        m.LinkMode = mode;
        EXPECT_EQ(ConnectMachine(m), TConnectResult::Failed) << mode;
        EXPECT_FALSE(PortBusy) << mode;
    }
    // The fakes are locals, so their pointers are cleared before the fakes go out of scope.
    setSerialPortList(nullptr);
    setScsiBus(nullptr);

    m.LinkMode = 5;   // no link behind it: connected, every exchange fails
    // Unlike the other modes, an unknown mode connects, so DisconnectTerminal must still clear
    // PortBusy afterwards.
    ASSERT_EQ(ConnectMachine(m), TConnectResult::Connected);
    EXPECT_TRUE(CurMachine.Connected);
    TReplyFrame reply;
    EXPECT_FALSE(Exchange(CmdGetModel, reply));
    DisconnectTerminal();
    EXPECT_FALSE(PortBusy);
}

TEST_F(SimLinkTest, AddressByHostNameConnectsAndANameThatDoesNotAnswerFailsAtTheConnectTime)
{
    // The system's resolver: "localhost" may name the IPv6 loopback first, where nothing
    // listens; its other address serves.
    DisconnectTerminal();
    CurMachine.Address = "localhost";
    // Connecting succeeds even if one resolved address has no listener, because another address of
    // the same name is tried.
    ASSERT_TRUE(ConnectTerminal());
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
    DisconnectTerminal();

    TStandInResolver names;
    names.Add("gate-terminal", QHostAddress::LocalHost);
    names.Unknown("gone-terminal");
    CurMachine.Address = "gone-terminal";
    EXPECT_FALSE(ConnectTerminal());
    EXPECT_FALSE(PortBusy);

    // A name server that does not answer holds the connect only up to its time, and the
    // link is free at once for the next terminal, the look-up still on its way.
    CurMachine.Address = "slow-terminal";
    // When the held look-up starts, the test clock jumps by the connect time-out, so the connect
    // gives up without real waiting.
    names.OnNextHeld([] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
    EXPECT_FALSE(ConnectTerminal());
    EXPECT_FALSE(PortBusy);
    // The look-up is still outstanding after the connect failed. The link has not waited for it.
    EXPECT_EQ(names.Held(), 1);
    CurMachine.Address = "gate-terminal";
    // A connect by another name succeeds right away, which shows the held look-up does not block
    // the link.
    ASSERT_TRUE(ConnectTerminal());
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
}

TEST_F(SimLinkTest, UnwritableTraceIsReportedOnceAndTheExchangeGoesOn)
{
    // A plain file named "file" sits where the trace directory would go, so no trace under AppPath
    // can be created.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppPath = dir.path() + "/file/";
    TReplyFrame reply;
    EXPECT_TRUE(RunCommand(form, CmdGetModel, {}, TerminalId, reply));
    EXPECT_TRUE(RunCommand(form, CmdGetModel, {}, TerminalId, reply));
    // Two commands ran but the memo has one line, so the trace failure is reported only once. Both
    // exchanges still succeed.
    ASSERT_EQ(form.memo.size(), 1);
    EXPECT_TRUE(form.MemoTexts()[0].startsWith("通讯日志无法写入：")) << form.memo[0].toStdString();
}
