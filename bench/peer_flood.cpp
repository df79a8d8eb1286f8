// The connect-in server under a junk flood: many connections that send junk without
// pause (reconnecting whenever the server closes them) while a terminal that connected
// in downloads its records and a second terminal connects. Prints the download time
// without and with the flood, how long the new terminal waited to be greeted and
// registered, the longest stall of the event loop, the connections the server took
// and closed, how long it took to calm down after the flood stopped, the CPU time of
// the window's thread then, and the peak memory.
// Usage: bench_peer_flood [junk connections=300] [flood seconds=15] [records=5000]
#include "BenchFigures.h"
#include "BenchTerminal.h"
#include "fakes/SimPeerClient.h"
#include "terminal/PeerServer.h"
#include "platform/EventPump.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr quint32 IdA = 12345;
constexpr quint32 IdB = 777;

long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// CPU time of the calling thread (the window's thread), in seconds.
// Pumps events until done() or ms have passed; the elapsed ms, -1 when it never came.
qint64 PumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return -1;
        PumpSleep(1);
    }
    return t.elapsed();
}

bool Registered(quint32 id)
{
    for (const TPeerRef& p : PeerList)
        if (p->DeviceIdText == QString::number(id) && !p->Closed) return true;
    return false;
}

// Connections that send junk as fast as the kernel takes it; one the server closes is
// opened again at once.
class JunkFlood {
public:
    JunkFlood(quint16 port, int connections) : m_port(port), m_fds(size_t(connections), -1) {}
    ~JunkFlood() { Stop(); }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int& fd : m_fds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }
    long Connects() const { return m_connects; }
    long long BytesSent() const { return m_bytes; }

private:
    int Open() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);   // completes in the background
        return fd;
    }

    void Run()
    {
        const QByteArray junk(4096, char(0x5A));
        while (!m_stop) {
            for (int& fd : m_fds) {
                if (fd < 0) {
                    fd = Open();
                    ++m_connects;
                }
                const ssize_t n = ::send(fd, junk.constData(), size_t(junk.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) m_bytes += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN)
                    ::close(std::exchange(fd, -1));   // closed by the server: come back
            }
            std::this_thread::yield();
        }
    }

    quint16 m_port;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connects{0};
    std::atomic<long long> m_bytes{0};
    std::thread m_thread;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int junkConnections = argc > 1 ? std::atoi(argv[1]) : 300;
    const int floodSeconds = argc > 2 ? std::atoi(argv[2]) : 15;
    const int records = argc > 3 ? std::atoi(argv[3]) : 5000;
    // Every connection is a descriptor in each process.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    FakeWindow form;
    form.AddRow("1", "Gate", IdA, lmNetworkClient, "");
    form.AddRow("2", "Yard", IdB, lmNetworkClient, "");
    PeerServer server(form);
    if (!server.Start(0, QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.ErrorString()));
        return 1;
    }
    long accepted = 0, ended = 0;
    QObject::connect(&server, &PeerServer::PeerConnected, [&](const QString&) { ++accepted; });
    QObject::connect(&server, &PeerServer::PeerDisconnected, [&](const QString&, int) { ++ended; });

    SimTerminal terminalA(IdA), terminalB(IdB);
    terminalA.GenerateRecords(records);
    SimPeerClient clientA(terminalA), clientB(terminalB);
    if (!clientA.Connect(server.Port()) || PumpUntil([] { return Registered(IdA); }, 5000) < 0) {
        std::fprintf(stderr, "the terminal did not register\n");
        return 1;
    }
    CurMachine.LinkMode = lmNetworkClient;
    CurMachine.DeviceId = IdA;
    auto download = [&]() -> double {
        if (!ConnectTerminal()) return -1;
        QElapsedTimer t;
        t.start();
        const int read = ReadBareBatches(form, records);
        DisconnectTerminal();
        return read == records ? t.nsecsElapsed() / 1e9 : -1;
    };
    const double quiet = download();

    // The longest the event loop went without running a 5 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.restart());
    });

    JunkFlood flood(server.Port(), junkConnections);
    QElapsedTimer floodTime;
    floodTime.start();
    flood.Start();
    PumpUntil([&] { return server.ConnectionCount() >= std::min(junkConnections, MaxUnidentifiedPeers); }, 2000);
    sinceTick.start();
    tick.start(5);
    // A second terminal connects in while the flood runs.
    QElapsedTimer greet;
    greet.start();
    clientB.Connect(server.Port());
    const qint64 greetedMs = PumpUntil([] { return Registered(IdB); }, 10000);
    const double flooded = download();
    PumpUntil([] { return false; }, int(std::max<qint64>(0, floodSeconds * 1000 - floodTime.elapsed())));
    flood.Stop();
    const double floodSecondsRun = floodTime.nsecsElapsed() / 1e9;

    // After the flood: until only the two terminals' connections are left.
    const double cpuBefore = ThreadCpuSeconds();
    const qint64 calmMs = PumpUntil([&] { return server.ConnectionCount() <= 2; }, 60000);
    PumpUntil([] { return false; }, 1000);
    const double cpuAfter = ThreadCpuSeconds() - cpuBefore;
    tick.stop();
    const bool bothServed = Registered(IdA) && Registered(IdB);


    std::printf("junk flood: %d connections for %.1f s (%ld connects, %.1f MB of junk sent)\n", junkConnections,
                floodSecondsRun, flood.Connects(), double(flood.BytesSent()) / 1e6);
    std::printf("  download of %d records: %.3f s quiet, %s under the flood\n", records, quiet,
                flooded < 0 ? "FAILED" : qPrintable(QString::asprintf("%.3f s", flooded)));
    std::printf("  new terminal greeted and registered during the flood: %s\n",
                greetedMs < 0 ? "NOT within 10 s" : qPrintable(QString::asprintf("%lld ms", greetedMs)));
    std::printf("  longest event-loop stall: %lld ms\n", longestStallMs);
    std::printf("  server: %ld connections taken, %ld ended; %d open at the end, both terminals %s\n", accepted, ended,
                server.ConnectionCount(), bothServed ? "still registered" : "NOT registered");
    std::printf("  after the flood: back to the terminals' connections in %s; window thread CPU %.2f s over the next %.1f s\n",
                calmMs < 0 ? "NOT within 60 s" : qPrintable(QString::asprintf("%lld ms", calmMs)), cpuAfter,
                (calmMs < 0 ? 60.0 : calmMs / 1e3) + 1.0);
    std::printf("  peak memory: %.1f MB\n", PeakRssKb() / 1024.0);
    clientA.Disconnect();
    clientB.Disconnect();
    server.Stop();
    return flooded < 0 || greetedMs < 0 || calmMs < 0 ? 1 : 0;
}
