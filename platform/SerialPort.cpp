/*
 * Runs a tty as a raw, non-blocking line through termios. open takes the device exclusively and
 * sets raw mode, configure then sets speed and framing, read never waits, write waits through poll
 * up to its time-out, and readChunkSince waits on a QSocketNotifier through TEventWait until bytes
 * come or the silence runs out. Failures land in m_error through fail, naming the path and the
 * system's reason. SystemSerialPortList finds ttyUSB, ttyACM and real ttyS ports in sysfs; its
 * sorted order is what COM numbers count in.
 */
#include "platform/SerialPort.h"
#include "platform/SystemReason.h"

#include "platform/Clock.h"
#include "platform/DeviceName.h"
#include "platform/EventPump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only these rates; any other gives 0, which configure refuses as EINVAL.
speed_t speedFor(int baudRate)
{
    switch (baudRate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

}  // namespace

SerialPort::~SerialPort() { close(); }

// Returns false so that callers can return fail(...) directly.
bool SerialPort::fail(int errnum)
{
    m_error = WithSystemReason(m_path, SystemReason(errnum));
    return false;
}

bool SerialPort::open(const QString& devicePath)
{
    // A reopen releases the old descriptor first; m_path is set before any failure so that the
    // error names the new device.
    close();
    m_path = devicePath;
    m_error.clear();
    // O_NONBLOCK: neither the open (modem lines) nor any read may ever wait.
    int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    if (!isatty(fd)) {
        ::close(fd);
        return fail(ENOTTY);
    }
    // Like a Windows COM port, one program at a time (ignored where unsupported).
    ioctl(fd, TIOCEXCL);
    // Stored before the attribute calls so that close() on their failure releases the descriptor
    // and its exclusive claim.
    m_fd = fd;
    termios tio {};
    if (tcgetattr(m_fd, &tio) != 0) {
        fail(errno);
        close();
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem lines and CREAD turns the receiver on; VMIN = VTIME = 0 makes a
    // read return at once with whatever is there.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        fail(errno);
        close();
        return false;
    }
    return true;
}

bool SerialPort::configure(int baudRate, int dataBits, SerialParity parity, int stopBits)
{
    if (m_fd < 0) {
        return fail(EBADF);
    }
    const speed_t speed = speedFor(baudRate);
    tcflag_t size = 0;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    }
    // Data bits outside 5 to 8 leave size 0 and fail here, as do unlisted rates and stop bits
    // other than 1 or 2.
    if (speed == 0 || size == 0 || (stopBits != 1 && stopBits != 2)) {
        // Line settings this port cannot take (the links ask only for the ones they use).
        return fail(EINVAL);
    }
    termios tio {};
    if (tcgetattr(m_fd, &tio) != 0)
        return fail(errno);
    cfmakeraw(&tio);
    // Drops RTS/CTS flow control here and XON/XOFF just below.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (parity != SerialParity::None)
        tio.c_cflag |= PARENB | (parity == SerialParity::Odd ? PARODD : 0);
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return fail(errno);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return fail(errno);
    return true;
}

int SerialPort::read(unsigned char* buffer, int maxCount)
{
    // A closed port gives -1 without touching m_error; no room gives 0 without reading.
    if (m_fd < 0)
        return -1;
    if (maxCount <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size_t(maxCount));
        if (n > 0)
            return int(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n == 0) {
            // With VMIN = VTIME = 0 a live line reads 0 when idle; a hung-up one
            // (device unplugged, other side of a pty closed) says so through poll.
            pollfd p {m_fd, POLLIN, 0};
            // Zero time-out: the line's state is checked without waiting.
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                fail(EIO);   // what a read of a hung-up line says
                return -1;
            }
            return 0;
        }
        fail(errno);
        return -1;
    }
}

// 0 when the port is closed or the count cannot be read.
int SerialPort::waiting() const
{
    int count = 0;
    return m_fd >= 0 && ioctl(m_fd, FIONREAD, &count) == 0 ? count : 0;
}

