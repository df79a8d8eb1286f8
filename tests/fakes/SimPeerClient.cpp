/*
 * Runs one simulated terminal over an outgoing TCP connection. Connect opens the socket and starts
 * Run on a thread of its own; Run reads requests, hands each frame to the terminal and writes back
 * its emissions. Disconnect stops and joins that thread before closing the socket. The mutex
 * orders replies written by Run against bytes written by SendRaw and guards the frame log.
 */
#include "fakes/SimPeerClient.h"
#include "fakes/SimTcpServer.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Longest wait of one poll, so the thread sees the stop flag within about this time.
constexpr int PollSliceMs = 20;
}

SimPeerClient::SimPeerClient(SimTerminal& terminal) : m_terminal(terminal) {}

SimPeerClient::~SimPeerClient() { Disconnect(); }

bool SimPeerClient::Connect(quint16 port, const QString& address)
{
    // Joins any running thread and closes the old socket before the fields are reused.
    Disconnect();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr) != 1
        || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Cleared before the thread starts, since a previous Disconnect left it set.
    m_stop = false;
    m_connected = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimPeerClient::Disconnect()
{
    m_stop = true;
    // Joined before the close, so the thread never reads a descriptor that has been closed or
    // reused.
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_connected = false;
}

bool SimPeerClient::SendRaw(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    TSimEmission e;
    e.bytes = bytes;
    // Written under the same mutex as Run's replies, so raw bytes never land in the middle of a
    // reply.
    if (m_fd < 0 || !SimWriteEmission(m_fd, e, m_stop)) return false;
    SimAwaitDelivery(m_fd, m_stop);
    return true;
}

QList<QByteArray> SimPeerClient::ReceivedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void SimPeerClient::Run()
{
    QByteArray pending;
    char chunk[4096];
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or an interrupted poll just goes round again to recheck the stop flag.
        if (::poll(&p, 1, PollSliceMs) <= 0) continue;
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;   // the program closed the connection
        // Bytes stay in pending between reads, so a frame split across recv calls can still be
        // taken whole.
        pending.append(chunk, int(got));
        for (const QByteArray& frame : SimTakeRequestFrames(pending)) {
            // The terminal answers outside the lock; only logging the frame and writing hold it.
            const std::vector<TSimEmission> emissions = m_terminal.Respond(frame);
            std::lock_guard lock(m_mutex);
            m_frames << frame;
            for (const TSimEmission& e : emissions) {
                if (!SimWriteEmission(m_fd, e, m_stop)) {
                    // When a write ends the loop on an emission marked closeAfter, the socket is
                    // shut down both ways so the program sees it go; the descriptor stays open
                    // until Disconnect.
                    if (e.closeAfter) ::shutdown(m_fd, SHUT_RDWR);
                    m_connected = false;
                    return;
                }
            }
        }
    }
    m_connected = false;
}
