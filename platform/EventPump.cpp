#include "platform/EventPump.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
