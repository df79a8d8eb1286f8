#pragma once
// A started main window with a simulated terminal on loopback TCP (link mode 1) and
// the test clock (time-outs run out when the terminal falls silent), for the batches,
// the record downloads, the schedule and monitoring.
#include "ui/TermListFixture.h"

#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "fakes/TestClock.h"
#include "platform/SystemReason.h"
#include "terminal/Frame.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

inline QString U8(const char* s) { return QString::fromUtf8(s); }

struct DownloadFixture : TermListFixture {
    TestClock tick;
    SimTerminal sim{12345};
    SimTcpServer server{sim};
    int savedPort = SysParam.NETPort;
    bool savedAutoDel = SysParam.AutoDelRec;

    DownloadFixture()
    {
        EXPECT_TRUE(server.Listen());
        SysParam.NETPort = server.Port();
        SysParam.AutoDelRec = false;
        w->Monitoring().MonitorReadTimeoutMs = 150;
        DelayTime = 0;
    }
    ~DownloadFixture() override
    {
        DisconnectTerminal();
        server.Stop();
        SysParam.NETPort = savedPort;
        SysParam.AutoDelRec = savedAutoDel;
    }
    // A terminal on the simulated one (127.0.0.1) or on an address nobody serves.
    void AddSim(const QString& number, const QString& name, bool reachable = true)
    {
        AddTerminal(number, name, 12345, 1, reachable ? "127.0.0.1" : "127.0.0.2");
    }
    // The line of a terminal that AddSim made unreachable: its connect is refused.
    static QString CannotReachLine(const QString& caption)
    {
        return caption + U8("连接不到机器：") +
               WithSystemReason("127.0.0.2:" + QString::number(SysParam.NETPort), QString::fromUtf8("拒绝连接"));
    }
    int StoredRecords() { return Scalar("Select count(*) from Checkinout").toInt(); }
    std::pair<QString, int> Mark(int row) { return {Rows().Row(row).Online ? "1" : "0", Rows().Image(row)}; }
    // The control bytes of the record reads the terminal received (01 all, 02 new, 00 next).
    QList<int> RecordReads()
    {
        QList<int> out;
        for (const TSimRequest& r : sim.Requests())
            if (r.command == CmdReadRecords && SimByte(r.data, 0) != BatchNext) out << SimByte(r.data, 0);
        return out;
    }
    int RecordReadRequests()
    {
        int n = 0;
        for (const TSimRequest& r : sim.Requests()) n += r.command == CmdReadRecords;
        return n;
    }
    // Runs the read, clicking the stop button once the second batch of records was asked
    // for; that batch's reply comes only after the stop.
    void StopAtTheSecondBatch(const std::function<void()>& read)
    {
        sim.Script(TSimFault(), CmdReadRecords);
        const auto replyGate = std::make_shared<std::atomic<bool>>(false);
        sim.Script(TSimFault::HeldUntil(replyGate), CmdReadRecords);
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (RecordReadRequests() < 2) return;
            stopper.stop();
            w->SP_StopClick();
            *replyGate = true;
        });
        stopper.start(0);
        read();
    }
    void ExpectIdle()
    {
        EXPECT_FALSE(Busy);
        EXPECT_FALSE(PortBusy);
        EXPECT_FALSE(Find<QToolButton>(*w, "SP_Stop")->isEnabled());
        EXPECT_TRUE(Find<QTabWidget>(*w, "dxRibbon1")->isEnabled());
        EXPECT_TRUE(Find<QListView>(*w, "cxListView1")->isEnabled());
        EXPECT_TRUE(Find<QTreeWidget>(*w, "cxTreeView2")->isEnabled());
    }
};
