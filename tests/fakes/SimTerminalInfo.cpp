/*
 * Answers a SimTerminal's identity and network-record requests from state kept here under its own
 * mutex, so handlers running on the terminal's transport thread and the test's setters and getters
 * can run at the same time. Install registers lambdas that capture this, so this object must
 * outlive the terminal's use of them.
 */
#include "fakes/SimTerminalInfo.h"

SimTerminalInfo::SimTerminalInfo()
{
    // 192.168.1.201, mask 255.255.255.0, MAC 00-1A-2B-3C-4D-5E, gateway 192.168.1.1,
    // server 192.168.1.10, byte 22 = 7, port 5010, client mode, byte 26 = 9.
    m_net = QByteArray::fromHex("C0A801C9" "FFFFFF00" "001A2B3C4D5E" "C0A80101" "C0A8010A" "07" "1392" "01" "09");
}

void SimTerminalInfo::Install(SimTerminal& terminal)
{
    auto readNumber = [this](const QByteArray&, quint8&) {
        std::lock_guard lock(m_mutex);
        QByteArray out;
        // Big-endian: the top byte goes first, so 0x01020304 comes out as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8) out.append(char(quint8(m_machineNumber >> shift)));
        return out;
    };
    auto writeNumber = [this](const QByteArray& data, quint8& rc) {
        std::lock_guard lock(m_mutex);
        // A write of any other length leaves the number unchanged and answers return code 1 with
        // no data.
        if (data.size() != 4) {
            rc = 1;
            return QByteArray();
        }
        // Rebuilds the number with the first byte highest, the reverse of readNumber.
        m_machineNumber = quint32(SimByte(data, 0)) << 24 | SimByte(data, 1) << 16 | SimByte(data, 2) << 8 | SimByte(data, 3);
        return QByteArray();
    };
    // Both command pairs share one number, so a write through 0x47 reads back through 0x74.
    terminal.SetHandler(0x74, readNumber);
    terminal.SetHandler(0x46, readNumber);
    terminal.SetHandler(0x75, writeNumber);
    terminal.SetHandler(0x47, writeNumber);
    terminal.SetHandler(0x24, [this](const QByteArray&, quint8&) {
        std::lock_guard lock(m_mutex);
        // A longer serial is cut to its first 16 bytes; a shorter one goes out as it is, unpadded.
        return m_serial.left(16);
    });
    // NetRecord and SetNetRecord take the lock themselves, so these handlers call them without
    // holding it, since std::mutex is not recursive.
    terminal.SetHandler(0x3A, [this](const QByteArray&, quint8&) { return NetRecord(); });
    terminal.SetHandler(0x3B, [this](const QByteArray& data, quint8& rc) {
        if (data.size() == 27)
            SetNetRecord(data);
        else
            rc = 1;
        return QByteArray();
    });
}

void SimTerminalInfo::SetMachineNumber(quint32 number) { std::lock_guard lock(m_mutex); m_machineNumber = number; }
quint32 SimTerminalInfo::MachineNumber() const { std::lock_guard lock(m_mutex); return m_machineNumber; }
void SimTerminalInfo::SetSerial(const QByteArray& serial) { std::lock_guard lock(m_mutex); m_serial = serial; }
void SimTerminalInfo::SetNetRecord(const QByteArray& wire27) { std::lock_guard lock(m_mutex); m_net = wire27; }
QByteArray SimTerminalInfo::NetRecord() const { std::lock_guard lock(m_mutex); return m_net; }
