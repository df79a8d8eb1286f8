#include "platform/EventPump.h"
#include "platform/Clock.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

void ProcessMessages() { QCoreApplication::processEvents(); }

void PumpSleep(int ms)
{
    if (ms <= 0) {
        ProcessMessages();
        return;
    }
    // A local loop sleeps in the event dispatcher instead of spinning on processEvents().
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QThread::msleep(ms);
        return;
    }
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Once the program's end is asked for, a local loop returns at once: the wait still
    // lasts its time, so that whoever waits does not go on early.
    if (const qint64 left = ms - waited.elapsed(); left > 0) QThread::msleep(ulong(left));
}

void RunBesideWindow(const std::function<void()>& work)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // A loop that returns early (the program's end) still waits for the work.
    worker->wait();
}

namespace {
std::atomic<bool> waitsGivenUp{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The Waits in progress on this thread (one inside another when a handler waits too).
thread_local std::vector<TEventWait*> runningWaits;
}

void GiveUpWaits()
{
    waitsGivenUp = true;
    WakeWaits();
}

bool WaitsGivenUp() { return waitsGivenUp; }

void WakeWaits()
{
    for (TEventWait* wait : runningWaits) wait->Wake();
}

void GiveUpWaitsInSignalHandler() noexcept { waitsGivenUp.store(true); }

TEventWait::TEventWait()
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timeout, &QTimer::timeout, &m_loop, &QEventLoop::quit);
}

bool TEventWait::Wait(int ms)
{
    if (ms <= 0 || waitsGivenUp) {
        QCoreApplication::processEvents();
        return !waitsGivenUp;
    }
    // The clock decides how long the thread may sleep before it looks at the time again:
    // the whole wait on the system clock, short steps on a clock that tests move.
    // A Wait nested in a running one may wake it sooner, never later than it asked.
    const int step = currentClock().sleepMs(ms);
    if (!m_loop.isRunning() || !m_timeout.isActive() || m_timeout.remainingTime() > step) m_timeout.start(step);
    // A thread that is being quit starts no loop, nor does a Wait nested in a running
    // one: one pass that may sleep serves instead.
    runningWaits.push_back(this);
    if (m_loop.isRunning() || m_loop.exec() < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    runningWaits.erase(std::find(runningWaits.begin(), runningWaits.end(), this));
    // A timer left running would only wake the dispatcher later for nothing; a nested
    // Wait leaves it to the one it runs in, which would otherwise lose its time-out.
    if (!m_loop.isRunning()) m_timeout.stop();
    return !waitsGivenUp;
}
