/*
 * Resolves host names on a detached thread, so the caller can wait on ReadyDescriptor and then
 * read Answer. It also turns resolver error codes and errno values into localized reason text. The
 * resolver is getaddrinfo unless SetHostResolver replaced it under resolverMutex. Each lookup
 * copies the resolver when it is constructed, so a later replacement leaves running lookups alone.
 */
#include "terminal/HostLookup.h"
#include "core/Language.h"
#include "platform/SystemReason.h"
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
std::mutex resolverMutex;
THostResolver resolver;   // empty: the system's
}

THostAnswer SystemResolve(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    THostAnswer answer;
    // A name of other than ASCII letters is asked in its ASCII form, as name servers know it.
    QByteArray name = QUrl::toAce(host);
    // toAce yields nothing for a name it cannot convert; the UTF-8 bytes are asked for then.
    if (name.isEmpty()) name = host.toUtf8();
    answer.Error = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    // errno is read straight after the call, before anything else can overwrite it.
    if (answer.Error == EAI_SYSTEM) answer.SystemError = errno;
    if (answer.Error != 0) return answer;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const QHostAddress address(a->ai_addr);
        // A host listed once per protocol or socket type would repeat an address; each address is
        // kept once.
        if (!address.isNull() && !answer.Addresses.contains(address)) answer.Addresses << address;
    }
    ::freeaddrinfo(found);
    // An answer with no usable address counts as an unknown name, so callers need only test Error.
    if (answer.Addresses.isEmpty()) answer.Error = EAI_NONAME;
    return answer;
}

void SetHostResolver(THostResolver r)
{
    const std::lock_guard lock(resolverMutex);
    resolver = std::move(r);
}

QString HostAnswerReason(const THostAnswer& answer)
{
    if (answer.Error == EAI_SYSTEM) return SocketReason(answer.SystemError);
    switch (answer.Error) {
    // A successful answer asked for a reason reads as an unknown name.
    case 0:
    case EAI_NONAME: return MessageText("MsgHostUnknown", QStringLiteral("未知的名称或服务"));
#ifdef EAI_NODATA
    case EAI_NODATA: return MessageText("MsgHostNoAddress", QStringLiteral("主机名没有关联的地址"));
#endif
    case EAI_AGAIN: return MessageText("MsgHostLookUpAgain", QStringLiteral("暂时无法解析主机名"));
    case EAI_FAIL: return MessageText("MsgHostLookUpFailed", QStringLiteral("名称解析中出现无法恢复的错误"));
    default: return ResolverReason(answer.Error);
    }
}

QString SocketReason(int errnum)
{
    struct TWords {
        int Errnum;
        const char* Key;
        const char* Default;
    };
    static const TWords words[] = {
        {ECONNREFUSED, "MsgSocketRefused", "拒绝连接"},
        {ETIMEDOUT, "MsgSocketTimedOut", "连接超时"},
        {ECANCELED, "MsgSocketCanceled", "操作已取消"},
        {EHOSTUNREACH, "MsgSocketNoRoute", "没有到主机的路由"},
        {ENETUNREACH, "MsgSocketNetUnreachable", "网络不可达"},
        {ENETDOWN, "MsgSocketNetDown", "网络已关闭"},
        {EHOSTDOWN, "MsgSocketHostDown", "主机关闭"},
        {ECONNRESET, "MsgSocketReset", "连接被对方重置"},
        {ECONNABORTED, "MsgSocketAborted", "连接被中止"},
        {EADDRINUSE, "MsgSocketAddressInUse", "地址已在使用"},
        {EADDRNOTAVAIL, "MsgSocketAddressNotAvailable", "无法指定被请求的地址"},
        {EACCES, "MsgSocketAccess", "权限不够"},
        {EAFNOSUPPORT, "MsgSocketFamily", "协议不支持该地址族"},
    };
    // Errno values outside this table fall back to the system's own text.
    for (const TWords& w : words)
        if (w.Errnum == errnum) return MessageText(w.Key, QString::fromUtf8(w.Default));
    return SystemReason(errnum);
}

// Shared by the look-up and its thread, so that whichever ends last frees it: the
// thread may outlive the look-up, and the program.
struct THostLookup::TState {
    std::mutex Mutex;
    std::optional<THostAnswer> Answer;
    int Ready = -1;   // an event counter, signalled once the answer is there
    ~TState()
    {
        if (Ready >= 0) ::close(Ready);
    }
};

THostLookup::THostLookup(const QString& host) : m_state(std::make_shared<TState>())
{
    THostResolver resolve;
    {
        const std::lock_guard lock(resolverMutex);
        resolve = resolver ? resolver : THostResolver(SystemResolve);
    }
    // Used when the eventfd or the thread cannot be made. The answer is then there at once and
    // Ready is -1.
    const auto failed = [this](int error) {
        THostAnswer answer;
        answer.Error = EAI_SYSTEM;
        answer.SystemError = error;
        m_state->Answer = answer;
    };
    m_state->Ready = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->Ready < 0) {
        failed(errno);
        return;
    }
    try {
        // Detached: neither the caller that gives up nor the program's end waits for a
        // resolver that does not answer. The thread touches only the shared state.
        std::thread([state = m_state, resolve = std::move(resolve), host] {
            THostAnswer answer = resolve(host);
            const std::lock_guard lock(state->Mutex);
            state->Answer = std::move(answer);
            const std::uint64_t one = 1;
            // The answer is stored under the lock before the counter is signalled, so a waiter
            // woken by the descriptor finds it. A failed write is ignored.
            [[maybe_unused]] const ssize_t written = ::write(state->Ready, &one, sizeof one);
        }).detach();
    } catch (const std::system_error& e) {
        ::close(m_state->Ready);
        m_state->Ready = -1;
        failed(e.code().value());
    }
}

// Releases only this side's share; the thread's copy keeps the state, and its eventfd, alive until
// the thread ends.
THostLookup::~THostLookup() = default;

int THostLookup::ReadyDescriptor() const { return m_state->Ready; }

// Returns a copy taken under the lock; it is empty until the resolver has answered.
std::optional<THostAnswer> THostLookup::Answer() const
{
    const std::lock_guard lock(m_state->Mutex);
    return m_state->Answer;
}
