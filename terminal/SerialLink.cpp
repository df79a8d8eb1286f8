#include "terminal/SerialLink.h"
#include "platform/Clock.h"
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

bool ProbeComPort(const QString& devicePath, int probeMs)
{
    SerialPort port;
    if (!openConfigured(port, devicePath, SerialBaudUsbDriver)) return false;
    TCommandFrame identify;
    identify.Build(CurMachine.DeviceId, CmdIdentify);
    port.discardInput();
    std::int64_t lastArrival = currentClock().tickMs();
    if (port.write(identify.Bytes.data(), identify.Length) != identify.Length) return false;
    quint8 answer[SerialProbeReplyLength] = {};
    int gathered = 0;
    quint8 chunk[SerialProbeReadMax];
    for (;;) {
        const int n = port.readChunkSince(chunk, SerialProbeReadMax, probeMs, lastArrival);
        if (n <= 0) return false;   // silence or the port went away
        lastArrival = currentClock().tickMs();
        if (gathered + n > SerialProbeReplyLength) return false;
        std::memcpy(answer + gathered, chunk, size_t(n));
        gathered += n;
        if (gathered == SerialProbeReplyLength) return answer[5] == ReplyCodeOf(CmdIdentify);
    }
}

bool ProbeComPort(int portNumber, int probeMs)
{
    return ProbeComPort(SerialDeviceForAddress(QString::number(portNumber)), probeMs);
}

int FindUsbComPort(int probeMs)
{
    const QStringList devices = serialPortList().devices();
    for (int i = 0; i < devices.size(); ++i)
        if (ProbeComPort(devices[i], probeMs)) return i + 1;
    return 0;
}

bool SerialLink::Open()
{
    if (m_linkMode == lmUsbDriver) {
        const int number = FindUsbComPort(m_timeouts.ProbeMs);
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

TLinkResult SerialLink::Receive(quint8* reply, int* length, std::int64_t sentAtMs)
{
    TSerialGatherer gatherer(reply);
    quint8 chunk[SerialChunkMax];
    const int timeoutMs = m_timeouts.ComRead();
    const std::int64_t limitAt = sentAtMs + m_timeouts.ExchangeLimit(timeoutMs);
    std::int64_t lastArrival = sentAtMs;
    for (;;) {
        // Every chunk (one later dropped too) restarts the silence time-out; busy replies
        // keep the exchange alive only up to its limit.
        const int silenceMs = int(std::min<std::int64_t>(timeoutMs, limitAt - lastArrival));
        const int n = m_port.readChunkSince(chunk, SerialChunkMax, silenceMs, lastArrival);
        if (n < 0) return TLinkResult::Closed;
        if (n == 0) return gatherer.Silence();
        lastArrival = currentClock().tickMs();
        switch (gatherer.Feed(chunk, n)) {
        case TSerialGatherer::NeedMore:
            break;
        case TSerialGatherer::Failed:
            return gatherer.Failure();
        case TSerialGatherer::Complete:
            *length = gatherer.FrameLength();
            return TLinkResult::Ok;
        }
    }
}

TLinkResult TSerialGatherer::Silence() const
{
    if (m_count > 0) return TLinkResult::TimedOut;
    return m_busy > 0 ? TLinkResult::Busy : TLinkResult::NoReply;
}

TSerialGatherer::State TSerialGatherer::Feed(const quint8* chunk, int count)
{
    if (count <= 0) return NeedMore;
    if (m_count == 0 && chunk[0] != FrameStart) return NeedMore;
    // More than the buffer holds is more than any frame: fail without storing it.
    if (m_count + count > MaxFrameSize) return fail(TLinkResult::TooLong);
    std::memcpy(m_buffer + m_count, chunk, size_t(count));
    m_count += count;
    for (;;) {
        if (m_count < ReplyHeaderSize) return NeedMore;
        m_length = AnnouncedReplyLength(m_buffer);
        if (m_length > MaxFrameSize) return fail(TLinkResult::TooLong);
        if (m_count < m_length) return NeedMore;
        if (!ReplyCrcMatches(m_buffer, m_length)) return fail(TLinkResult::BadCrc);
        if (m_buffer[5] != ReplyBusy) return m_count == m_length ? Complete : fail(TLinkResult::TooLong);
        // A busy reply: the real one may follow, in this chunk or a later one. The busy
        // bytes stay in the buffer until overwritten.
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
