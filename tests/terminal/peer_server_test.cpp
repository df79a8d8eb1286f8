/*
 * Tests the server that terminals connect in to over TCP. The fixture starts a PeerServer on a
 * system-chosen local port, adds two rows to a fake window, and records the rows the server
 * reports as registered or disconnected. Simulated terminals connect through SimPeerClient, get
 * greeted and land in the global PeerList. Serve then picks one by device id through the global
 * CurMachine and ConnectTerminal, after which Exchange and DownloadAllRecords talk to it through
 * SendCommand. The server works inside the event loop, so tests poll with WaitUntil, which keeps
 * that loop running through PumpSleep.
 */
#include "AnswerOwnership.h"
#include "LinkDownload.h"
#include "fakes/FakeWindow.h"
#include "fakes/SimEndless.h"
#include "fakes/SimPeerClient.h"
#include "fakes/TestClock.h"
#include "terminal/CommLog.h"
#include "terminal/PeerServer.h"
#include "core/SysParam.h"
#include "platform/EventPump.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr quint32 IdA = 12345;
constexpr quint32 IdB = 777;

class PeerServerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A fixed clock lets LastConnect be compared as exact text.
    TestClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    FakeWindow form;
    // The server is built on the fake window so it can mark rows online or offline and write their
    // fields.
    PeerServer server{form};
    SimTerminal simA{IdA}, simB{IdB};
    SimPeerClient clientA{simA}, clientB{simB};
    // Row indexes come from AddRow in SetUp; they stay -1 until then.
    int rowA = -1, rowB = -1;
    QList<int> registeredRows;     // PeerRegistered
    QList<int> offlineRows;        // PeerDisconnected

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // AppPath is a global with a trailing slash; the Log folder must exist for the trace file
        // that CommLogPath names.
        AppPath = dir.path() + "/";
        QDir(dir.path()).mkdir("Log");
        rowA = form.AddRow("1", "Gate", IdA, lmNetworkClient, "");
        rowB = form.AddRow("2", "Yard", IdB, lmNetworkClient, "");
        // Each signal only appends its row, so a test can check which rows were announced and in
        // what order.
        QObject::connect(&server, &PeerServer::PeerRegistered, [this](int row, const QString&, const QString&) { registeredRows << row; });
        QObject::connect(&server, &PeerServer::PeerDisconnected, [this](const QString&, int row) { offlineRows << row; });
        // Port 0 lets the system choose; tests read it back through server.Port().
        ASSERT_TRUE(server.Start(0, QHostAddress::LocalHost)) << server.ErrorString().toStdString();
        // DelayTime, CurMachine and the served peer are globals, so they are reset before every
        // test.
        DelayTime = 0;
        DisconnectTerminal();
        // LinkMode is set to the same network-client mode the rows were added with.
        CurMachine = TMachineInfo();
        CurMachine.LinkMode = lmNetworkClient;
    }

    void TearDown() override
    {
        // The served terminal is released before its client connection closes.
        DisconnectTerminal();
        clientA.Disconnect();
        clientB.Disconnect();
    }

    // done is checked first, so a condition that is already true returns at once. Otherwise it
    // polls every 2 ms while events run, and it gives up with false once more than ms milliseconds
    // (30 s by default) have passed.
    static bool WaitUntil(const std::function<bool()>& done, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            PumpSleep(2);
        }
        return true;
    }

    // Compares each peer's DeviceIdText with the decimal text of id; for example, 12345 matches
    // "12345".
    bool Registered(quint32 id) const
    {
        for (const TPeerRef& p : PeerList)
            if (p->DeviceIdText == QString::number(id)) return true;
        return false;
    }

    // An ASSERT failing here leaves only this helper; the calling test goes on.
    void ConnectAndRegister(SimPeerClient& client, quint32 id)
    {
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(WaitUntil([&] { return Registered(id); }));
    }

    // Serve succeeds only when ConnectTerminal finds a registered peer for the id.
    bool Serve(quint32 id)
    {
        CurMachine.DeviceId = id;
        return ConnectTerminal();
    }

    // The reply is cleared first, so a failed exchange never leaves an earlier reply's data in it.
    bool Exchange(quint32 id, quint8 command, TReplyFrame& reply, const QByteArray& data = {})
    {
        TCommandFrame request;
        request.Build(id, command, data);
        reply.Clear();
        return SendCommand(request, reply);
    }
};

