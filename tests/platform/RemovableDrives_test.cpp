/*
 * Builds a fake sysfs tree and mounts file in a temporary folder and checks which mount points
 * LinuxRemovableDrives reports: those of partitions whose disk is marked removable or sits under a
 * USB device path. Each is listed once, with \040 read as a space, and a missing mounts file gives
 * none.
 */
#include "platform/RemovableDrives.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A disk with one partition as sysfs shows it: /sys/block/<disk> and
// /sys/class/block/<part> pointing into the disk's folder.
void AddDisk(const QString& sys, const QString& disk, const char* removable, const QString& deviceFolder = {})
{
    QString diskDir = sys + "/block/" + disk;
    // With a device folder the disk lives under devices/, and block/<disk> becomes a link to it,
    // so the USB part of the path can be seen.
    if (!deviceFolder.isEmpty()) {
        diskDir = sys + "/devices/" + deviceFolder + "/block/" + disk;
        QDir().mkpath(sys + "/block");
        QFile::link(diskDir, sys + "/block/" + disk);
    }
    Write(diskDir + "/removable", removable);
    Write(diskDir + "/" + disk + "1/partition", "1");
    QDir().mkpath(sys + "/class/block");
    // The class/block links place each partition inside its disk's folder, the way sysfs does.
    QFile::link(diskDir + "/" + disk + "1", sys + "/class/block/" + disk + "1");
    QFile::link(diskDir, sys + "/class/block/" + disk);
}

} // namespace

TEST(RemovableDrives, RemovableAndUsbVolumesAreListedOnce)
{
    QTemporaryDir dir;
    const QString sys = dir.path() + "/sys";
    AddDisk(sys, "sda", "0");                                   // the system disk
    AddDisk(sys, "sdb", "1");                                   // a stick
    AddDisk(sys, "sdc", "0", "pci0000:00/usb1/1-2/host6");      // a card reader on USB
    Write(dir.path() + "/mounts",
          "sysfs /sys sysfs rw 0 0\n"
          "/dev/sda1 / ext4 rw 0 0\n"
          "/dev/sdb1 /media/u/STICK vfat rw 0 0\n"
          "/dev/sdc1 /media/u/My\\040Card vfat rw 0 0\n"
          "/dev/sdb1 /media/u/STICK vfat rw 0 0\n"
          "tmpfs /run tmpfs rw 0 0\n");
    LinuxRemovableDrives drives(dir.path() + "/mounts", sys);
    // Order follows the mounts file. The repeated sdb1 line is dropped, and sda1 is left out: it
    // is not removable and not on USB.
    EXPECT_EQ(drives.mountPoints(), QStringList({"/media/u/STICK", "/media/u/My Card"}));
    EXPECT_TRUE(LinuxRemovableDrives(dir.path() + "/none", sys).mountPoints().isEmpty());
}
