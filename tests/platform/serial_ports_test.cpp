/*
 * Tests serial port discovery and naming. SystemSerialPortList reads a tty class folder and keeps
 * the entries with hardware behind them. SerialDeviceForAddress and SerialPortNumber translate
 * between a 1-based number (or COMn) and a device path of a list, and setSerialPortList swaps the
 * list that these helpers use by default.
 */
#include "platform/DeviceName.h"
#include "platform/SerialPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A /sys/class/tty look-alike: each entry a folder, with a device link when
// hardware stands behind it and, for ttyS*, the port type.
void addTty(const QDir& root, const QString& name, bool device, const char* type = nullptr)
{
    ASSERT_TRUE(root.mkpath(name));
    if (device) {
        ASSERT_TRUE(root.mkpath(name + "/device"));
    }
    if (type) {
        QFile f(root.filePath(name + "/type"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(type);
    }
}

}  // namespace

TEST(SerialPortList, ListsRealSerialDevicesInNameOrder)
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    addTty(root, "ttyUSB10", true);
    addTty(root, "ttyUSB2", true);
    addTty(root, "ttyACM0", true);
    addTty(root, "ttyS0", true, "4\n");
    addTty(root, "ttyS1", true, "0\n");   // placeholder without hardware
    addTty(root, "ttyS2", false);         // no device
    addTty(root, "tty3", false);          // virtual console
    addTty(root, "ptmx", false);
    addTty(root, "ttyUSBx", true);        // not a numbered device

    // Kept are ttyACM0, ttyUSB2, ttyUSB10, and ttyS0, whose type is non-zero. Dropped are ttyS1
    // (type 0), ttyS2, tty3 and ptmx (no device link), and ttyUSBx (no number). ttyUSB2 sorts
    // before ttyUSB10.
    const SystemSerialPortList list(tmp.path(), "/dev");
    EXPECT_EQ(list.devices(),
              QStringList({"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST(SerialPortList, MissingSysfsGivesNoPorts)
{
    EXPECT_TRUE(SystemSerialPortList("/nonexistent/class/tty").devices().isEmpty());
}

TEST(SerialPortList, AddressNamesAPortOfTheList)
{
    const FixedSerialPortList list({"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"});
    struct Case {
        const char* address;
        const char* device;
    } cases[] = {
        {"1", "/dev/ttyACM0"},
        {"3", "/dev/ttyUSB0"},
        {" 2 ", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS0"},
        {"com3", "/dev/ttyUSB0"},
        {"/dev/pts/7", "/dev/pts/7"},   // a device path is used as it is
        {"0", ""},
        {"4", ""},
        {"-1", ""},
        {"", ""},
        {"COM", ""},
        {"ttyUSB0", ""},
        {"192.168.1.9", ""},
    };
    // A number counts from 1 in list order, COM matches in any case, and spaces around the number
    // are ignored; zero, out-of-range numbers, bare names and anything else give an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(SerialDeviceForAddress(c.address, list), QString(c.device)) << c.address;

    EXPECT_EQ(SerialPortNumber("/dev/ttyS0", list), 2);
    // A device path that is not in the list gets number 0.
    EXPECT_EQ(SerialPortNumber("/dev/pts/7", list), 0);
}

TEST(SerialPortList, InjectedListServesTheDefaultArguments)
{
    FixedSerialPortList list({"/dev/pts/3", "/dev/pts/4"});
    setSerialPortList(&list);
    // Calls without a list argument use the injected list.
    EXPECT_EQ(SerialDeviceForAddress("2"), "/dev/pts/4");
    EXPECT_EQ(SerialPortNumber("/dev/pts/3"), 1);
    setSerialPortList(nullptr);
    EXPECT_NE(&serialPortList(), &list);
}

TEST(SerialPortList, NumbersInNamesCountNumerically)
{
    EXPECT_TRUE(DeviceNameLess("/dev/ttyS2", "/dev/ttyS10"));
    EXPECT_FALSE(DeviceNameLess("/dev/ttyS10", "/dev/ttyS2"));
    EXPECT_TRUE(DeviceNameLess("/dev/ttyACM9", "/dev/ttyS0"));
    EXPECT_TRUE(DeviceNameLess("/dev/ttyS9", "/dev/ttyUSB0"));
}