TEST_F(PeerServerTest, AGreetedTerminalRegistersAndItsRowGoesOnline)
{
    ConnectAndRegister(clientA, IdA);
    ASSERT_FALSE(clientA.ReceivedFrames().isEmpty());
    // The first frame the terminal received is compared with the expected greeting byte for byte.
    EXPECT_EQ(clientA.ReceivedFrames().front().toHex(' '), "a5 00 00 00 00 38 00 00 93 d6");
    EXPECT_TRUE(form.rows[rowA].Online);
    EXPECT_EQ(form.rows[rowA].Image, RowImageOnline);
    EXPECT_EQ(form.rows[rowA].Address, "127.0.0.1");
    EXPECT_EQ(form.rows[rowA].LastConnect, "2026-03-04 05:06:07");
    EXPECT_EQ(registeredRows, QList<int>{rowA});
    // ClientNumber comes from the first column of the matching row.
    EXPECT_EQ(PeerList.back()->ClientNumber, "1");
    EXPECT_TRUE(form.rows[rowB].LastConnect.isEmpty());   // other rows untouched

    ASSERT_TRUE(Serve(IdA));
    EXPECT_EQ(CurPeer, PeerList.back());
    EXPECT_FALSE(CurMachine.Connected);   // this mode does not set it
    DisconnectTerminal();
    EXPECT_EQ(CurPeer, nullptr);

    // A terminal without a row stays connected but cannot be served.
    SimTerminal stranger(999);
    SimPeerClient strangerClient(stranger);
    ASSERT_TRUE(strangerClient.Connect(server.Port()));
    // Both conditions are needed: the stranger got its greeting, and the server counts its
    // connection next to A's.
    ASSERT_TRUE(WaitUntil([&] { return strangerClient.ReceivedFrames().size() == 1 && server.ConnectionCount() == 2; }));
    // Once what it sent has arrived, one pass of the event loop has handled it all.
    ASSERT_TRUE(strangerClient.SendRaw(SimReplyFrame(999, 0xFF, 0, {})));
    QCoreApplication::processEvents();
    EXPECT_TRUE(strangerClient.IsConnected());
    // With no row for id 999, Serve fails; CurPeer stays null and the port is not left busy.
    EXPECT_FALSE(Serve(999));
    EXPECT_EQ(CurPeer, nullptr);
    EXPECT_FALSE(PortBusy);
}

TEST_F(PeerServerTest, RecordsDownloadFromATerminalConnectedIn)
{
    simA.GenerateRecords(60);
    ConnectAndRegister(clientA, IdA);
    ASSERT_TRUE(Serve(IdA));
    QList<quint64> ids;
    // On failure the window's memo is printed to show where the download stopped.
    ASSERT_TRUE(DownloadAllRecords(form, IdA, ids)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(simA));
    // Only requests are traced on this link.
    QFile trace(CommLogPath(clock.now().date()));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // Every non-empty trace line must contain a colon.
    for (const QByteArray& line : trace.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(':')) << line.toStdString();
        }
}

TEST_F(PeerServerTest, ADamagedReplyIsNeverStoredAndItsBatchIsAskedAgain)
{
    simA.GenerateRecords(60);
    // The second batch comes damaged twice (wrong CRC), then whole.
    simA.Script(TSimFault(), CmdReadRecords);
    simA.ScriptTimes(2, TSimFault::BadCrc(), CmdReadRecords);
    ConnectAndRegister(clientA, IdA);
    ASSERT_TRUE(Serve(IdA));
    QList<quint64> ids;
    ASSERT_TRUE(DownloadAllRecords(form, IdA, ids)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(simA));
    QByteArray controls;
    for (const TSimRequest& r : simA.Requests())
        if (r.command == CmdReadRecords) controls.append(char(SimByte(r.data, 0)));
    EXPECT_EQ(controls.toHex(), "01001010" "00");

    // A damaged reply to a single command fails it; the connection stays.
    simA.Script(TSimFault::BadCrc(), CmdGetModel);
    TCommandFrame request;
    request.Build(IdA, CmdGetModel);
    TReplyFrame reply;
    // ExchangeFrame reports the kind of failure; the following Exchange shows the same connection
    // still answers.
    EXPECT_EQ(ExchangeFrame(request, reply), TLinkResult::BadCrc);
    EXPECT_TRUE(Exchange(IdA, CmdGetModel, reply));
}

