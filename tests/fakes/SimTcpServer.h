#pragma once
// Serves one SimTerminal on a loopback TCP port, the way a terminal in link mode 1
// does: one connection at a time, requests reassembled (skip to 0xA5, 8-byte header,
// data, CRC), each answered with the terminal's emissions. Runs on a thread of its own
// so that the program under test can block or pump on the GUI thread.
#include "fakes/SimTerminal.h"
#include <QString>
#include <atomic>
#include <thread>

// Transport helpers, shared with the other transports (pseudo-terminal, connect-in):
// takes every complete request frame from the front of pending (bytes before an 0xA5
// are dropped), and writes one emission to a socket or a tty descriptor, pausing as it
// says; false when the descriptor failed, stop was raised or the emission closes.
QList<QByteArray> SimTakeRequestFrames(QByteArray& pending);
bool SimWriteEmission(int fd, const TSimEmission& emission, const std::atomic<bool>& stop);
// Waits until what was written on fd has reached the other side.
void SimAwaitDelivery(int fd, const std::atomic<bool>& stop);

class SimTcpServer {
public:
    explicit SimTcpServer(SimTerminal& terminal);
    ~SimTcpServer();
    SimTcpServer(const SimTcpServer&) = delete;
    SimTcpServer& operator=(const SimTcpServer&) = delete;

    // Listens on address:port (0 = any free port) and starts serving.
    bool Listen(quint16 port = 0, const QString& address = "127.0.0.1");
    quint16 Port() const { return m_port; }
    void Stop();
    int AcceptedConnections() const { return m_accepted; }
    // Closes each connection as soon as it is accepted, before reading anything.
    void CloseOnAccept(bool close) { m_closeOnAccept = close; }
    // Writes bytes on the open connection, unasked (e.g. a reply that comes too late),
    // and returns once they have reached the program's side.
    bool SendRaw(const QByteArray& bytes);

private:
    void Run();
    void Serve(int fd);

    SimTerminal& m_terminal;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeOnAccept{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_clientFd{-1};
    std::thread m_thread;
};
