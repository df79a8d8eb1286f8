#pragma once
// SCSI pass-through to CD-ROM-type devices: a terminal plugged in by USB without
// a driver of its own shows up as one, and is spoken to with vendor commands.
// On Linux the commands go through the SG_IO ioctl of /dev/sg* (or /dev/sr*).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// A hung device must not hold an operation for long; the terminal answers at once.
constexpr int ScsiDefaultTimeoutMs = 10000;
// SCSI peripheral device type of CD/DVD drives.
constexpr int ScsiTypeCdrom = 5;

enum class ScsiDirection { None, FromDevice, ToDevice };

struct ScsiCommand {
    QByteArray cdb;                       // command block, 6 to 16 bytes
    ScsiDirection direction = ScsiDirection::None;
    unsigned char* data = nullptr;        // filled (FromDevice) or sent (ToDevice)
    int length = 0;                       // bytes of data
    int timeoutMs = ScsiDefaultTimeoutMs;
};

struct ScsiResult {
    bool ok = false;         // done, status GOOD, no transport or driver error
    int scsiStatus = 0;      // 0 GOOD, 2 CHECK CONDITION, ...
    int hostStatus = 0;
    int driverStatus = 0;
    int transferred = 0;     // data bytes actually moved (length minus residue)
    QByteArray sense;        // sense data of a CHECK CONDITION
    QString error;           // why it failed, for the log
};

// One open device. execute blocks until the device answers or the time-out
// passes; it may be called from a worker thread (one command at a time).
class IScsiDevice {
public:
    virtual ~IScsiDevice() = default;
    virtual QString path() const = 0;
    virtual ScsiResult execute(const ScsiCommand& command) = 0;
    // Idempotent; the destructor closes too. execute fails once closed.
    virtual void close() = 0;
};

// Finds and opens CD-ROM-type devices.
class IScsiBus {
public:
    virtual ~IScsiBus() = default;
    // Device paths of every CD-ROM-type device, one per device, in name order.
    virtual QStringList cdromDevices() const = 0;
    // Opens a device for pass-through; nullptr (and why, in error) when it cannot.
    virtual std::unique_ptr<IScsiDevice> open(const QString& path, QString* error = nullptr) = 0;
};

// The devices of this PC: /dev/sgN whose SCSI type is 5, then any /dev/srN not
// already reached through an sg node. The sg node is preferred because the block
// layer refuses vendor commands to /dev/sr* without raw-I/O rights.
// Using them needs read/write access to the node (group cdrom/disk or a udev rule)
// and the sg module loaded.
class LinuxScsiBus : public IScsiBus {
public:
    explicit LinuxScsiBus(QString sysRoot = "/sys", QString devDir = "/dev");
    QStringList cdromDevices() const override;
    std::unique_ptr<IScsiDevice> open(const QString& path, QString* error = nullptr) override;

private:
    QString m_sysRoot;
    QString m_devDir;
};

// The bus in use; tests install their own, nullptr restores the system bus.
IScsiBus& scsiBus();
void setScsiBus(IScsiBus* bus);

// Runs the command on a worker thread while the calling (GUI) thread keeps
// processing events, so the window repaints during a slow device. Handlers and
// timers can run nested meanwhile, as in the other links' waits.
ScsiResult ExecuteScsiPumping(IScsiDevice& device, const ScsiCommand& command);
