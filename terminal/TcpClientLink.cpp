#include "terminal/TcpClientLink.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include <algorithm>

TcpClientLink::TcpClientLink(const TLinkTimeouts& timeouts) : TerminalLink(timeouts)
{
    // A wait ends as soon as the socket has news: bytes, a connect, a loss.
    m_wait.WakeOn(&m_socket, &QTcpSocket::readyRead);
    m_wait.WakeOn(&m_socket, &QTcpSocket::stateChanged);
    m_wait.WakeOn(&m_socket, &QTcpSocket::errorOccurred);
}

bool TcpClientLink::Open()
{
    // A host name is looked up by the event loop too: a blocking wait would look it up
    // for as long as the resolver takes, past the connect time-out.
    m_socket.connectToHost(CurMachine.Address, quint16(SysParam.NETPort));
    const std::int64_t deadline = currentClock().tickMs() + m_timeouts.ConnectMs;
    while (m_socket.state() != QAbstractSocket::ConnectedState
           && m_socket.state() != QAbstractSocket::UnconnectedState) {   // refused or unreachable
        const std::int64_t left = deadline - currentClock().tickMs();
        if (left <= 0) break;
        m_wait.Wait(int(left));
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
    // Busy replies keep an exchange alive byte by byte, but not for ever.
    const std::int64_t limitAt = sentAtMs + m_timeouts.ExchangeLimit(timeoutMs);
    std::int64_t lastByte = sentAtMs;
    qint64 due = -1;   // once past the limit: the bytes that had come by then, still to be read
    char chunk[MaxFrameSize];
    for (;;) {
        if (due == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState) return TLinkResult::Closed;
            return assembler.Silence();
        }
        if (due < 0 && m_socket.bytesAvailable() == 0) {
            // The time runs out once more than the time-out passed since the last byte.
            const std::int64_t left = std::min(lastByte + timeoutMs, limitAt) - currentClock().tickMs() + 1;
            // Bytes that reached the socket before the time ran out still count.
            if (left <= 0 && !m_socket.waitForReadyRead(0)) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return TLinkResult::Closed;
                return assembler.Silence();
            }
            if (m_socket.bytesAvailable() == 0) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return TLinkResult::Closed;
                // The window is served while the terminal is silent.
                m_wait.Wait(int(left));
                continue;
            }
        }
        // Read only what the frame still needs, so that nothing after it is consumed.
        qint64 want = assembler.Gathered() < ReplyHeaderSize ? 1 : assembler.FrameLength() - assembler.Gathered();
        if (due > 0) want = std::min(want, due);
        const qint64 got = m_socket.read(chunk, want);
        if (got <= 0) return TLinkResult::Closed;
        lastByte = currentClock().tickMs();
        if (due > 0) {
            due -= got;
        } else if (lastByte >= limitAt) {
            // Past its limit the exchange takes what has come by now and ends: a terminal
            // that never stops sending cannot hold it.
            m_socket.waitForReadyRead(0);
            due = m_socket.bytesAvailable();
        }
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
