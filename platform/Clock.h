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
    // How long a wait for ms of this clock may sleep in real time before it looks at
    // the clock again: all of it here; a clock that does not follow real time answers less.
    virtual int sleepMs(int ms) const { return ms; }
};

Clock& currentClock();
// Tests install their own clock; nullptr restores the system clock.
void setClock(Clock* clock);
