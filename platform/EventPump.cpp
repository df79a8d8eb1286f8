#include "platform/EventPump.h"
#include <QCoreApplication>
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
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
