#pragma once
// Every wait and every "now" goes through this clock so that tests can inject
// time and run time-outs in milliseconds.
#include <QDateTime>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;          // local wall-clock time
    virtual std::int64_t tickMs() const;    // monotonic milliseconds (GetTickCount)
};

Clock& currentClock();
// Tests install their own clock; nullptr restores the system clock.
void setClock(Clock* clock);
