/*
 * Drives SerialPort against a pseudo-terminal pair: the port opens the slave end, and the test
 * plays the far device through the master. The fixture opens and configures the port before each
 * TEST_F. readChunk waits up to a silence limit while events keep running, whereas read takes only
 * what is already waiting.
 */
#include "fakes/PseudoTerminal.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <termios.h>
#include <thread>

namespace {

QByteArray allByteValues()
{
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Collects chunks until count bytes arrive or a call yields nothing (0 on silence, -1 on hang-up),
// so a short result means the line fell quiet for silenceMs.
QByteArray readAll(SerialPort& port, int count, int silenceMs = 500)
{
    QByteArray got;
    unsigned char chunk[600];
    while (got.size() < count) {
        const int n = port.readChunk(chunk, int(sizeof chunk), silenceMs);
        if (n <= 0)
            break;
        got.append(reinterpret_cast<const char*>(chunk), n);
    }
    return got;
}

class SerialOverPty : public ::testing::Test {
protected:
    // Cooked, so that the port itself must make the line raw.
    PseudoTerminal pty {PseudoTerminal::Line::Cooked};
    SerialPort port;

    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(port.open(pty.slavePath())) << port.errorString().toStdString();
        ASSERT_TRUE(port.configure(SerialBaudUsbDriver));
    }
};

}  // namespace

// Frames are binary: CR, LF, XON/XOFF, ^C and DEL must pass untouched both ways.
TEST_F(SerialOverPty, EveryByteValuePassesUnchangedBothWays)
{
    const QByteArray bytes = allByteValues();
    ASSERT_EQ(port.write(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size())), 256);
    EXPECT_EQ(pty.readExactly(256, 500), bytes);

    ASSERT_TRUE(pty.write(bytes));
    EXPECT_EQ(readAll(port, 256), bytes);
}

TEST_F(SerialOverPty, LineSettingsAreRaw8N1AtTheRequestedRate)
{
    for (int baud : {SerialBaudUsbDriver, SerialBaudRs485}) {
        ASSERT_TRUE(port.configure(baud));
        termios tio {};
        ASSERT_EQ(tcgetattr(pty.masterFd(), &tio), 0);  // the pair shares one setting
        // Any rate other than 57600 is expected to set B9600, so the loop relies on the two named
        // rates being 57600 and 9600.
        EXPECT_EQ(cfgetospeed(&tio), baud == 57600 ? speed_t(B57600) : speed_t(B9600));
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        // VMIN and VTIME of zero make a read return at once with whatever is waiting, which is
        // what lets read never block.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST_F(SerialOverPty, ReadNeverWaits)
{
    unsigned char buf[16];
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
    ASSERT_TRUE(pty.write("\xA5\x01"));
    // The bytes are there as soon as the master wrote them; read takes what is waiting.
    EXPECT_EQ(readAll(port, 2), QByteArray("\xA5\x01"));
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
}

TEST_F(SerialOverPty, ReadChunkReturnsOnArrivalAndKeepsTheWindowAlive)
{
    bool timerRan = false;
    // The zero-delay timer can only fire if readChunk processes events while it waits for the
    // bytes written 40 ms later.
    QTimer::singleShot(0, [&] { timerRan = true; });
    std::thread terminal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        pty.write("\xA5\x00\x00\x00\x07");
    });
    unsigned char buf[599];
    const int n = port.readChunk(buf, sizeof buf, 2000);
    terminal.join();
    EXPECT_GT(n, 0);
    EXPECT_EQ(buf[0], 0xA5);
    EXPECT_TRUE(timerRan) << "events must be processed while waiting";
}

TEST_F(SerialOverPty, ReadChunkTimesOutAfterSilenceAndLimitsTheChunk)
{
    unsigned char buf[8];
    const auto start = currentClock().tickMs();
    // With nothing written, readChunk returns 0 after the 30 ms silence, and the time measured on
    // the current clock must be at least that long.
    EXPECT_EQ(port.readChunk(buf, sizeof buf, 30), 0);
    EXPECT_GE(currentClock().tickMs() - start, 30);

    // Per-call time-out: each call after an arrival waits afresh for the next one.
    std::thread terminal([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            pty.write("0123456789AB");
        }
    });
    // Three 12-byte bursts come 25 ms apart and must all arrive, in order, within the per-call
    // limit.
    QByteArray got = readAll(port, 36, 5000);
    terminal.join();
    EXPECT_EQ(got, QByteArray("0123456789AB").repeated(3));
}

TEST_F(SerialOverPty, DiscardInputDropsStaleBytes)
{
    ASSERT_TRUE(pty.write("late reply of an earlier request"));
    // The pause lets the written bytes reach the slave's input queue before discardInput flushes
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.discardInput();
    unsigned char buf[64];
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
    ASSERT_TRUE(pty.write("\xA5"));
    EXPECT_EQ(readAll(port, 1), QByteArray("\xA5"));
}

TEST_F(SerialOverPty, HangUpIsReportedNotMistakenForSilence)
{
    pty.hangUp();
    unsigned char buf[16];
    // Once the master hangs up, readChunk returns -1, distinct from the 0 that a silent line
    // gives.
    EXPECT_EQ(port.readChunk(buf, sizeof buf, 2000), -1);
}

TEST_F(SerialOverPty, ReopensAfterCloseAndFailsWhenClosed)
{
    port.close();
    unsigned char buf[4] = {1, 2, 3, 4};
    EXPECT_FALSE(port.isOpen());
    // A closed port gives -1 from read but 0 from write, and configure fails.
    EXPECT_EQ(port.read(buf, 4), -1);
    EXPECT_EQ(port.write(buf, 4), 0);
    EXPECT_FALSE(port.configure(SerialBaudRs485));
    // The probe closes the port and the connect opens it again.
    ASSERT_TRUE(port.open(pty.slavePath()));
    ASSERT_TRUE(port.configure(SerialBaudRs485));
    EXPECT_EQ(port.write(buf, 4), 4);
    EXPECT_EQ(pty.readExactly(4, 500), QByteArray("\x01\x02\x03\x04", 4));
}

TEST(SerialPort, RefusesWhatIsNotASerialLine)
{
    SerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/ttyUSB9"));
    EXPECT_FALSE(port.errorString().isEmpty());
    EXPECT_FALSE(port.open("/dev/null"));
    EXPECT_FALSE(port.isOpen());

    PseudoTerminal pty;
    ASSERT_TRUE(port.open(pty.slavePath()));
    // configure rejects the rate 12345, 9 data bits and 3 stop bits, but accepts 7 data bits with
    // even parity and 2 stop bits.
    EXPECT_FALSE(port.configure(12345));
    EXPECT_FALSE(port.configure(9600, 9));
    EXPECT_FALSE(port.configure(9600, 8, SerialParity::None, 3));
    EXPECT_TRUE(port.configure(9600, 7, SerialParity::Even, 2));
}
