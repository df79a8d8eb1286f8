#pragma once
// Serves one SimTerminal on a pseudo-terminal, the way a terminal on a serial line
// (link modes 0 and 2) answers: the program opens Port(); requests are reassembled
// from the master side and answered with the terminal's emissions, pauses included,
// on a thread of its own.
#include "fakes/PseudoTerminal.h"
#include "fakes/SimTerminal.h"
#include <atomic>
#include <thread>

class SimSerialTerminal {
public:
    explicit SimSerialTerminal(SimTerminal& terminal);
    ~SimSerialTerminal();
    SimSerialTerminal(const SimSerialTerminal&) = delete;
    SimSerialTerminal& operator=(const SimSerialTerminal&) = delete;

    bool IsOpen() const { return m_line.isOpen(); }
    QString Port() const { return m_line.slavePath(); }
    void Stop();

private:
    void Run();

    SimTerminal& m_terminal;
    PseudoTerminal m_line;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
