#pragma once
// A name server for the tests, in place of the system's resolver for the object's
// lifetime. The names it is given answer at once with their address; the names it is
// told it does not know answer at once that there is no such name; every other name
// is held without an answer, as by a name server that does not answer, until the
// object goes: then they answer that the name server failed, to nobody waiting.
#include "terminal/HostLookup.h"
#include <QObject>
#include <functional>
#include <memory>

class TStandInResolver {
public:
    TStandInResolver();
    ~TStandInResolver();
    TStandInResolver(const TStandInResolver&) = delete;
    TStandInResolver& operator=(const TStandInResolver&) = delete;

    void Add(const QString& name, const QHostAddress& address);
    void Unknown(const QString& name);
    // The look-ups held without an answer so far.
    int Held() const;
    // Runs `then` from the event loop once one more look-up is held than now: e.g. moves
    // the test clock past the connect time once the name server keeps the look-up.
    void OnNextHeld(std::function<void()> then);

private:
    struct TState;
    std::shared_ptr<TState> m_state;
    QObject m_context;   // of the waits for a look-up held
};
