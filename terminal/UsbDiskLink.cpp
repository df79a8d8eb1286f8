/*
 * Carries request and reply frames to a terminal that the system lists as a CD-ROM drive, through
 * vendor SCSI commands whose CDB XDiskCdb builds. Open tries each listed drive and keeps in
 * m_handle the first whose probe answers AA 55. Send issues one data-out command with the request;
 * Receive issues one data-in command of MaxFrameSize bytes and sorts what came back into a link
 * result.
 */
#include "terminal/UsbDiskLink.h"
#include <cstring>

namespace {

ScsiResult run(IScsiDevice& handle, quint8 operation, ScsiDirection direction, quint8* data, int length)
{
    ScsiCommand command;
    command.cdb = XDiskCdb(operation, quint32(length));
    command.direction = direction;
    command.data = data;
    command.length = length;
    // The device call blocks; the window keeps repainting meanwhile.
    return ExecuteScsiPumping(handle, command);
}

}

QByteArray XDiskCdb(quint8 operation, quint32 length)
{
    // Ten-byte CDB: the operation in byte 0, the transfer length big-endian in bytes 2-5 (1024
    // gives 00 00 04 00), and byte 7 set to 0x02.
    QByteArray cdb(10, '\0');
    cdb[0] = char(operation);
    WriteBigEndian(reinterpret_cast<quint8*>(cdb.data()) + 2, length, 4);
    cdb[7] = 0x02;
    return cdb;
}

bool FindTerminalDrives(QStringList& drives)
{
    const QStringList found = scsiBus().cdromDevices();
    drives << found;
    return !found.isEmpty();
}

bool ProbeTerminalDrive(IScsiDevice& handle)
{
    // Preset to zero, so a failed command, whose result is not checked, reads as no terminal.
    quint8 answer[XDiskProbeLength] = {0, 0};
    run(handle, XDiskProbeOp, ScsiDirection::FromDevice, answer, XDiskProbeLength);
    return answer[0] == 0xAA && answer[1] == 0x55;
}

bool OpenTerminalDrive(const QString& drive, TDriveHandle& handle, QString* openFailure)
{
    TDriveHandle device = scsiBus().open(drive, openFailure);
    if (!device) return false;
    // A drive that opens but fails the probe is closed, and handle stays as it was.
    if (!ProbeTerminalDrive(*device)) {
        device->close();
        return false;
    }
    handle = std::move(device);
    return true;
}

bool CloseTerminalDrive(TDriveHandle& handle)
{
    if (!handle) return false;
    handle.reset();   // the device closes once no command uses it any more
    return true;
}

bool WriteTerminalDrive(IScsiDevice& handle, int length, const quint8* bytes)
{
    // The device only reads the buffer of a data-out command.
    return run(handle, XDiskWriteOp, ScsiDirection::ToDevice, const_cast<quint8*>(bytes), length).ok;
}

bool ReadTerminalDrive(IScsiDevice& handle, int length, quint8* buffer)
{
    return run(handle, XDiskReadOp, ScsiDirection::FromDevice, buffer, length).ok;
}

bool UsbDiskLink::Open()
{
    QStringList drives;
    if (!FindTerminalDrives(drives)) return false;
    for (const QString& drive : drives) {
        QString failure;
        if (OpenTerminalDrive(drive, m_handle, &failure)) return true;
        // The first drive that could not be opened tells why, when none answered.
        if (m_openFailure.isEmpty()) m_openFailure = failure;
    }
    return false;
}

void UsbDiskLink::Close() { CloseTerminalDrive(m_handle); }

bool UsbDiskLink::Send(const quint8* request, int length)
{
    // The copy keeps the device open for this command even if Close resets m_handle while events
    // are pumped.
    const TDriveHandle handle = m_handle;
    return handle && WriteTerminalDrive(*handle, length, request);
}

TLinkResult UsbDiskLink::Receive(quint8* reply, int* length, std::int64_t)
{
    const TDriveHandle handle = m_handle;
    if (!handle) return TLinkResult::Closed;
    // Cleared first so that bytes left by an earlier frame cannot pass as this reply; sentAtMs
    // goes unused, as each call makes a single read.
    std::memset(reply, 0, MaxFrameSize);
    if (!ReadTerminalDrive(*handle, MaxFrameSize, reply)) return TLinkResult::NoReply;
    const int frameLength = AnnouncedReplyLength(reply);
    // A header announcing more than the buffer holds: no CRC is computed past it.
    if (frameLength > MaxFrameSize) return TLinkResult::TooLong;
    // A mismatch counts as a damaged frame only when the first byte starts a frame; otherwise
    // nothing came.
    if (!ReplyCrcMatches(reply, frameLength)) return reply[0] == FrameStart ? TLinkResult::BadCrc : TLinkResult::NoReply;
    if (reply[5] == ReplyBusy) return TLinkResult::Busy;
    *length = frameLength;
    return TLinkResult::Ok;
}
