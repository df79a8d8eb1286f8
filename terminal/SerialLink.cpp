#include "terminal/SerialLink.h"
#include <algorithm>
#include <cstring>

namespace {

bool openConfigured(SerialPort& port, const QString& device, int baud)
{
    if (device.isEmpty() || !port.open(device)) return false;
    if (port.configure(baud)) return true;
    port.close();
    return false;
}

}

bool ProbeComPort(const QString& devicePath)
{
    SerialPort port;
    if (!openConfigured(port, devicePath, SerialBaudUsbDriver)) return false;
    TCommandFrame identify;
    identify.Build(CurMachine.DeviceId, CmdIdentify);
    port.discardInput();
    if (port.write(identify.Bytes.data(), identify.Length) != identify.Length) return false;
    quint8 answer[SerialProbeReplyLength] = {};
    int gathered = 0;
    quint8 chunk[SerialProbeReadMax];
    for (;;) {
        const int n = port.readChunk(chunk, SerialProbeReadMax, LinkTimeouts.ProbeMs);
        if (n <= 0) return false;   // silence or the port went away
        if (gathered + n > SerialProbeReplyLength) return false;
        std::memcpy(answer + gathered, chunk, size_t(n));
        gathered += n;
        if (gathered == SerialProbeReplyLength) return answer[5] == ReplyCodeOf(CmdIdentify);
    }
}

bool ProbeComPort(int portNumber)
{
    return ProbeComPort(SerialDeviceForAddress(QString::number(portNumber)));
}

int FindUsbComPort()
{
    const QStringList devices = serialPortList().devices();
    for (int i = 0; i < devices.size(); ++i)
        if (ProbeComPort(devices[i])) return i + 1;
    return 0;
}

bool SerialLink::Open()
{
    if (m_linkMode == lmUsbDriver) {
        const int number = FindUsbComPort();
        if (number == 0) return false;
        CurMachine.Address = QString::number(number);
        return openConfigured(m_port, SerialDeviceForAddress(CurMachine.Address), SerialBaudUsbDriver);
    }
    // An address that names no port fails the connect instead of raising.
    return openConfigured(m_port, SerialDeviceForAddress(CurMachine.Address.trimmed()), SerialBaudRs485);
}

void SerialLink::Close() { m_port.close(); }

void SerialLink::DiscardPending() { m_port.discardInput(); }

bool SerialLink::Send(const quint8* request, int length)
{
    return m_port.isOpen() && m_port.write(request, length) == length;
}

TReceiveResult SerialLink::Receive(quint8* reply, int* length)
{
    TSerialGatherer gatherer(reply);
    quint8 chunk[SerialChunkMax];
    for (;;) {
        // Each call waits since the last arrival, so every chunk (one later dropped
        // too) restarts the time-out.
        const int n = m_port.readChunk(chunk, SerialChunkMax, ComReadTimeoutMs());
        if (n <= 0) return TReceiveResult::Failed;
        switch (gatherer.Feed(chunk, n)) {
        case TSerialGatherer::NeedMore:
            break;
        case TSerialGatherer::Failed:
            return TReceiveResult::Failed;
        case TSerialGatherer::Complete:
            *length = gatherer.FrameLength();
            return TReceiveResult::Accepted;
        }
    }
}

TSerialGatherer::State TSerialGatherer::Feed(const quint8* chunk, int count)
{
    if (count <= 0) return NeedMore;
    if (m_count == 0 && chunk[0] != FrameStart) return NeedMore;
    // More than the buffer holds is more than any frame: fail without storing it.
    if (m_count + count > MaxFrameSize) return Failed;
    std::memcpy(m_buffer + m_count, chunk, size_t(count));
    m_count += count;
    for (;;) {
        if (m_count < ReplyHeaderSize) return NeedMore;
        m_length = AnnouncedReplyLength(m_buffer);
        if (m_length > MaxFrameSize) return Failed;
        if (m_count < m_length) return NeedMore;
        if (!ReplyCrcMatches(m_buffer, m_length)) return Failed;
        if (m_buffer[5] != ReplyBusy) return m_count == m_length ? Complete : Failed;
        // A busy reply: the real one may follow, in this chunk or a later one. The busy
        // bytes stay in the buffer until overwritten (a failed batch looks at byte 5).
        ++m_busy;
        m_count -= m_length;
        std::memmove(m_buffer, m_buffer + m_length, size_t(m_count));
        if (m_count == 0) return NeedMore;
        if (m_buffer[0] != FrameStart) {
            m_count = 0;   // what followed is not a frame: dropped as a chunk would be
            return NeedMore;
        }
    }
}
