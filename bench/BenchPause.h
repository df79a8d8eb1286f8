#pragma once
// The longest time the event loop went without a pass while the meter lives: a zero
// timer fires on every pass, so an action that pumps events shows short pauses however
// long it runs, and one that holds the window shows its whole length.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

class TPauseMeter {
public:
    TPauseMeter()
    {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start(0);
    }
    qint64 Longest() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// An action's time and the longest the window went unanswered during it.
struct TTimed {
    double seconds = 0;
    qint64 longestPauseMs = 0;
};

inline TTimed Time(const std::function<void()>& action)
{
    TPauseMeter pauses;
    QElapsedTimer t;
    t.start();
    action();
    return {t.elapsed() / 1000.0, pauses.Longest()};
}

// One line: the action at the small and the large size, and their ratio.
inline void PrintTimed(const char* name, const TTimed& small, const TTimed& large)
{
    std::printf("  %-34s %8.3f s (pause %6lld ms)  %8.3f s (pause %6lld ms)  ratio %7.1f\n", name, small.seconds,
                small.longestPauseMs, large.seconds, large.longestPauseMs,
                small.seconds > 0 ? large.seconds / small.seconds : 0.0);
}
