#pragma once
// A simulated terminal on loopback TCP, the program connected to it in link mode 1,
// a fake window, a fresh program folder with Log/, and time-outs of a few ms.
#include "fakes/FakeWindow.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/CommLog.h"
#include "terminal/LinkLayer.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SimLinkTest : public ::testing::Test {
protected:
    static constexpr qint64 TerminalId = 12345;
    QTemporaryDir dir;
    SimTerminal sim{TerminalId};
    SimTcpServer server{sim};
    FakeWindow form;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPath = dir.path() + "/";
        QDir(dir.path()).mkdir("Log");
        ASSERT_TRUE(server.Listen());
        SysParam.NETPort = server.Port();
        LinkTimeouts = TLinkTimeouts();
        LinkTimeouts.NetReadMs = 150;
        DelayTime = 0;
        DisconnectTerminal();
        CurMachine = TMachineInfo();
        CurMachine.LinkMode = lmNetwork;
        CurMachine.Address = "127.0.0.1";
        CurMachine.DeviceId = TerminalId;
        ASSERT_TRUE(ConnectTerminal());
    }

    void TearDown() override
    {
        DisconnectTerminal();
        server.Stop();
        LinkTimeouts = TLinkTimeouts();
        QString ignored;
        TakeCommLogFailure(&ignored);
    }

    // Lines of today's trace file (by the current clock).
    QStringList TraceLines() const
    {
        QFile f(CommLogPath(currentClock().now().date()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    QByteArray RequestControlBytes() const
    {
        QByteArray out;
        for (const TSimRequest& r : sim.Requests()) out.append(char(SimByte(r.data, 0)));
        return out;
    }
};
