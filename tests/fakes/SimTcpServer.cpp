/*
 * Lets a test reach a SimTerminal over TCP. Listen opens the socket and starts a thread running
 * Run, which accepts one connection at a time and hands it to Serve. Serve collects bytes, cuts
 * them into request frames with SimTakeRequestFrames, passes each frame to the terminal's Respond
 * and writes the returned emissions in order through SimWriteEmission. Every wait polls in short
 * slices or sleeps in 1 ms steps so the stop flag is seen quickly; Stop raises it, joins the
 * thread and then closes the listening socket. m_clientFd holds the connection being served so
 * SendRaw can write on it from another thread.
 */
#include "fakes/SimTcpServer.h"
#include "fakes/TestClock.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace {
constexpr int PollSliceMs = 20;   // how often the thread looks at the stop flag
// The fixed wait used when delivery cannot be measured: the descriptor is no socket, or the queue
// query fails.
constexpr int DeliveryPauseMs = 20;
}

SimTcpServer::SimTcpServer(SimTerminal& terminal) : m_terminal(terminal) {}

SimTcpServer::~SimTcpServer() { Stop(); }

bool SimTcpServer::Listen(quint16 port, const QString& address)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0) return false;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // The address must be dotted IPv4. On any failure the socket is closed and no thread is
    // started.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr) != 1
        || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 4) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // Port 0 lets the kernel choose, so the real port is read back for Port().
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Cleared so a server can Listen again after Stop.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimTcpServer::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    // Closed only after the join, so Run never polls a closed descriptor.
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

void SimTcpServer::Run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // A timeout or error only leads back to the stop check.
        if (::poll(&p, 1, PollSliceMs) <= 0) continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++m_accepted;
        // Published for SendRaw while the connection is served, and cleared before it is closed.
        m_clientFd = fd;
        if (!m_closeOnAccept) Serve(fd);
        m_clientFd = -1;
        ::close(fd);
    }
}

void SimTcpServer::Serve(int fd)
{
    QByteArray pending;
    char chunk[4096];
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, PollSliceMs) <= 0) continue;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // The connection ends here and Run goes back to accepting.
        if (got <= 0) return;   // the program closed the connection
        // pending keeps an incomplete frame across reads.
        pending.append(chunk, int(got));
        for (const QByteArray& frame : SimTakeRequestFrames(pending))
            for (const TSimEmission& e : m_terminal.Respond(frame))
                if (!SimWriteEmission(fd, e, m_stop)) return;
    }
}

// A frame is 0xA5, a four-byte id, a command, a two-byte length, data and two CRC bytes: a length
// of 0x0002 gives 12 bytes. With no 0xA5, everything is dropped. An incomplete frame stays in
// pending, and the CRC is left to Respond.
QList<QByteArray> SimTakeRequestFrames(QByteArray& pending)
{
    QList<QByteArray> frames;
    for (;;) {
        const int start = int(pending.indexOf(char(0xA5)));
        if (start < 0) {
            pending.clear();
            break;
        }
        pending.remove(0, start);
        if (pending.size() < 8) break;
        const int total = (quint8(pending[6]) << 8 | quint8(pending[7])) + 10;
        if (pending.size() < total) break;
        frames << pending.left(total);
        pending.remove(0, total);
    }
    return frames;
}

namespace {
// Sleeps in 1 ms steps; false as soon as stop is raised.
bool pause(int ms, const std::atomic<bool>& stop)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !stop;
}
bool writeAll(int fd, const char* bytes, size_t count, const std::atomic<bool>& stop)
{
    while (count > 0) {
        // Non-blocking, so a full buffer is met by the poll below. MSG_NOSIGNAL turns a closed
        // peer into an error rather than SIGPIPE. A tty descriptor fails with ENOTSOCK and is
        // written with write().
        ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes, count);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The program reads no faster: wait for room, but never past a stop.
            if (stop) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, PollSliceMs);
            continue;
        }
        // A zero-byte write or any other error ends the emission.
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}
}

void SimAwaitDelivery(int fd, const std::atomic<bool>& stop)
{
    // A socket: until the peer's kernel has acknowledged every byte (they then wait in
    // its receive queue). A line: its bytes pass through the kernel's own queue, which
    // a moment lets through.
    struct stat st {};
    int unsent = 0;
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || ::ioctl(fd, SIOCOUTQ, &unsent) != 0) {
        pause(DeliveryPauseMs, stop);
        return;
    }
    // Gives up after five seconds, or when the queue can no longer be read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stop && unsent > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (::ioctl(fd, SIOCOUTQ, &unsent) != 0) break;
    }
}

// In order: the initial delay, a wait in 1 ms steps on the held flag, then repeat writes, each
// after its test-clock advance. A repeat of 0 writes nothing. Returning false for closeAfter makes
// Serve return, and Run then closes the connection.
bool SimWriteEmission(int fd, const TSimEmission& e, const std::atomic<bool>& stop)
{
    if (e.delayBeforeMs > 0 && !pause(e.delayBeforeMs, stop)) return false;
    while (e.heldUntil && !*e.heldUntil)
        if (!pause(1, stop)) return false;
    for (int i = 0; i < e.repeat; ++i) {
        if (e.advanceBeforeMs > 0) AdvanceTestTick(e.advanceBeforeMs);
        if (e.delayPerByteMs > 0) {
            for (char c : e.bytes)
                if (!pause(e.delayPerByteMs, stop) || !writeAll(fd, &c, 1, stop)) return false;
        } else if (!e.bytes.isEmpty() && !writeAll(fd, e.bytes.constData(), size_t(e.bytes.size()), stop)) {
            return false;
        }
    }
    if (e.silenceAfter) {
        SimAwaitDelivery(fd, stop);
        SimFallSilent();
    }
    return !e.closeAfter;
}

bool SimTcpServer::SendRaw(const QByteArray& bytes)
{
    // Read once, so the test thread uses the same descriptor throughout.
    const int fd = m_clientFd;
    if (fd < 0 || !writeAll(fd, bytes.constData(), size_t(bytes.size()), m_stop)) return false;
    SimAwaitDelivery(fd, m_stop);
    return true;
}
