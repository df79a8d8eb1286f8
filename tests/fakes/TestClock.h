#pragma once
// A clock for tests. Its wall-clock time is the one the test sets (the real time when
// none is given). Its tick stands still: time-outs run only when the test advances it,
// or when a simulated terminal falls silent (SimFallSilent), so that no test waits on a
// real time-out and no answer comes "too late" on a loaded machine. Installed for the
// object's lifetime; the clock installed before it comes back afterwards.
#include "platform/Clock.h"
#include <algorithm>
#include <atomic>
#include <cstdint>

// The tick of every TestClock. Shared and atomic: the simulated terminals move it from
// their own threads.
std::atomic<std::int64_t>& TestTick();
// Moves every TestClock on by ms.
inline void AdvanceTestTick(std::int64_t ms) { TestTick() += ms; }

class TestClock : public Clock {
public:
    TestClock() : m_previous(&currentClock()) { setClock(this); }
    explicit TestClock(const QDateTime& now) : TestClock() { m_now = now; }
    ~TestClock() override { setClock(m_previous); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    QDateTime now() const override { return m_now.isValid() ? m_now : Clock::now(); }
    std::int64_t tickMs() const override { return TestTick(); }
    // The tick moves only when a test or a simulated terminal moves it: a wait looks
    // at it again every few milliseconds.
    int sleepMs(int ms) const override { return std::min(ms, 5); }
    void Set(const QDateTime& now) { m_now = now; }
    void Advance(std::int64_t ms) { AdvanceTestTick(ms); }

private:
    Clock* m_previous;
    QDateTime m_now;
};

// A test clock that moves on by `step` milliseconds at every look at its tick: an
// operation that looks once a record sees that much time go by with each record.
class TSteppingClock : public TestClock {
public:
    explicit TSteppingClock(std::int64_t step) : m_step(step) {}
    std::int64_t tickMs() const override { return TestTick() += m_step; }

private:
    std::int64_t m_step;
};
