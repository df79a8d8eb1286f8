#include "terminal/SerialLink.h"
#include "platform/Clock.h"
#include <algorithm>
#include <cstring>

namespace {

// False with the port's device and the system's reason in *failure, where it has one.
bool openConfigured(SerialPort& port, const QString& device, int baud, QString* failure = nullptr)
{
    if (!device.isEmpty() && port.open(device) && port.configure(baud)) return true;
    if (failure && !device.isEmpty()) *failure = port.errorString();
    port.close();
    return false;
}

}

bool ProbeComPort(const QString& devicePath, int probeMs, QString* openFailure)
{
    SerialPort port;
    if (!openConfigured(port, devicePath, SerialBaudUsbDriver, openFailure)) return false;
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

int FindUsbComPort(int probeMs, QString* openFailure)
{
    const QStringList devices = serialPortList().devices();
    for (int i = 0; i < devices.size(); ++i) {
        QString failure;
        if (ProbeComPort(devices[i], probeMs, &failure)) return i + 1;
        if (openFailure && openFailure->isEmpty()) *openFailure = failure;
    }
    return 0;
}

bool SerialLink::Open()
{
    if (m_linkMode == lmUsbDriver) {
        const int number = FindUsbComPort(m_timeouts.ProbeMs, &m_openFailure);
        if (number == 0) return false;
        CurMachine.Address = QString::number(number);
        return openConfigured(m_port, SerialDeviceForAddress(CurMachine.Address), SerialBaudUsbDriver, &m_openFailure);
    }
    // An address that names no port fails the connect instead of raising.
    return openConfigured(m_port, SerialDeviceForAddress(CurMachine.Address.trimmed()), SerialBaudRs485,
                          &m_openFailure);
}

void SerialLink::Close() { m_port.close(); }

void SerialLink::DiscardPending()
{
    // Dropped, and counted: a late answer, or one more than was asked for.
    quint8 chunk[SerialChunkMax];
    for (int n; (n = m_port.read(chunk, SerialChunkMax)) > 0;) NoteStrayBytes(chunk, n);
}

bool SerialLink::Send(const quint8* request, int length)
{
    return m_port.isOpen() && m_port.write(request, length) == length;
}

TLinkResult SerialLink::Receive(quint8* reply, int* length, std::int64_t sentAtMs)
{
    TSerialGatherer gatherer(reply);
    gatherer.SetAwaited(m_awaited);
    // The stop button ends the wait, whatever has come of the answer.
    const auto stopped = [] { return ExchangeStopped(); };
    quint8 chunk[SerialChunkMax];
    const int timeoutMs = m_timeouts.ComRead();
    const std::int64_t limitAt = sentAtMs + m_timeouts.ExchangeLimit(timeoutMs);
    std::int64_t lastArrival = sentAtMs;
    int due = -1;   // once past the limit: the bytes that had come by then, still to be read
    for (;;) {
        int n = 0;
        if (due < 0) {
            // Every chunk (one later dropped too) restarts the silence time-out; busy
            // replies and noise keep the exchange alive only up to its limit.
            const int silenceMs = int(std::min<std::int64_t>(timeoutMs, limitAt - lastArrival));
            n = m_port.readChunkSince(chunk, SerialChunkMax, silenceMs, lastArrival, stopped);
        } else if (due > 0) {
            n = m_port.read(chunk, std::min(due, SerialChunkMax));
            due -= std::max(n, 0);
        }
        if (n < 0) return TLinkResult::Closed;
        if (n == 0) return gatherer.Silence();
        lastArrival = currentClock().tickMs();
        // Past its limit the exchange takes what has come by now and ends: a terminal
        // that never stops sending cannot hold it.
        if (due < 0 && lastArrival >= limitAt) due = m_port.waiting();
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
    if (m_passed > 0) return TLinkResult::Unrelated;
    return m_busy > 0 ? TLinkResult::Busy : TLinkResult::NoReply;
}

TSerialGatherer::State TSerialGatherer::Feed(const quint8* chunk, int count)
{
    // Where a read ends is chance: noise, busy replies and the reply may come in one
    // chunk or cut anywhere. So the chunk is taken frame by frame, each only as far as
    // its header says, and only the bytes before a frame's start are dropped.
    const quint8* const end = chunk + std::max(count, 0);
    while (chunk < end) {
        if (m_count == 0) {
            chunk = std::find(chunk, end, FrameStart);
            if (chunk == end) break;
        }
        const int wanted = (m_count < ReplyHeaderSize ? ReplyHeaderSize : m_length) - m_count;
        const int taken = int(std::min<std::ptrdiff_t>(wanted, end - chunk));
        std::memcpy(m_buffer + m_count, chunk, size_t(taken));
        m_count += taken;
        chunk += taken;
        if (m_count < ReplyHeaderSize) break;
        if (m_count == ReplyHeaderSize) {
            m_length = AnnouncedReplyLength(m_buffer);
            if (m_length > MaxFrameSize) return fail(TLinkResult::TooLong);   // would run past the buffer
        }
        if (m_count < m_length) continue;
        if (!ReplyCrcMatches(m_buffer, m_length)) return fail(TLinkResult::BadCrc);
        const bool busy = m_buffer[5] == ReplyBusy;
        const bool answersAnother = !busy && m_awaited != 0 && m_buffer[5] != m_awaited;
        // A whole answer is the answer, whatever follows it in the chunk (the same answer
        // sent twice back to back, noise): the rest is passed over, as on a stream, and
        // any frame in it counted.
        if (!busy && !answersAnother) {
            NoteStrayBytes(chunk, int(end - chunk));
            return Complete;
        }
        // A busy reply, or the answer to another request (late, or sent twice): the real
        // one may follow, in this chunk or a later one. Its bytes stay in the buffer until
        // overwritten.
        if (busy) ++m_busy;
        if (answersAnother) {
            NoteFramePassedOver(m_buffer[5]);
            ++m_passed;
        }
        m_count = 0;
    }
    return NeedMore;
}