TEST_F(PeerServerTest, JunkConnectionsAreClosedWhileATerminalIsServed)
{
    simA.GenerateRecords(120);
    ConnectAndRegister(clientA, IdA);
    // Connections that send only junk, as fast as they can, all the time the download runs.
    std::vector<int> junk;
    // Eight raw sockets plus A's make the nine connections awaited below.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        junk.push_back(fd);
    }
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 9; }));
    std::atomic<bool> stop{false};
    // Sends are non-blocking and use MSG_NOSIGNAL, so a socket the server closes neither stalls
    // the thread nor raises SIGPIPE; send errors are ignored.
    std::thread flood([&] {
        const QByteArray noise(4096, char(0x5A));
        while (!stop)
            for (int fd : junk) ::send(fd, noise.constData(), size_t(noise.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    ASSERT_TRUE(Serve(IdA));
    QList<quint64> ids;
    const bool downloaded = DownloadAllRecords(form, IdA, ids);
    // Every junk connection is closed before it could register; the terminal's stays.
    const bool junkClosed = WaitUntil([&] { return server.ConnectionCount() == 1; });
    // The flood thread is stopped and joined before the descriptors close, so it never sends on a
    // closed descriptor.
    stop = true;
    flood.join();
    for (int fd : junk) ::close(fd);
    EXPECT_TRUE(downloaded) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(simA));
    EXPECT_TRUE(junkClosed);
    EXPECT_EQ(PeerList.size(), 1u);
}

TEST_F(PeerServerTest, UnansweredConnectionsAreCappedAndCloseWhenIdle)
{
    // Sockets that connect and never answer the greeting.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Eight more sockets than the cap connect, but only MaxUnidentifiedPeers may be counted at
    // once.
    for (int i = 0; i < MaxUnidentifiedPeers + 8; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, server.Port());
    }
    ASSERT_TRUE(WaitUntil([&] { return server.UnidentifiedCount() == MaxUnidentifiedPeers; }));
    // A terminal still gets in (the longest-waiting silent one makes room) and registers.
    ConnectAndRegister(clientA, IdA);
    // A took a slot when it connected and left the unidentified count when it registered, which
    // leaves one fewer than the cap.
    EXPECT_EQ(server.UnidentifiedCount(), MaxUnidentifiedPeers - 1);

    server.CloseUnidentified();   // none has waited long yet
    EXPECT_EQ(server.UnidentifiedCount(), MaxUnidentifiedPeers - 1);
    // One millisecond past the window makes every remaining silent connection old enough to close.
    clock.Advance(PeerIdentifyWindowMs + 1);
    server.CloseUnidentified();
    EXPECT_EQ(server.UnidentifiedCount(), 0);
    EXPECT_EQ(server.ConnectionCount(), 1);
    ASSERT_TRUE(Serve(IdA));
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(IdA, CmdGetModel, reply));
}

TEST_F(PeerServerTest, AFloodFromOneAddressPushesOutOnlyItself)
{
    // A terminal elsewhere has connected and waits for its greeting when a flood of
    // silent connections from one address fills the room and goes on coming.
    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(WaitUntil([&] { return server.UnidentifiedCount() == 1; }));
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 2 * MaxUnidentifiedPeers; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        // The flood is bound to a second loopback address, so it differs in address from the
        // waiting terminal.
        ASSERT_TRUE(flood.back()->bind(QHostAddress("127.0.0.2")));
        flood.back()->connectToHost(QHostAddress::LocalHost, server.Port());
    }
    // Worked count: the terminal holds one of the MaxUnidentifiedPeers slots, so
    // MaxUnidentifiedPeers - 1 flood sockets stay open and 2*MaxUnidentifiedPeers -
    // (MaxUnidentifiedPeers - 1) = MaxUnidentifiedPeers + 1 are closed.
    ASSERT_TRUE(WaitUntil([&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto& f) { return f->state() == QAbstractSocket::UnconnectedState; })
            == MaxUnidentifiedPeers + 1;
    }));
    EXPECT_EQ(server.UnidentifiedCount(), MaxUnidentifiedPeers);
    EXPECT_EQ(terminal.state(), QAbstractSocket::ConnectedState);
}