// Returns the bytes sent, fewer than count when a write fails or the time-out runs out (counted
// from the call, for the whole write); m_error then says which. A writeTimeoutMs of 0 gives up at
// the first full buffer.
int SerialPort::write(const unsigned char* bytes, int count, int writeTimeoutMs)
{
    if (m_fd < 0) {
        fail(EBADF);
        return 0;
    }
    int sent = 0;
    const std::int64_t start = currentClock().tickMs();
    while (sent < count) {
        const ssize_t n = ::write(m_fd, bytes + sent, size_t(count - sent));
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(errno);
            break;
        }
        const std::int64_t left = writeTimeoutMs - (currentClock().tickMs() - start);
        if (left <= 0) {
            fail(ETIMEDOUT);
            break;
        }
        pollfd p {m_fd, POLLOUT, 0};
        // Each wait is capped at 50 ms, so with 120 ms left it waits at most 50; the poll result
        // is not checked, because the next write decides.
        poll(&p, 1, int(std::min<std::int64_t>(left, 50)));
    }
    return sent;
}

void SerialPort::discardInput()
{
    if (m_fd >= 0)
        tcflush(m_fd, TCIFLUSH);
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    // Gives up the exclusive claim before closing.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

int SerialPort::readChunk(unsigned char* buffer, int maxCount, int silenceMs)
{
    // The silence is counted from now.
    return readChunkSince(buffer, maxCount, silenceMs, currentClock().tickMs());
}

// Returns the first read's count, -1 when the read fails, or 0 when the silence from start passes,
// waits are given up, or giveUp says so; start lets a caller count the silence from an earlier
// moment.
int SerialPort::readChunkSince(unsigned char* buffer, int maxCount, int silenceMs, std::int64_t start,
                               const std::function<bool()>& giveUp)
{
    std::unique_ptr<QSocketNotifier> arrival;   // made on the first wait only
    TEventWait wait;
    for (;;) {
        // The program's end reads as silence, whatever the line brings: the exchange is given up.
        if (WaitsGivenUp()) return 0;
        const int n = read(buffer, maxCount);
        if (n != 0)
            return n;
        if (giveUp && giveUp()) return 0;
        // The deadline itself still gets a wait: start 1000 and silenceMs 100 give left 1 at tick
        // 1100, and 0 at tick 1101, which returns.
        const std::int64_t left = start + silenceMs - currentClock().tickMs() + 1;
        if (left <= 0)
            return 0;
        // A reply that is already there costs no notifier; later rounds reuse this one, and it is
        // destroyed on return.
        if (!arrival) {
            // Readable also when the line hangs up: read() then reports it.
            arrival = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            wait.WakeOn(arrival.get(), &QSocketNotifier::activated);
        }
        wait.Wait(int(left));
    }
}

// ---------------------------------------------------------------------------
// Port list

SystemSerialPortList::SystemSerialPortList(QString sysClassTty, QString devDir)
    : m_sysClassTty(std::move(sysClassTty)), m_devDir(std::move(devDir))
{
}

QStringList SystemSerialPortList::devices() const
{
    // Only ttyUSB, ttyACM and ttyS followed by digits alone.
    static const QRegularExpression serialName("^tty(USB|ACM|S)\\d+$");
    QStringList result;
    const QDir dir(m_sysClassTty);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const auto m = serialName.match(name);
        if (!m.hasMatch())
            continue;
        const QString entry = dir.filePath(name);
        // Entries without a device link have no hardware behind them.
        if (!QFileInfo::exists(entry + "/device"))
            continue;
        if (m.captured(1) == "S") {
            // The 8250 driver registers placeholder ports without hardware: type 0.
            QFile type(entry + "/type");
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
        }
        result << m_devDir + "/" + name;
    }
    // This sorted order is the COM numbering.
    std::sort(result.begin(), result.end(), DeviceNameLess);
    return result;
}

namespace {
ISerialPortList* injectedList = nullptr;
}

ISerialPortList& serialPortList()
{
    static SystemSerialPortList system;
    return injectedList ? *injectedList : system;
}

void setSerialPortList(ISerialPortList* list) { injectedList = list; }

QString SerialDeviceForAddress(const QString& address, const ISerialPortList& list)
{
    // A path starting with '/' passes as it stands; COM3, com3 and 3 all pick the third listed
    // device; zero, a missing number, other text or a number past the list give an empty string.
    QString text = address.trimmed();
    if (text.startsWith('/'))
        return text;
    if (text.startsWith("COM", Qt::CaseInsensitive))
        text = text.mid(3);
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1)
        return {};
    const QStringList devices = list.devices();
    return number <= devices.size() ? devices.at(number - 1) : QString();
}

int SerialPortNumber(const QString& devicePath, const ISerialPortList& list)
{
    // A path not in the list gives indexOf -1, so the result is 0.
    return int(list.devices().indexOf(devicePath)) + 1;
}
