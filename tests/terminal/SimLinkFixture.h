#pragma once
// A simulated terminal on loopback TCP, the program connected to it in link mode 1,
// a fake window, a fresh program folder with Log/ and the test clock.
#include "LinkFixture.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"

class SimLinkTest : public LinkTest {
protected:
    SimTerminal sim{TerminalId};
    SimTcpServer server{sim};

    void SetUp() override
    {
        LinkTest::SetUp();
        ASSERT_TRUE(server.Listen());
        SysParam.NETPort = server.Port();
        CurMachine.LinkMode = lmNetwork;
        CurMachine.Address = "127.0.0.1";
        ASSERT_TRUE(ConnectTerminal());
    }

    void TearDown() override
    {
        LinkTest::TearDown();
        server.Stop();
    }

    // A new connection, as each terminal of a batch gets one: in step whatever the last
    // case left on the old one.
    void Reconnect()
    {
        DisconnectTerminal();
        ASSERT_TRUE(ConnectTerminal());
    }

    // The control bytes of the batched reads' requests (those that brought the link back
    // in step after a failed one are none of them).
    QByteArray RequestControlBytes(quint8 command = CmdReadRecords) const
    {
        QByteArray out;
        for (const TSimRequest& r : sim.Requests())
            if (r.command == command) out.append(char(SimByte(r.data, 0)));
        return out;
    }
};