TEST_F(PeerServerTest, TwoTerminalsAtOnceEachGetOnlyTheirOwnReplies)
{
    simA.GenerateRecords(30);
    simB.GenerateRecords(40, 770000000);
    ConnectAndRegister(clientA, IdA);
    ConnectAndRegister(clientB, IdB);

    // While A's reply is on its way, B sends a reply of the same command unasked.
    simA.SetModel("AA");
    // While A's reply is held back by the delay fault, the handler makes B send an unasked reply
    // of the same code. A's exchange must still return A's data and device id.
    simA.SetHandler(CmdGetModel, [&](const QByteArray&, quint8&) {
        clientB.SendRaw(SimReplyFrame(IdB, 0xC8, 0, "BB"));
        return QByteArray("AA");
    });
    simA.Script(TSimFault::Delay(60));
    ASSERT_TRUE(Serve(IdA));
    TReplyFrame reply;
    ASSERT_TRUE(Exchange(IdA, CmdGetModel, reply));
    EXPECT_EQ(reply.DataBytes(), "AA");
    EXPECT_EQ(reply.DeviceId(), IdA);
    QList<quint64> ids;
    ASSERT_TRUE(DownloadAllRecords(form, IdA, ids));
    EXPECT_EQ(ids, SimUserIds(simA));
    DisconnectTerminal();

    ASSERT_TRUE(Serve(IdB));
    ids.clear();
    ASSERT_TRUE(DownloadAllRecords(form, IdB, ids));
    EXPECT_EQ(ids, SimUserIds(simB));
}

TEST_F(PeerServerTest, BusyAndIgnoredFramesAreDroppedAndLateRepliesNeverServeTheNextExchange)
{
    ConnectAndRegister(clientA, IdA);
    ASSERT_TRUE(Serve(IdA));
    TReplyFrame reply;
    // Two busy replies come before the real one; the exchange still ends with reply code 0xC8.
    simA.Script(TSimFault::Busy(2));
    ASSERT_TRUE(Exchange(IdA, CmdGetModel, reply));
    EXPECT_EQ(reply.ReplyCode(), 0xC8);

    clientA.SendRaw(SimReplyFrame(IdA, 0xFF, 0, "zz"));   // an 0xFF frame is never a reply
    simA.SetModel("H7");
    ASSERT_TRUE(Exchange(IdA, CmdGetModel, reply));
    EXPECT_EQ(reply.DataBytes(), "H7");

    // A reply that comes after its exchange gave up is dropped.
    simA.Script(TSimFault::Silent());
    // The silent fault makes this exchange time out. The late model reply sent next must not
    // answer the params request, which is checked through its different reply code.
    EXPECT_FALSE(Exchange(IdA, CmdGetModel, reply));
    ASSERT_TRUE(clientA.SendRaw(SimReplyFrame(IdA, 0xC8, 0, "H7")));   // arrives while nothing waits
    ASSERT_TRUE(Exchange(IdA, CmdGetParams, reply));
    EXPECT_EQ(reply.ReplyCode(), 0xB0);
}

TEST_F(PeerServerTest, EveryAnswerBelongsToItsRequest)
{
    ConnectAndRegister(clientA, IdA);
    ASSERT_TRUE(Serve(IdA));
    CheckEveryAnswerBelongsToItsRequest(simA, IdA, [&](quint8 command, TReplyFrame& reply, const QByteArray& data) {
        return Exchange(IdA, command, reply, data);
    });
}

TEST_F(PeerServerTest, ATerminalThatNeverStopsSendingEndsTheExchangeAtItsTimeout)
{
    // 23 MB of busy replies or noise before the reply: more than a socket holds in flight.
    for (const TSimEndlessSending& c : EndlessSendingFaults(IdA, 32, 1 << 16, OpenLinkTimeouts().PeerReply() / 2)) {
        ConnectAndRegister(clientA, IdA);
        ASSERT_TRUE(Serve(IdA));
        simA.Script(c.fault);
        TReplyFrame reply;
        EXPECT_FALSE(Exchange(IdA, CmdGetModel, reply)) << c.name;
        DisconnectTerminal();
        // The flood outlasts the exchange: the next case gets a connection of its own.
        clientA.Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !Registered(IdA); }));
    }
}

