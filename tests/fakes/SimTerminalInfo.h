#pragma once
// The simulated terminal's identity and network record: machine number (0x74/0x75 and
// 0x46/0x47 alike), serial text (0x24), and the 27-byte network record kept in wire
// order (0x3A/0x3B; a write of another length is refused with return code 1).
#include "fakes/SimTerminal.h"
#include <mutex>

class SimTerminalInfo {
public:
    SimTerminalInfo();
    void Install(SimTerminal& terminal);

    void SetMachineNumber(quint32 number);
    quint32 MachineNumber() const;
    void SetSerial(const QByteArray& serial);   // sent as given, at most 16 bytes
    void SetNetRecord(const QByteArray& wire27);
    QByteArray NetRecord() const;

private:
    mutable std::mutex m_mutex;
    quint32 m_machineNumber = 1;
    QByteArray m_serial = "SIM0000012345";
    QByteArray m_net;
};
