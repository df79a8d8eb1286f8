/*
 * Sends SCSI commands through the SG_IO ioctl. LinuxScsiBus lists candidate nodes from sysfs and
 * opens one only after it answers the sg version query; the descriptor then belongs to a
 * LinuxScsiDevice until close or destruction. execute checks the command, fills an sg_io_hdr,
 * restarts on EINTR and turns the kernel's answer into a ScsiResult. scsiBus() returns the
 * installed bus or a function-local system one, and ExecuteScsiPumping hands one execute to
 * RunBesideWindow.
 */
#include "platform/ScsiDevice.h"
#include "platform/SystemReason.h"

#include "platform/DeviceName.h"
#include "platform/EventPump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The device with the system's reason for errnum, in the one form.
QString DeviceReason(const QString& path, int errnum) { return WithSystemReason(path, SystemReason(errnum)); }

class LinuxScsiDevice : public IScsiDevice {
public:
    LinuxScsiDevice(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~LinuxScsiDevice() override { close(); }

    QString path() const override { return m_path; }

    ScsiResult execute(const ScsiCommand& command) override
    {
        ScsiResult result;
        if (m_fd < 0) {
            result.error = DeviceReason(m_path, EBADF);
            return result;
        }
        // Refused before the kernel sees it: a command block outside 6 to 16 bytes, a negative
        // length, or a transfer of more than 0 bytes without a buffer; a zero-length transfer may
        // have a null buffer.
        if (command.cdb.size() < 6 || command.cdb.size() > 16 || command.length < 0
            || (command.direction != ScsiDirection::None && command.length > 0 && !command.data)) {
            result.error = DeviceReason(m_path, EINVAL);
            return result;
        }
        // A copy, because cmdp takes a writable pointer and the command is const; it lives until
        // the ioctl returns.
        QByteArray cdb = command.cdb;
        unsigned char sense[32] = {};
        sg_io_hdr_t io {};
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(cdb.size());
        io.cmdp = reinterpret_cast<unsigned char*>(cdb.data());
        // The kernel writes at most 32 sense bytes and reports how many in sb_len_wr, which sizes
        // result.sense.
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        // Milliseconds; a zero or negative time-out becomes 1 ms.
        io.timeout = static_cast<unsigned>(std::max(command.timeoutMs, 1));
        switch (command.direction) {
        case ScsiDirection::None: io.dxfer_direction = SG_DXFER_NONE; break;
        case ScsiDirection::FromDevice: io.dxfer_direction = SG_DXFER_FROM_DEV; break;
        case ScsiDirection::ToDevice: io.dxfer_direction = SG_DXFER_TO_DEV; break;
        }
        if (command.direction != ScsiDirection::None) {
            io.dxfer_len = static_cast<unsigned>(command.length);
            io.dxferp = command.data;
        }
        int rc;
        do
            rc = ioctl(m_fd, SG_IO, &io);
        while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            result.error = DeviceReason(m_path, errno);
            return result;
        }
        result.scsiStatus = io.status;
        result.hostStatus = io.host_status;
        result.driverStatus = io.driver_status;
        // Residue subtracted and clamped at 0: 512 bytes asked with 312 left over gives 200; with
        // no data phase dxfer_len stays 0, so this gives 0.
        result.transferred = std::max(0, int(io.dxfer_len) - io.resid);
        result.sense = QByteArray(reinterpret_cast<const char*>(sense), io.sb_len_wr);
        // A failed command still carries its statuses and sense; only the error text is added
        // here.
        result.ok = (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
        if (!result.ok)
            result.error = DeviceReason(m_path, EIO);   // the statuses above tell the device's own fault
        return result;
    }

    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Reset so that a second close, the destructor's included, does nothing, and later
        // executes fail with EBADF.
        m_fd = -1;
    }

private:
    QString m_path;
    int m_fd;
};

// An sg node and the sr node of the same drive resolve to the same device folder; a missing link
// gives an empty path.
QString deviceOf(const QString& classEntry)
{
    return QFileInfo(classEntry + "/device").canonicalFilePath();
}

IScsiBus* injectedBus = nullptr;

}  // namespace

LinuxScsiBus::LinuxScsiBus(QString sysRoot, QString devDir)
    : m_sysRoot(std::move(sysRoot)), m_devDir(std::move(devDir))
{
}

QStringList LinuxScsiBus::cdromDevices() const
{
    const auto sortedEntries = [](const QDir& dir, const QString& pattern) {
        QStringList names = dir.entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
        std::sort(names.begin(), names.end(), DeviceNameLess);
        return names;
    };
    QStringList result;
    QSet<QString> reached;
    const QDir sg(m_sysRoot + "/class/scsi_generic");
    for (const QString& name : sortedEntries(sg, "sg*")) {
        QFile type(sg.filePath(name + "/device/type"));
        // A type file that is missing or not a number reads as 0, not 5, so the node is skipped.
        if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed().toInt() != ScsiTypeCdrom)
            continue;
        result << m_devDir + "/" + name;
        reached.insert(deviceOf(sg.filePath(name)));
    }
    const QDir block(m_sysRoot + "/class/block");
    for (const QString& name : sortedEntries(block, "sr*")) {
        const QString device = deviceOf(block.filePath(name));
        // An sr node whose device cannot be resolved is always listed.
        if (!device.isEmpty() && reached.contains(device))
            continue;
        result << m_devDir + "/" + name;
    }
    return result;
}

std::unique_ptr<IScsiDevice> LinuxScsiBus::open(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) -> std::unique_ptr<IScsiDevice> {
        if (error)
            *error = why;
        return nullptr;
    };
    // O_NONBLOCK: an optical drive without a disc still opens.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(DeviceReason(path, errno));
    int version = 0;
    // A node that does not answer the version query, or answers below 30000, is closed and refused
    // with ENOTTY.
    if (ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        ::close(fd);
        return fail(DeviceReason(path, ENOTTY));
    }
    return std::make_unique<LinuxScsiDevice>(path, fd);
}

IScsiBus& scsiBus()
{
    static LinuxScsiBus system;
    return injectedBus ? *injectedBus : system;
}

void setScsiBus(IScsiBus* bus) { injectedBus = bus; }

ScsiResult ExecuteScsiPumping(IScsiDevice& device, const ScsiCommand& command)
{
    ScsiResult result;
    // The lambda fills result by reference; it is returned once RunBesideWindow returns.
    RunBesideWindow([&] { result = device.execute(command); });
    return result;
}
