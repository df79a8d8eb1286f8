#include "platform/EventPump.h"
#include "platform/Clock.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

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

void TEventWait::Wait(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // The clock decides how long the thread may sleep before it looks at the time again:
    // the whole wait on the system clock, short steps on a clock that tests move.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    timeout.start(currentClock().sleepMs(ms));
    // A thread that is being quit starts no loop: one pass that may sleep serves instead.
    if (m_loop.exec() < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
