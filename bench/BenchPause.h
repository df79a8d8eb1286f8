#pragma once
// The longest time the event loop went without a pass while the meter lives: a zero
// timer fires on every pass, so an action that pumps events shows short pauses however
// long it runs, and one that holds the window shows its whole length.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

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
