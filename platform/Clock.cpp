/*
 * Supplies system time: local wall-clock time from Qt and monotonic milliseconds from the steady
 * clock.
 */
#include "platform/Clock.h"
#include <chrono>

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

std::int64_t Clock::tickMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static Clock systemClock;
static Clock* injectedClock = nullptr;

// An injected clock stays in use until setClock(nullptr) is called.
Clock& currentClock() { return injectedClock ? *injectedClock : systemClock; }
void setClock(Clock* clock) { injectedClock = clock; }
