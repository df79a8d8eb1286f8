#include "platform/StopSignals.h"
#include "platform/EventPump.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = {-1, -1};   // [0] written by the handler, [1] read on the GUI thread
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void SetStopSignalAction(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    // No stop signal interrupts the handler: the first one in is the one handled.
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = flags;
    for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

// Only async-signal-safe calls here. The first stop signal puts every stop signal back
// to the default, so a program that cannot end (a hung command) still ends at the
// second, whichever kind it is. A stop signal always ends the program: from this moment
// nothing more is asked of a terminal, even while the message loop has not yet run the
// program's stop (a request about to go out between two pumps stays in).
void HandleStopSignal(int)
{
    const int saved = errno;
    SetStopSignalAction(SIG_DFL, 0);
    GiveUpWaitsInSignalHandler();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals()
{
    if (g_pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pair[1], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Arrived(); });
    SetStopSignalAction(HandleStopSignal, SA_RESTART);
}

TStopSignals::~TStopSignals()
{
    // Back to the default before the notifier goes: a late signal ends the process.
    SetStopSignalAction(SIG_DFL, 0);
}

void TStopSignals::OnStop(std::function<void()> stop)
{
    m_stop = std::move(stop);
    if (m_signalled && m_stop) m_stop();
}

void TStopSignals::Arrived()
{
    char bytes[16];
    while (::read(g_pair[1], bytes, sizeof bytes) > 0) {}
    if (m_signalled) return;   // one stop is enough: the close is on its way
    m_signalled = true;
    if (m_stop) m_stop();
}
