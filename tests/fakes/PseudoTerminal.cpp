/*
 * Wraps an openpty pair. The constructor opens both ends; the master is non-blocking and is polled
 * by read and write; hangUp closes only the master, while the slave stays open until destruction.
 */
#include "fakes/PseudoTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal(Line line)
{
    termios raw {};
    cfmakeraw(&raw);
    // Raw mode plus CLOCAL and CREAD ignores modem lines and enables the receiver; Cooked passes
    // no settings and keeps the kernel's defaults.
    raw.c_cflag |= CLOCAL | CREAD;
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, line == Line::Raw ? &raw : nullptr, nullptr) != 0) {
        // On failure isOpen() is false and slavePath() is empty.
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Non-blocking so that write waits with poll instead of blocking; close-on-exec keeps child
    // processes from holding either end.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PseudoTerminal::write(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (m_master >= 0 && sent < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p {m_master, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    // An empty array returns true at once.
    return sent == bytes.size();
}

QByteArray PseudoTerminal::read(int maxCount, int timeoutMs)
{
    if (m_master < 0 || maxCount <= 0)
        return {};
    pollfd p {m_master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return {};
    QByteArray bytes(maxCount, '\0');
    // A single read may return fewer than maxCount bytes; readExactly loops for the rest.
    const ssize_t n = ::read(m_master, bytes.data(), size_t(maxCount));
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

QByteArray PseudoTerminal::readExactly(int count, int timeoutMs)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        // Each part gets a fresh timeoutMs, so the whole call may take up to count times that.
        const QByteArray part = read(int(count - bytes.size()), timeoutMs);
        if (part.isEmpty())
            break;
        bytes += part;
    }
    return bytes;
}

void PseudoTerminal::discard()
{
    // Timeout 0 takes only what is already queued.
    while (!read(4096, 0).isEmpty()) {
    }
}

void PseudoTerminal::hangUp()
{
    // A second call does nothing, since m_master is reset to -1.
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
