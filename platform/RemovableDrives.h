#pragma once
// The USB sticks plugged into this PC: where their file systems are mounted.
// The USB tool starts its file pickers there, so that a terminal's files are one
// click away.
#include <QString>
#include <QStringList>

class IRemovableDrives {
public:
    virtual ~IRemovableDrives() = default;
    // Mount folders of removable volumes, in mount order, each listed once.
    virtual QStringList mountPoints() const = 0;
};

// Volumes of /proc/self/mounts whose block device (or, for a partition, its
// disk) says removable in /sys/block, or sits on a USB bus.
class LinuxRemovableDrives : public IRemovableDrives {
public:
    explicit LinuxRemovableDrives(QString mountsFile = "/proc/self/mounts", QString sysRoot = "/sys");
    QStringList mountPoints() const override;

private:
    bool isRemovable(const QString& deviceName) const;
    QString m_mountsFile;
    QString m_sysRoot;
};

// The list in use; tests install their own, nullptr restores the system's.
IRemovableDrives& removableDrives();
void setRemovableDrives(IRemovableDrives* drives);