TEST_F(PeerServerTest, AReconnectOfTheSameTerminalKeepsItsRowOnline)
{
    ConnectAndRegister(clientA, IdA);
    const TPeerRef first = PeerList.back();
    SimTerminal again(IdA);
    again.SetModel("N2");
    SimPeerClient second(again);
    ASSERT_TRUE(second.Connect(server.Port()));
    // The new connection replaces the old one in PeerList; the size stays 1.
    ASSERT_TRUE(WaitUntil([&] { return PeerList.size() == 1 && PeerList.back() != first && Registered(IdA); }));

    clientA.Disconnect();   // the old connection ends after the new one registered
    ASSERT_TRUE(WaitUntil([&] { return offlineRows.size() == 1; }));
    // The old connection's end reports row -1, so the row stays online for the newer connection.
    EXPECT_EQ(offlineRows[0], -1);
    EXPECT_TRUE(form.rows[rowA].Online);
    EXPECT_EQ(form.rows[rowA].Image, RowImageOnline);

    ASSERT_TRUE(Serve(IdA));
    TReplyFrame reply;
    ASSERT_TRUE(Exchange(IdA, CmdGetModel, reply));
    EXPECT_EQ(reply.DataBytes(), "N2");
    DisconnectTerminal();

    // Moving the clock shows that LastConnect records the time of the disconnect.
    clock.Set(QDateTime(QDate(2026, 3, 4), QTime(6, 0, 0)));
    second.Disconnect();   // the terminal's current connection: now it is offline
    ASSERT_TRUE(WaitUntil([&] { return offlineRows.size() == 2; }));
    EXPECT_EQ(offlineRows[1], rowA);
    EXPECT_FALSE(form.rows[rowA].Online);
    EXPECT_EQ(form.rows[rowA].Image, RowImageOffline);
    EXPECT_EQ(form.rows[rowA].LastConnect, "2026-03-04 06:00:00");
    EXPECT_TRUE(PeerList.empty());
}

TEST_F(PeerServerTest, ADropDuringAnExchangeFailsItCleanly)
{
    ConnectAndRegister(clientA, IdA);
    ASSERT_TRUE(Serve(IdA));
    const TPeerRef served = CurPeer;
    simA.Script(TSimFault::CloseAfter(5));
    TReplyFrame reply;
    EXPECT_FALSE(Exchange(IdA, CmdGetModel, reply));   // at once: the test clock never runs out
    // The drop closes the peer, removes it from PeerList and takes its row offline, all within the
    // failed exchange.
    EXPECT_TRUE(served->Closed);
    EXPECT_TRUE(PeerList.empty());
    EXPECT_FALSE(form.rows[rowA].Online);
    EXPECT_FALSE(Exchange(IdA, CmdGetModel, reply));   // the link stays failed until disconnected
    DisconnectTerminal();
    EXPECT_FALSE(PortBusy);
    EXPECT_EQ(CurPeer, nullptr);

    // The terminal comes back and is served again.
    ASSERT_TRUE(clientA.Connect(server.Port()));
    ASSERT_TRUE(WaitUntil([&] { return Registered(IdA); }));
    ASSERT_TRUE(Serve(IdA));
    EXPECT_TRUE(Exchange(IdA, CmdGetModel, reply));
}

TEST_F(PeerServerTest, AnOverlongHeaderClosesOnlyThatConnection)
{
    ConnectAndRegister(clientA, IdA);
    ConnectAndRegister(clientB, IdB);
    // Bytes 7 and 8 of B's header are set to 0xFF and followed by 2000 filler bytes. Only B's
    // connection may close; A must still be served.
    QByteArray header = SimReplyFrame(IdB, 0xC8, 0, {}).left(9);
    header[7] = char(0xFF);
    header[8] = char(0xFF);
    ASSERT_TRUE(clientB.SendRaw(header + QByteArray(2000, 'x')));
    ASSERT_TRUE(WaitUntil([&] { return !Registered(IdB); }));
    EXPECT_TRUE(WaitUntil([&] { return !clientB.IsConnected(); }));
    EXPECT_FALSE(form.rows[rowB].Online);

    ASSERT_TRUE(Serve(IdA));
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(IdA, CmdGetModel, reply));
}

TEST_F(PeerServerTest, StoppingTheServerClosesEveryConnection)
{
    ConnectAndRegister(clientA, IdA);
    ConnectAndRegister(clientB, IdB);
    ASSERT_TRUE(Serve(IdA));
    // Stop closes every connection and clears PeerList, so the served terminal's next exchange
    // fails.
    server.Stop();
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(PeerList.empty());
    EXPECT_FALSE(form.rows[rowA].Online);
    EXPECT_FALSE(form.rows[rowB].Online);
    TReplyFrame reply;
    EXPECT_FALSE(Exchange(IdA, CmdGetModel, reply));
    DisconnectTerminal();

    // The restart gets a new system-chosen port, which ConnectAndRegister reads again through
    // Port().
    ASSERT_TRUE(server.Start(0, QHostAddress::LocalHost));
    ConnectAndRegister(clientA, IdA);
}

}
