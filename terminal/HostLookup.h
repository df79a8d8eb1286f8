#pragma once
// Host names of network terminals, looked up on a thread of their own. The system's
// resolver may take far longer than a connect may wait (a name server that does not
// answer is asked again and again, for seconds): a look-up that its caller gave up on
// is left to end by itself, and nothing waits for it, neither the caller nor the
// program at its end. Its answer, should it come, is dropped.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What a resolver answered: the addresses, or why there are none.
struct THostAnswer {
    QList<QHostAddress> Addresses;
    int Error = 0;         // 0, or the resolver's code (EAI_NONAME, EAI_AGAIN, ...)
    int SystemError = 0;   // the error number where Error is EAI_SYSTEM
};

// Answers one name, taking as long as it takes; runs on the look-up's own thread.
using THostResolver = std::function<THostAnswer(const QString& host)>;
// The system's resolver: the addresses of host for a TCP connection.
THostAnswer SystemResolve(const QString& host);
// Tests answer names with a resolver of their own; an empty one restores the system's.
void SetHostResolver(THostResolver resolver);

// Why a look-up found no address, in the program's words (the language files) for the
// resolver's usual answers, else in the system resolver's, in the language that
// SystemReason follows.
QString HostAnswerReason(const THostAnswer& answer);
// Why a connect, a connection or a listen failed (an error number), in the program's words
// for the reasons of the network, so that a memo or a box in the user's language never
// carries the system's English where the system has no messages of that language; any
// other error number in SystemReason's.
QString SocketReason(int errnum);

// One look-up, started by the constructor.
class THostLookup {
public:
    explicit THostLookup(const QString& host);
    ~THostLookup();
    THostLookup(const THostLookup&) = delete;
    THostLookup& operator=(const THostLookup&) = delete;

    // Becomes readable once the answer is there (for a socket notifier); -1 when the
    // answer was there at once.
    int ReadyDescriptor() const;
    // The answer, once it came.
    std::optional<THostAnswer> Answer() const;

private:
    struct TState;
    std::shared_ptr<TState> m_state;
};
