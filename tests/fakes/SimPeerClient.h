#pragma once
// A simulated terminal that connects in to the program's server (link mode 4): it
// answers the greeting like any request (its identify reply registers it), then serves
// the program's requests on the same connection, on a thread of its own.
#include "fakes/SimTerminal.h"
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class SimPeerClient {
public:
    explicit SimPeerClient(SimTerminal& terminal);
    ~SimPeerClient();
    SimPeerClient(const SimPeerClient&) = delete;
    SimPeerClient& operator=(const SimPeerClient&) = delete;

    // Connects to address:port and starts serving; a connection already open is closed first.
    bool Connect(quint16 port, const QString& address = "127.0.0.1");
    // Closes the connection (the program sees the terminal go away).
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    // Writes bytes as they are, e.g. an unsolicited or malformed frame.
    bool SendRaw(const QByteArray& bytes);
    // Every request frame received, in order (the greeting first).
    QList<QByteArray> ReceivedFrames() const;

private:
    void Run();

    SimTerminal& m_terminal;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    mutable std::mutex m_mutex;   // writes and the frame log
    QList<QByteArray> m_frames;
    std::thread m_thread;
};
