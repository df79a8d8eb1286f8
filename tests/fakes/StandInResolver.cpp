/*
 * Installs a host resolver that answers from two tables and blocks every other look-up until
 * destruction. The state sits in a shared TState, and the resolver lambda holds its own copy of
 * the pointer, so a look-up still blocked when the object goes keeps the mutex and condition
 * variable alive. Add and Unknown fill the tables, and Held and OnNextHeld let a test see when a
 * look-up has begun waiting.
 */
#include "fakes/StandInResolver.h"
#include <QHash>
#include <QSet>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <netdb.h>

// Shared with the look-ups' threads, which may outlive the object.
struct TStandInResolver::TState {
    std::mutex Mutex;
    std::condition_variable Released;
    bool Gone = false;
    int Held = 0;
    QHash<QString, QHostAddress> Known;
    QSet<QString> Unknown;
};

TStandInResolver::TStandInResolver() : m_state(std::make_shared<TState>())
{
    SetHostResolver([state = m_state](const QString& host) {
        std::unique_lock lock(state->Mutex);
        THostAnswer answer;
        // Known is checked first, so it wins when a name is in both tables.
        if (state->Known.contains(host)) {
            answer.Addresses = {state->Known.value(host)};
            return answer;
        }
        if (state->Unknown.contains(host)) {
            answer.Error = EAI_NONAME;
            return answer;
        }
        // Counted under the lock before the wait, which releases it, so Held sees the look-up as
        // soon as it blocks; the count is never lowered.
        ++state->Held;
        // Only Gone ends the wait, so a spurious wake-up leaves the look-up blocked.
        state->Released.wait(lock, [&] { return state->Gone; });
        answer.Error = EAI_FAIL;
        return answer;
    });
}

TStandInResolver::~TStandInResolver()
{
    SetHostResolver({});
    const std::lock_guard lock(m_state->Mutex);
    m_state->Gone = true;
    m_state->Released.notify_all();
}

void TStandInResolver::Add(const QString& name, const QHostAddress& address)
{
    const std::lock_guard lock(m_state->Mutex);
    m_state->Known.insert(name, address);
}

void TStandInResolver::Unknown(const QString& name)
{
    const std::lock_guard lock(m_state->Mutex);
    m_state->Unknown.insert(name);
}

int TStandInResolver::Held() const
{
    const std::lock_guard lock(m_state->Mutex);
    return m_state->Held;
}

void TStandInResolver::OnNextHeld(std::function<void()> then)
{
    auto* poll = new QTimer(&m_context);
    // held is captured now, so only a look-up held after this call runs then, not one that was
    // already held.
    QObject::connect(poll, &QTimer::timeout, &m_context, [this, poll, then = std::move(then), held = Held()] {
        if (Held() <= held) return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    // The timer is a child of m_context, so a poll that never fires goes with the object.
    poll->start(1);
}
