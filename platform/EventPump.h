#pragma once
// Long work runs on the GUI thread and keeps the window alive by pumping events.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

// One pass of the event loop (Application.ProcessMessages).
void ProcessMessages();
// Waits ms milliseconds while pumping events (Sleep where the program must stay responsive).
void PumpSleep(int ms);
// Runs work on a thread of its own while the window's events are served, and returns once
// it has ended: a call that blocks in the system (a device's command, a sync of the disk)
// holds no window. Off the window's thread the work runs on the caller's.
void RunBesideWindow(const std::function<void()>& work);

// Once the program is ending (its close confirmed, a stop signal), nothing is waited for
// any more: every TEventWait in progress wakes, and every later one returns at once. A
// wait for the outside world (a terminal's reply, a connect, a name's look-up) then gives
// up, whatever the other side does, so that the window answers and the program ends at
// once. There is no way back: only the end comes after it.
void GiveUpWaits();
bool WaitsGivenUp();
// Wakes every TEventWait in progress, so that each caller looks again at what it waits
// for (the user asked for something that may end it); later waits are not affected.
void WakeWaits();
// The same from a signal handler (async-signal-safe): only the mark is set, so that no
// request goes out from the moment the signal came, even before the program's message
// loop has handled it; the Waits in progress wake when it does.
void GiveUpWaitsInSignalHandler() noexcept;

// A wait that serves the window's events (repaint, the stop button, terminals that
// connect in) until something it was told of happens or a time of the clock has
// passed. The thread sleeps in the event dispatcher meanwhile, so waiting for a slow
// terminal costs no processor time. The caller looks at what it waits for before and
// after each Wait: a wake-up only says that something may have changed.
class TEventWait {
public:
    TEventWait();
    // Any emission of the signal ends the Wait in progress.
    template <class Sender, class Signal> void WakeOn(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, [this] { Wake(); });
    }
    // Ends the Wait in progress; nothing when none runs.
    void Wake() { m_loop.quit(); }
    // Serves events until a wake-up or until ms of currentClock() have passed (at least
    // one pass of the event loop when ms <= 0). False once waits are given up
    // (GiveUpWaits): the caller gives up what it waits for.
    bool Wait(int ms);

private:
    QEventLoop m_loop;
    QTimer m_timeout;   // made once: a timer made per wait cost about as much as the rest of the wait's own work
};
