#pragma once
// The stop signals of a desktop session (SIGTERM at logout or shutdown or from kill,
// SIGINT from a terminal, SIGHUP when the terminal goes) end a program as closing its
// window does. A signal arrives at any point of the program, so its handler only
// writes a byte into a socket pair; the GUI thread reads it in its message loop (and
// in every pump of a running command) and calls what the program gave.
#include <functional>
#include <memory>

class QSocketNotifier;

class TStopSignals {
public:
    // Needs the application object. Until OnStop is given, a signal is kept and
    // handed over once it is.
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    void OnStop(std::function<void()> stop);
    // True when a stop signal has arrived (it may wait for its handler still).
    bool Signalled() const { return m_signalled; }

private:
    void Arrived();
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_stop;
    bool m_signalled = false;
};
