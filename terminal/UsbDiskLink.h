#pragma once
// Link mode 3: a terminal on USB without a driver of its own shows up as a CD-ROM-type
// device. It is recognised by a vendor probe command; each request frame then goes out
// inside a vendor write command and each reply comes back inside a vendor read command.
// The drive routines (XDisk) work on any IScsiDevice; the bus is scsiBus().
#include "terminal/LinkLayer.h"
#include "platform/ScsiDevice.h"
#include <QStringList>
#include <memory>

// Vendor command blocks (10 bytes; bytes 1, 6 and 9 carry nothing and are 0).
constexpr quint8 XDiskProbeOp = 0x87;
constexpr quint8 XDiskWriteOp = 0x86;
constexpr quint8 XDiskReadOp = 0x85;
constexpr int XDiskProbeLength = 2;          // the answer AA 55
QByteArray XDiskCdb(quint8 operation, quint32 length);

// Adds every CD-ROM-type device of the bus to drives; true when it added any.
bool FindTerminalDrives(QStringList& drives);
// An open drive. Shared: a command in progress keeps its device open even when a
// handler run meanwhile disconnects; the device closes when the last user lets go.
using TDriveHandle = std::shared_ptr<IScsiDevice>;

// Opens the drive and probes it; on success the device stays open in handle. A drive
// that cannot be opened leaves its device and the system's reason in *openFailure.
bool OpenTerminalDrive(const QString& drive, TDriveHandle& handle, QString* openFailure = nullptr);
// True when the device answers the probe with AA 55.
bool ProbeTerminalDrive(IScsiDevice& handle);
bool CloseTerminalDrive(TDriveHandle& handle);
// Sends the request frame; false when the device refused it.
bool WriteTerminalDrive(IScsiDevice& handle, int length, const quint8* bytes);
// Fetches up to length bytes of reply; true when the device call succeeded.
bool ReadTerminalDrive(IScsiDevice& handle, int length, quint8* buffer);

class UsbDiskLink : public TerminalLink {
public:
    explicit UsbDiskLink(const TLinkTimeouts& timeouts = {}) : TerminalLink(timeouts) {}
    // The first CD-ROM-type device, in bus order, that answers the probe.
    bool Open() override;
    void Close() override;
    bool Send(const quint8* request, int length) override;
    // One read of MaxFrameSize bytes; the frame is what its header announces. A wrong
    // CRC fails, and so does a busy reply: there is no waiting on this link.
    TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) override;
    // Each answer is read from the device when asked: none arrives on its own.
    bool Streams() const override { return false; }

private:
    TDriveHandle m_handle;   // UsbDiskHandle
};
