#include "terminal/TcpClientLink.h"
#include "terminal/HostLookup.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/SystemReason.h"
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TcpClientLink::TcpClientLink(const TLinkTimeouts& timeouts) : TerminalLink(timeouts)
{
    // A wait ends as soon as the socket has news: bytes, a connect, a loss.
    m_wait.WakeOn(&m_socket, &QTcpSocket::readyRead);
    m_wait.WakeOn(&m_socket, &QTcpSocket::stateChanged);
    m_wait.WakeOn(&m_socket, &QTcpSocket::errorOccurred);
}

namespace {

// The address and port as one text: "192.168.1.20:5010", "[fe80::1]:5010".
QString HostPortText(const QString& host, quint16 port)
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

// The socket address of address:port; its length, 0 for an address of no family we open.
socklen_t SocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage* out)
{
    std::memset(out, 0, sizeof *out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof *in;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        // A link-local address names its interface ("fe80::1%eth0").
        if (!address.scopeId().isEmpty())
            in6->sin6_scope_id = ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
        return sizeof *in6;
    }
    return 0;
}

}

bool TcpClientLink::LookUp(const QString& host, std::int64_t deadline, QList<QHostAddress>* addresses,
                           QString* failure)
{
    if (QHostAddress literal; literal.setAddress(host)) {
        *addresses = {literal};
        return true;
    }
    // A host name is looked up while the window is served: a blocking look-up would take
    // as long as the resolver does, past the connect time-out. One that has not answered
    // by then is left behind, and holds nothing.
    const THostLookup lookUp(host);
    std::optional<QSocketNotifier> ready;
    if (lookUp.ReadyDescriptor() >= 0) {
        ready.emplace(qintptr(lookUp.ReadyDescriptor()), QSocketNotifier::Read);
        m_wait.WakeOn(&*ready, &QSocketNotifier::activated);
    }
    std::optional<THostAnswer> answer;
    while (!(answer = lookUp.Answer())) {
        const std::int64_t left = deadline - currentClock().tickMs();
        if (left <= 0) {
            // The name's fault, not the network's: the terminal was never asked.
            *failure = MessageText("MsgLookUpTimedOut", QStringLiteral("主机名未能及时解析"));
            return false;
        }
        // The program is ending: the terminal is not asked.
        if (!m_wait.Wait(int(left))) {
            *failure = SocketReason(ECANCELED);
            return false;
        }
    }
    if (answer->Error != 0 || answer->Addresses.isEmpty()) {
        *failure = HostAnswerReason(*answer);
        return false;
    }
    *addresses = answer->Addresses;
    return true;
}

int TcpClientLink::ConnectTo(const QHostAddress& address, quint16 port, std::int64_t deadline)
{
    sockaddr_storage target;
    const socklen_t length = SocketAddress(address, port, &target);
    if (length == 0) return EAFNOSUPPORT;
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    auto failed = [fd](int error) {
        ::close(fd);
        return error;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0 && errno != EINPROGRESS)
        return failed(errno);
    // The connect ends when the socket can be written: then it says how it ended.
    QSocketNotifier writable(qintptr(fd), QSocketNotifier::Write);
    m_wait.WakeOn(&writable, &QSocketNotifier::activated);
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) break;
        const std::int64_t left = deadline - currentClock().tickMs();
        if (left <= 0) return failed(ETIMEDOUT);
        if (!m_wait.Wait(int(left))) return failed(ECANCELED);
    }
    writable.setEnabled(false);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return failed(errno);
    if (error != 0) return failed(error);
    if (!m_socket.setSocketDescriptor(fd)) return failed(EBADF);
    return 0;
}

bool TcpClientLink::Open()
{
    // The connect is made by the system's own calls, which say why it failed (refused,
    // no route, timed out) where the socket class words only some of the reasons.
    const QString host = CurMachine.Address.trimmed();
    const quint16 port = quint16(SysParam.NETPort);
    m_where = HostPortText(host, port);
    const std::int64_t deadline = currentClock().tickMs() + m_timeouts.ConnectMs;
    QList<QHostAddress> addresses;
    QString failure;
    if (LookUp(host, deadline, &addresses, &failure)) {
        int error = ETIMEDOUT;
        // Each address of a name in turn, within the one time-out.
        for (const QHostAddress& address : addresses) {
            error = ConnectTo(address, port, deadline);
            if (error == 0) {
                m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
                return true;
            }
            if (error == ETIMEDOUT) break;
        }
        failure = SocketReason(error);
    }
    m_openFailure = WithSystemReason(m_where, failure);
    return false;
}

TLinkResult TcpClientLink::Lost()
{
    // A reset is worded the same: Qt reads it as the end of the connection.
    if (m_lossFailure.isEmpty() && m_socket.error() == QAbstractSocket::RemoteHostClosedError)
        m_lossFailure = WithSystemReason(m_where, MessageText("MsgTerminalClosed", QStringLiteral("终端关闭了连接")));
    return TLinkResult::Closed;
}

void TcpClientLink::Close()
{
    m_socket.abort();
}

void TcpClientLink::DiscardPending()
{
    // The terminal sends nothing unasked on this link: anything waiting is the late
    // reply of an exchange that timed out, or an answer more than was asked for, and must
    // not be taken for the next one; it is counted.
    while (m_socket.state() == QAbstractSocket::ConnectedState
           && (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0))) {
        const QByteArray pending = m_socket.readAll();
        NoteStrayBytes(reinterpret_cast<const quint8*>(pending.constData()), int(pending.size()));
    }
}

bool TcpClientLink::Send(const quint8* request, int length)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState
        || m_socket.write(reinterpret_cast<const char*>(request), length) != length) {
        Lost();
        return false;
    }
    m_socket.flush();
    return true;
}

TLinkResult TcpClientLink::Receive(quint8* reply, int* length, std::int64_t sentAtMs)
{
    TReplyAssembler assembler(reply);
    assembler.SetAwaited(m_awaited);
    const int timeoutMs = m_timeouts.NetRead();
    // Busy replies keep an exchange alive byte by byte, but not for ever.
    const std::int64_t limitAt = sentAtMs + m_timeouts.ExchangeLimit(timeoutMs);
    std::int64_t lastByte = sentAtMs;
    qint64 due = -1;   // once past the limit: the bytes that had come by then, still to be read
    char chunk[MaxFrameSize];
    for (;;) {
        // The program's end gives the exchange up, however long its time-out and
        // whatever the terminal sends meanwhile.
        if (WaitsGivenUp()) return TLinkResult::Closed;
        // The stop button ends the wait, whatever has come of the answer.
        if (ExchangeStopped()) return assembler.Silence();
        if (due == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState) return Lost();
            return assembler.Silence();
        }
        if (due < 0 && m_socket.bytesAvailable() == 0) {
            // The time runs out once more than the time-out passed since the last byte.
            const std::int64_t left = std::min(lastByte + timeoutMs, limitAt) - currentClock().tickMs() + 1;
            // Bytes that reached the socket before the time ran out still count.
            if (left <= 0 && !m_socket.waitForReadyRead(0)) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return Lost();
                return assembler.Silence();
            }
            if (m_socket.bytesAvailable() == 0) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) return Lost();
                // The window is served while the terminal is silent.
                m_wait.Wait(int(left));
                continue;
            }
        }
        // Read only what the frame still needs, so that nothing after it is consumed.
        qint64 want = assembler.Gathered() < ReplyHeaderSize ? 1 : assembler.FrameLength() - assembler.Gathered();
        if (due > 0) want = std::min(want, due);
        const qint64 got = m_socket.read(chunk, want);
        if (got <= 0) return Lost();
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
