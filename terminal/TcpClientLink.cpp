#include "terminal/TcpClientLink.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"

namespace {
constexpr int WaitSliceMs = 5;   // the window is pumped between slices of waiting
}

bool TcpClientLink::Open()
{
    m_socket.connectToHost(CurMachine.Address, quint16(SysParam.NETPort));
    const std::int64_t start = currentClock().tickMs();
    while (m_socket.state() != QAbstractSocket::ConnectedState) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState) break;   // refused or unreachable
        if (currentClock().tickMs() - start >= m_timeouts.ConnectMs) break;
        // A host name is looked up by the event loop: waitForConnected would look it up
        // blocking, for as long as the resolver takes, past the connect time-out.
        if (m_socket.state() == QAbstractSocket::ConnectingState)
            m_socket.waitForConnected(WaitSliceMs);
        else
            PumpSleep(WaitSliceMs);
        ProcessMessages();
    }
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    m_socket.abort();
    return false;
}

void TcpClientLink::Close()
{
    m_socket.abort();
}

void TcpClientLink::DiscardPending()
{
    // The terminal sends nothing unasked on this link: anything waiting is the late
    // reply of an exchange that timed out, and must not be taken for the next one.
    while (m_socket.state() == QAbstractSocket::ConnectedState
           && (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0)))
        m_socket.readAll();
}

bool TcpClientLink::Send(const quint8* request, int length)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
    if (m_socket.write(reinterpret_cast<const char*>(request), length) != length) return false;
    m_socket.flush();
    return true;
}

TLinkResult TcpClientLink::Receive(quint8* reply, int* length, std::int64_t sentAtMs)
{
    TReplyAssembler assembler(reply);
    const int timeoutMs = m_timeouts.NetRead();
    const int limitMs = m_timeouts.ExchangeLimit(timeoutMs);
    std::int64_t lastByte = sentAtMs;
    char chunk[MaxFrameSize];
    for (;;) {
        if (m_socket.bytesAvailable() == 0) {
            const std::int64_t now = currentClock().tickMs();
            const bool silent = now - lastByte > timeoutMs;
            // Busy replies keep an exchange alive byte by byte, but not for ever.
            const bool overLimit = now - sentAtMs > limitMs;
            // Bytes that reached the socket before the time ran out still count.
            if ((silent || overLimit) && !m_socket.waitForReadyRead(0)) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return TLinkResult::Closed;
                return assembler.Silence();
            }
            if (m_socket.bytesAvailable() == 0) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return TLinkResult::Closed;
                // The window is pumped while the terminal is silent; bytes that came are
                // read at once (a batched read pumps while the terminal works instead).
                if (!m_socket.waitForReadyRead(WaitSliceMs)) ProcessMessages();
                continue;
            }
        }
        // Read only what the frame still needs, so that nothing after it is consumed.
        const int want = assembler.Gathered() < ReplyHeaderSize ? 1 : assembler.FrameLength() - assembler.Gathered();
        const qint64 got = m_socket.read(chunk, want);
        if (got <= 0) return TLinkResult::Closed;
        lastByte = currentClock().tickMs();
        for (qint64 i = 0; i < got; ++i) {
            switch (assembler.Feed(quint8(chunk[i]))) {
            case TReplyAssembler::NeedMore:
                break;
            case TReplyAssembler::Failed:
                return assembler.Failure();
            case TReplyAssembler::Complete:
                *length = assembler.FrameLength();
                return TLinkResult::Ok;
            }
        }
    }
}
