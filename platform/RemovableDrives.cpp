/*
 * Finds the mount folders of removable volumes by reading the mounts file, keeping lines whose
 * device lies under /dev/, unescaping their first two fields and asking sysfs whether the device's
 * disk is marked removable or sits on a USB path. Each folder is listed once, at its first line.
 * removableDrives() hands out the installed list when there is one, else a function-local system
 * list.
 */
#include "platform/RemovableDrives.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

IRemovableDrives* installed = nullptr;

// A missing or unreadable attribute reads empty, so it counts as not removable.
QString readLine(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed() : QString();
}

// Mount entries escape blanks and other characters as \ooo (octal).
QString unescapeMountField(const QString& field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash: \040 becomes a blank, so
        // /media/my\040stick reads /media/my stick; a backslash without three octal digits is
        // copied as it stands.
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

LinuxRemovableDrives::LinuxRemovableDrives(QString mountsFile, QString sysRoot)
    : m_mountsFile(std::move(mountsFile)), m_sysRoot(std::move(sysRoot))
{
}

bool LinuxRemovableDrives::isRemovable(const QString& deviceName) const
{
    // A partition's own folder has a "partition" file; its disk is the parent folder.
    const QString classDir = m_sysRoot + "/class/block/" + deviceName;
    QString disk = deviceName;
    if (QFileInfo::exists(classDir + "/partition"))
        disk = QFileInfo(QFileInfo(classDir).canonicalFilePath()).dir().dirName();
    if (readLine(m_sysRoot + "/block/" + disk + "/removable") == QLatin1String("1")) return true;
    // Card readers and some sticks say "not removable" but hang off a USB bus.
    const QString device = QFileInfo(m_sysRoot + "/block/" + disk).canonicalFilePath();
    return device.contains(QLatin1String("/usb"));
}

QStringList LinuxRemovableDrives::mountPoints() const
{
    QStringList points;
    QFile f(m_mountsFile);
    if (!f.open(QIODevice::ReadOnly)) return points;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // simplified() collapses runs of blanks, so the fields split on single blanks: device
        // first, mount folder second.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[0].startsWith("/dev/")) continue;
        const QString device = QFileInfo(unescapeMountField(QString::fromUtf8(fields[0]))).fileName();
        const QString point = unescapeMountField(QString::fromUtf8(fields[1]));
        if (!points.contains(point) && isRemovable(device)) points << point;
    }
    return points;
}

IRemovableDrives& removableDrives()
{
    static LinuxRemovableDrives system;
    return installed ? *installed : system;
}

void setRemovableDrives(IRemovableDrives* drives) { installed = drives; }
