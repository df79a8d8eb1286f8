#pragma once
// A clock whose wall-clock time the test sets; its tick stays real so that link
// time-outs (injected in ms) still run. Installed for the object's lifetime.
#include "platform/Clock.h"

class TestClock : public Clock {
public:
    explicit TestClock(const QDateTime& now) : m_now(now) { setClock(this); }
    ~TestClock() override { setClock(nullptr); }
    QDateTime now() const override { return m_now; }
    void Set(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
};
