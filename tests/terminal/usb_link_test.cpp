#include "LinkDownload.h"
#include "LinkFixture.h"
#include "fakes/FakeScsiDevice.h"
#include "fakes/SimScsiTerminal.h"
#include "terminal/UsbDiskLink.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

class UsbDiskLinkTest : public LinkTest {
protected:
    SimTerminal sim{TerminalId};
    SimScsiTerminal device{sim};
    FakeScsiBus bus;
    std::shared_ptr<FakeScsiDrive> optical;   // a real optical drive: knows no vendor command
    std::shared_ptr<FakeScsiDrive> terminal;

    void SetUp() override
    {
        LinkTest::SetUp();
        optical = bus.addDrive("/dev/sg0");
        terminal = bus.addDrive("/dev/sg1", device.Handler());
        setScsiBus(&bus);
        CurMachine.LinkMode = lmUsbDriverless;
    }

    void TearDown() override
    {
        LinkTest::TearDown();
        setScsiBus(nullptr);
    }
};

TEST_F(UsbDiskLinkTest, TheProbeSkipsAnOpticalDriveAndRecordsDownload)
{
    sim.GenerateRecords(60);
    ASSERT_TRUE(ConnectTerminal());
    EXPECT_TRUE(CurMachine.Connected);
    EXPECT_EQ(optical->opens(), 1);
    EXPECT_FALSE(optical->isOpen());   // probed and closed again
    EXPECT_TRUE(terminal->isOpen());
    ASSERT_FALSE(terminal->issued().empty());
    const FakeScsiDrive::Issued probe = terminal->issued().front();
    EXPECT_EQ(probe.cdb.toHex(' '), "87 00 00 00 00 02 00 02 00 00");
    EXPECT_EQ(probe.direction, ScsiDirection::FromDevice);
    EXPECT_EQ(probe.length, 2);

    QList<quint64> ids;
    ASSERT_TRUE(DownloadAllRecords(form, TerminalId, ids)) << form.memo.join('\n').toStdString();
    EXPECT_EQ(ids, SimUserIds(sim));

    // Each exchange is one vendor write of the request and one vendor read of 600 bytes.
    const auto issued = terminal->issued();
    ASSERT_GE(issued.size(), 3u);
    EXPECT_EQ(issued[1].cdb.toHex(' '), "86 00 00 00 00 0a 00 02 00 00");   // 0x3C, 10 bytes
    EXPECT_EQ(issued[1].direction, ScsiDirection::ToDevice);
    EXPECT_EQ(issued[1].dataOut.toHex(), TCommandFrame([] { TCommandFrame f; f.Build(TerminalId, CmdGetRecordCounts); return f; }()).ToByteArray().toHex());
    EXPECT_EQ(issued[2].cdb.toHex(' '), "85 00 00 00 02 58 00 02 00 00");
    EXPECT_EQ(issued[2].length, MaxFrameSize);

    DisconnectTerminal();
    EXPECT_FALSE(terminal->isOpen());
    EXPECT_FALSE(PortBusy);
}

TEST_F(UsbDiskLinkTest, NoAnsweringDriveFailsTheConnect)
{
    device.probeAnswer = QByteArray::fromHex("AA00");
    EXPECT_FALSE(ConnectTerminal());
    EXPECT_FALSE(PortBusy);
    EXPECT_FALSE(terminal->isOpen());
    FakeScsiBus empty;
    setScsiBus(&empty);
    EXPECT_FALSE(ConnectTerminal());
}

TEST_F(UsbDiskLinkTest, OnlyTheAnnouncedFrameIsTakenFromTheRead)
{
    ASSERT_TRUE(ConnectTerminal());
    sim.SetModel("H7");
    TReplyFrame reply;
    ASSERT_TRUE(Exchange(CmdGetModel, reply));
    EXPECT_EQ(reply.DataBytes(), "H7");
    // The read returns 600 bytes; the reply line holds the 13 of the frame.
    const QStringList lines = TraceLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], " " + SimReplyFrame(TerminalId, 0xC8, 0, "H7").toHex(' ').toUpper());
}

TEST_F(UsbDiskLinkTest, FailuresOfTheDeviceOrTheReplyFailTheExchange)
{
    ASSERT_TRUE(ConnectTerminal());
    const struct { const char* name; TSimFault fault; bool failWrite; bool failRead; } cases[] = {
        {"write refused", {}, true, false},
        {"read refused", {}, false, true},
        {"busy fails at once", TSimFault::Busy(1), false, false},
        {"bad crc", TSimFault::BadCrc(), false, false},
        {"header over 589", TSimFault::AnnounceLength(600), false, false},
        {"no reply", TSimFault::Silent(), false, false},
    };
    for (const auto& c : cases) {
        if (!c.failWrite) sim.Script(c.fault);   // a refused write never reaches the terminal
        device.failWrites = c.failWrite;
        device.failReads = c.failRead;
        const size_t before = terminal->issued().size();
        TReplyFrame reply;
        EXPECT_FALSE(Exchange(CmdGetModel, reply)) << c.name;
        // A refused write is not followed by a read of some earlier reply.
        if (c.failWrite) {
            EXPECT_EQ(terminal->issued().size(), before + 1) << c.name;
        }
    }
    device.failWrites = device.failReads = false;
    sim.ClearScript();
    TReplyFrame reply;
    EXPECT_TRUE(Exchange(CmdGetModel, reply));
    // Failed exchanges leave only their request lines.
    EXPECT_EQ(TraceLines().size(), 6 + 2);
}

}

namespace {

TEST_F(UsbDiskLinkTest, ADisconnectDuringACommandLeavesTheDeviceToTheCommand)
{
    ASSERT_TRUE(ConnectTerminal());
    // The read blocks on the worker thread; the window's loop runs a handler that
    // disconnects meanwhile. The command ends on a device still open.
    const FakeScsiDrive::Handler answer = device.Handler();
    std::atomic<bool> disconnected{false};
    terminal->handler = [&](const ScsiCommand& command) {
        if (quint8(command.cdb[0]) == XDiskReadOp) {
            QMetaObject::invokeMethod(qApp, [] { DisconnectTerminal(); }, Qt::QueuedConnection);
            while (!disconnected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(terminal->isOpen());
        }
        return answer(command);
    };
    TReplyFrame reply;
    std::thread watcher([&] {
        while (PortBusy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        disconnected = true;
    });
    const bool ok = Exchange(CmdGetModel, reply);
    watcher.join();
    EXPECT_TRUE(ok);   // the reply had come; the link is closed for the next one
    EXPECT_FALSE(terminal->isOpen());
    EXPECT_FALSE(Exchange(CmdGetModel, reply));
}

}
