#include "fakes/SimSerialTerminal.h"
#include "fakes/SimTcpServer.h"

namespace {
constexpr int PollSliceMs = 20;   // how often the thread looks at the stop flag
}

SimSerialTerminal::SimSerialTerminal(SimTerminal& terminal) : m_terminal(terminal)
{
    if (m_line.isOpen()) m_thread = std::thread([this] { Run(); });
}

SimSerialTerminal::~SimSerialTerminal() { Stop(); }

void SimSerialTerminal::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void SimSerialTerminal::Run()
{
    QByteArray pending;
    while (!m_stop) {
        const QByteArray got = m_line.read(4096, PollSliceMs);
        if (got.isEmpty()) continue;
        pending.append(got);
        // A line has no connection to close: an emission that would close it only ends.
        for (const QByteArray& frame : SimTakeRequestFrames(pending))
            for (const TSimEmission& e : m_terminal.Respond(frame))
                if (!SimWriteEmission(m_line.masterFd(), e, m_stop)) break;
    }
}
