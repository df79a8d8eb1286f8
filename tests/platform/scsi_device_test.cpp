/*
 * Tests the SCSI layer. LinuxScsiBus finds CD-ROM devices in a fake /sys tree and refuses to open
 * anything that is not a pass-through node. setScsiBus swaps the process-wide bus.
 * ExecuteScsiPumping runs a blocking command on a worker thread while the calling thread keeps
 * handling Qt events. FakeScsiBus stands in for the hardware: addDrive registers a path with a
 * handler, and each drive records the commands issued to it and its opens and closes.
 */
#include "fakes/FakeScsiDevice.h"
#include "platform/ScsiDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A /sys look-alike: class entries whose "device" links to a shared devices/ folder.
class FakeSysfs {
public:
    FakeSysfs() { root.mkpath("devices"); }
    // Builds class/<cls>/<name>. With a non-empty device, it also creates devices/<device>, links
    // the entry's device to it, and writes type into that folder's type file when one is given.
    // Entries may share a device folder, which models one drive seen under both scsi_generic and
    // block.
    void add(const QString& cls, const QString& name, const QString& device, const char* type = nullptr)
    {
        ASSERT_TRUE(root.mkpath("class/" + cls + "/" + name));
        if (device.isEmpty())
            return;
        ASSERT_TRUE(root.mkpath("devices/" + device));
        ASSERT_TRUE(QFile::link(root.filePath("devices/" + device),
                                root.filePath("class/" + cls + "/" + name + "/device")));
        if (type) {
            QFile f(root.filePath("devices/" + device + "/type"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(type);
        }
    }
    QTemporaryDir tmp;
    QDir root {tmp.path()};
};

}  // namespace

TEST(ScsiBus, FindsEachCdromDeviceOnceInNameOrder)
{
    FakeSysfs sys;
    sys.add("scsi_generic", "sg0", "0:0:0:0", "0\n");    // a disk
    sys.add("scsi_generic", "sg10", "3:0:0:0", "5\n");
    sys.add("scsi_generic", "sg2", "1:0:0:0", "5\n");
    sys.add("scsi_generic", "sg3", "2:0:0:0", "12\n");   // not a CD-ROM type
    sys.add("block", "sr0", "1:0:0:0");                  // same drive as sg2
    sys.add("block", "sr1", "4:0:0:0");                  // no sg node for it
    sys.add("block", "sda", "0:0:0:0");

    const LinuxScsiBus bus(sys.tmp.path(), "/dev");
    // Type 5 marks a CD-ROM here: sg2 and sg10 qualify, while sg0 (0) and sg3 (12) do not. sr0 is
    // dropped because sg2 already covers 1:0:0:0, and sr1 is kept because no sg entry covers
    // 4:0:0:0. sg2 before sg10 shows that names compare by number.
    EXPECT_EQ(bus.cdromDevices(), QStringList({"/dev/sg2", "/dev/sg10", "/dev/sr1"}));
    // A root without class folders gives an empty list, not a failure.
    EXPECT_TRUE(LinuxScsiBus("/nonexistent").cdromDevices().isEmpty());
}

TEST(ScsiBus, OpensOnlyPassThroughDevices)
{
    LinuxScsiBus bus;
    QString error;
    EXPECT_EQ(bus.open("/nonexistent/sg0", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    // /dev/null exists and can be opened, yet it is refused with an error text because it is not a
    // pass-through node.
    EXPECT_EQ(bus.open("/dev/null", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(ScsiBus, InjectedBusIsTheOneInUse)
{
    FakeScsiBus fake;
    setScsiBus(&fake);
    EXPECT_EQ(&scsiBus(), &fake);
    // Passing nullptr drops the fake, so scsiBus() no longer returns an object on this test's
    // stack.
    setScsiBus(nullptr);
    EXPECT_NE(&scsiBus(), &fake);
}

// The blocking device call runs off the GUI thread; the window keeps processing
// events (repaints, timers) until it is done.
TEST(ScsiPumping, RunsTheCommandOnAWorkerWhileEventsAreProcessed)
{
    FakeScsiBus bus;
    QThread* commandThread = nullptr;
    auto drive = bus.addDrive("/dev/sg1", [&](const ScsiCommand& c) {
        commandThread = QThread::currentThread();
        // The 60 ms sleep gives the 5 ms timer room for several ticks; the test needs at least
        // two, which only happens if events run during the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return FakeScsiReturn(c, QByteArray("\xAA\x55", 2));
    });
    auto device = bus.open("/dev/sg1");
    ASSERT_NE(device, nullptr);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    unsigned char answer[2] = {};
    ScsiCommand probe;
    probe.cdb = QByteArray("\x87\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    probe.direction = ScsiDirection::FromDevice;
    probe.data = answer;
    probe.length = 2;
    const ScsiResult r = ExecuteScsiPumping(*device, probe);

    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.transferred, 2);
    EXPECT_EQ(answer[0], 0xAA);
    EXPECT_EQ(answer[1], 0x55);
    EXPECT_NE(commandThread, QThread::currentThread());
    EXPECT_GE(ticks, 2) << "the GUI thread must keep processing events";
    ASSERT_EQ(drive->issued().size(), 1u);
    EXPECT_EQ(drive->issued()[0].cdb, probe.cdb);
}

// Once the program's end is asked for, the pumping loop returns at once: the call still
// waits for its worker, so its answer is the drive's and nothing the worker uses is let go.
TEST(ScsiPumping, AfterTheEndWasAskedForTheCallStillWaitsForTheDrive)
{
    FakeScsiBus bus;
    auto drive = bus.addDrive("/dev/sg1", [&](const ScsiCommand& c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return FakeScsiReturn(c, QByteArray("\xAA\x55", 2));
    });
    auto device = bus.open("/dev/sg1");
    ASSERT_NE(device, nullptr);
    unsigned char answer[2] = {};
    ScsiCommand probe;
    probe.cdb = QByteArray("\x87\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    probe.direction = ScsiDirection::FromDevice;
    probe.data = answer;
    probe.length = 2;
    // exit(0) is asked for before any event loop runs, so the pumping loop sees the request at
    // once. The result must still be the drive's two bytes, which shows the call joined its worker
    // rather than returning early.
    QCoreApplication::exit(0);
    const ScsiResult r = ExecuteScsiPumping(*device, probe);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.transferred, 2);
    EXPECT_EQ(answer[0], 0xAA);
    EXPECT_EQ(answer[1], 0x55);
    // The next loops run again: the application's own loop clears the request when it ends.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST(FakeScsi, RecordsCommandsAndOpensAndCloses)
{
    FakeScsiBus bus;
    auto optical = bus.addDrive("/dev/sg0");  // knows no vendor command
    auto refusing = bus.addDrive("/dev/sg1");
    refusing->refuseOpen = true;
    EXPECT_EQ(bus.cdromDevices(), QStringList({"/dev/sg0", "/dev/sg1"}));
    EXPECT_EQ(bus.open("/dev/sg1"), nullptr);
    EXPECT_EQ(bus.open("/dev/sg9"), nullptr);

    auto device = bus.open("/dev/sg0");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(optical->isOpen());
    unsigned char frame[3] = {0xA5, 0x01, 0x02};
    ScsiCommand write {QByteArray(10, '\0'), ScsiDirection::ToDevice, frame, 3, 2000};
    // The drive has no handler, so the write fails; it is still recorded, with its outgoing bytes
    // and direction.
    EXPECT_FALSE(ExecuteScsiPumping(*device, write).ok);
    device.reset();
    EXPECT_FALSE(optical->isOpen());
    EXPECT_EQ(optical->closes(), 1);
    ASSERT_EQ(optical->issued().size(), 1u);
    EXPECT_EQ(optical->issued()[0].dataOut, QByteArray("\xA5\x01\x02", 3));
    EXPECT_EQ(optical->issued()[0].direction, ScsiDirection::ToDevice);
}
