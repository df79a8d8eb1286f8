#pragma once
// A serial port on termios with the five operations the serial links use:
// open, line settings, non-blocking read, write, close. It works the same on a
// real device (ttyUSB*, ttyACM*, ttyS*) and on a pseudo-terminal (tests).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Line settings of the two serial link modes (8 data bits, no parity, 1 stop bit).
constexpr int SerialBaudUsbDriver = 57600;  // link mode 0, also the COM-port probe
constexpr int SerialBaudRs485 = 9600;       // link mode 2

enum class SerialParity { None, Odd, Even };

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device (read/write, not as controlling terminal, non-blocking) and
    // puts the line in raw mode. False when it cannot be opened or is not a tty.
    // A port already open is closed first.
    bool open(const QString& devicePath);
    // Applies baud rate and framing; raw bytes, no flow control, reads never wait.
    // False for an unsupported rate or framing, or when the port is not open.
    bool configure(int baudRate, int dataBits = 8, SerialParity parity = SerialParity::None,
                   int stopBits = 1);
    // What has arrived, at most maxCount bytes, without waiting.
    // > 0: bytes delivered; 0: nothing waiting; -1: the port is closed or gone (unplugged).
    int read(unsigned char* buffer, int maxCount);
    // How many bytes have arrived and wait to be read (0 when none or the port is closed).
    int waiting() const;
    // Sends all bytes (waits at most writeTimeoutMs for room in the output queue).
    // Returns the count sent; less than count only on an error or a stuck line.
    int write(const unsigned char* bytes, int count, int writeTimeoutMs = 1000);
    // Drops bytes that arrived and were not read, so a late reply of an earlier
    // exchange is never taken for the answer to the next request.
    void discardInput();
    void close();

    bool isOpen() const { return m_fd >= 0; }
    QString devicePath() const { return m_path; }
    // What failed last: the device and the system's reason, "/dev/ttyUSB0 (Permission denied)".
    QString errorString() const { return m_error; }

    // Waits for the next chunk and returns as soon as anything arrived (at most
    // maxCount bytes), serving events meanwhile (the thread sleeps until the line has
    // news). 0 when more than silenceMs passed from the call without any byte; -1 when
    // the port is gone. Called again after each arrival, the time-out runs since the
    // last arrival.
    int readChunk(unsigned char* buffer, int maxCount, int silenceMs);
    // The same, with the silence counted from sinceTick (a tick of currentClock())
    // instead of from the call. Bytes already waiting are returned however late it is.
    // Returns 0 as for silence, too, once giveUp (when given) says the wait is over; it
    // is asked whenever the wait wakes (WakeWaits).
    int readChunkSince(unsigned char* buffer, int maxCount, int silenceMs, std::int64_t sinceTick,
                       const std::function<bool()>& giveUp = {});

private:
    // The port's device with the system's reason for errnum, in the one form.
    bool fail(int errnum);

    int m_fd = -1;
    QString m_path;
    QString m_error;
};

// The platform's serial-port list: COM n is port n of this list.
class ISerialPortList {
public:
    virtual ~ISerialPortList() = default;
    // Device paths sorted by device name (numbers within names in numeric order).
    virtual QStringList devices() const = 0;
};

// The serial devices of /sys/class/tty: ttyUSB*, ttyACM* and ttyS* that have a
// device behind them (a ttyS* whose port type is unknown is only a placeholder).
class SystemSerialPortList : public ISerialPortList {
public:
    explicit SystemSerialPortList(QString sysClassTty = "/sys/class/tty", QString devDir = "/dev");
    QStringList devices() const override;

private:
    QString m_sysClassTty;
    QString m_devDir;
};

// A fixed list (tests, or a list chosen elsewhere).
class FixedSerialPortList : public ISerialPortList {
public:
    explicit FixedSerialPortList(QStringList devices) : m_devices(std::move(devices)) {}
    QStringList devices() const override { return m_devices; }

private:
    QStringList m_devices;
};

// The list in use; tests install their own, nullptr restores the system list.
ISerialPortList& serialPortList();
void setSerialPortList(ISerialPortList* list);

// The device an address names: a port number n ("3", or "COM3") is port n of the
// list, counted from 1; an absolute device path is used as it is. Empty when the
// number is out of range or the address is neither.
QString SerialDeviceForAddress(const QString& address, const ISerialPortList& list = serialPortList());
// The port number of a device in the list (1-based), 0 when it is not listed.
int SerialPortNumber(const QString& devicePath, const ISerialPortList& list = serialPortList());
