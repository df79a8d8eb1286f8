#pragma once
// The simulated terminal behind a fake CD-ROM-type drive (link mode 3): it answers the
// vendor probe with AA 55, takes each request frame from a vendor write command and
// hands its reply out to the vendor read commands that follow, one emission per read
// (so a busy reply comes before the real one), padded with zeros to the read length.
#include "fakes/FakeScsiDevice.h"
#include "fakes/SimTerminal.h"
#include <atomic>
#include <deque>
#include <mutex>

class SimScsiTerminal {
public:
    explicit SimScsiTerminal(SimTerminal& terminal) : m_terminal(terminal) {}
    // The handler to plug into a FakeScsiDrive; valid while this object lives.
    FakeScsiDrive::Handler Handler();

    std::atomic<bool> failWrites{false};
    std::atomic<bool> failReads{false};
    QByteArray probeAnswer = QByteArray::fromHex("AA55");

private:
    ScsiResult Execute(const ScsiCommand& command);

    SimTerminal& m_terminal;
    std::mutex m_mutex;
    std::deque<QByteArray> m_pending;
};
