#pragma once
// Link mode 4: terminals that connect in. The program's server listens on NETPort on
// the GUI thread; every new connection is greeted with an identify request, and the
// identify reply registers the terminal by its serial: its row of the terminal list goes
// online with the peer's address and the time. A handler serving the terminal selects
// its connection as CurPeer (ConnectTerminal), and each exchange writes the request on
// that connection and waits, pumping events, for the reply that connection delivers.
#include "terminal/LinkLayer.h"
#include "terminal/WindowLink.h"
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QTcpServer;
class QTimer;
class QTcpSocket;
class PeerConnection;

// The greeting: identify (0x38) without data, addressed to id 0.
extern const std::array<quint8, 10> PeerGreeting;
constexpr int PeerGreetingDelayMs = 10;
// Connections that have not answered the greeting: at most this many at once, each for
// at most this long; one that sends more than a little junk first is closed at once.
constexpr int MaxUnidentifiedPeers = 32;
constexpr int PeerIdentifyWindowMs = 30000;

// One open terminal connection. Owned by its connection; shared so that a selected or
// waiting record outlives a connection that ends meanwhile (Closed is then set).
struct TPeerRecord {
    QString PeerIP;            // at most 20 characters
    QDateTime ConnectTime;
    QDateTime LastActive;
    QString ClientNumber;      // the row's machine number, once registered
    QString DeviceIdText;      // the row's serial, at most 10 characters; empty until registered
    bool ReplyReady = false;   // Buffer holds the reply for the waiting exchange
    std::array<quint8, MaxFrameSize> Buffer{};
    int Remaining = 0;         // bytes still to read after the header: data length + 2
    int RecvLen = 0;           // bytes held in Buffer
    QPointer<PeerConnection> Connection;
    bool Closed = false;       // the connection ended; nothing more comes
    bool ExchangeWaiting = false;
    quint8 AwaitedCode = 0;    // the reply code of the request out (0: any frame answers)
    int BusyReplies = 0;       // busy replies dropped while the exchange waits
    int OtherReplies = 0;      // frames answering another request while the exchange waits
    TLinkResult ReplyFailure = TLinkResult::Ok;   // the awaited reply came damaged
};
using TPeerRef = std::shared_ptr<TPeerRecord>;

// The records of the open connections, in connect order. A connection replaced by a
// newer one of the same terminal leaves the list at once and ends later on its own.
extern std::vector<TPeerRef> PeerList;
// The connection being served in link mode 4; none when none is.
extern TPeerRef CurPeer;

// Processes one complete frame received on R's connection: busy (0xDF) and 0xFF frames
// are dropped; an identify reply registers the terminal; any other frame is the reply
// of the exchange waiting on R when R is CurPeer and it answers that exchange's request
// (its reply code), and is dropped otherwise (counted when R is CurPeer:
// NoteFramePassedOver).
void HandleServerFrame(WindowLink& form, const TPeerRef& R);

class PeerServer : public QObject {
    Q_OBJECT
public:
    explicit PeerServer(WindowLink& form, QObject* parent = nullptr);
    // Closes every connection without touching the window (it may be going away).
    ~PeerServer() override;

    // Listens on port (SysParam.NETPort) of address; false with ErrorString when it
    // cannot. A server already listening is stopped first.
    bool Start(quint16 port, const QHostAddress& address = QHostAddress::Any);
    // Stops listening and closes every terminal connection.
    void Stop();
    // Closes every terminal connection; their rows go offline.
    void DisconnectAll();
    bool IsListening() const;
    quint16 Port() const;
    QString ErrorString() const;
    int ConnectionCount() const;
    // Connections that have not answered the greeting yet.
    int UnidentifiedCount() const;
    // Closes those of them older than PeerIdentifyWindowMs (by the clock's tick); the
    // server runs it every second.
    void CloseUnidentified();

signals:
    void PeerConnected(const QString& peerIP);
    // An identify reply matched row (the row is already marked online).
    void PeerRegistered(int row, const QString& deviceIdText, const QString& peerIP);
    // A connection ended; offlineRow is the row marked offline, -1 when none was
    // (never registered, or replaced by a newer connection of the same terminal).
    void PeerDisconnected(const QString& deviceIdText, int offlineRow);

private:
    friend class PeerConnection;
    void Accept();
    void MakeRoomForNewcomer();
    void Ended(PeerConnection* connection);

    WindowLink& m_form;
    QTcpServer* m_server;
    QTimer* m_sweep;
    std::vector<QPointer<PeerConnection>> m_connections;
    bool m_quiet = false;   // set while destroying: no row changes, no signals
};

// The link backend of mode 4 (makeLink in LinkLayer.cpp makes one per connect).
class PeerLink : public TerminalLink {
public:
    explicit PeerLink(const TLinkTimeouts& timeouts = {}) : TerminalLink(timeouts) {}
    // Selects the first listed connection registered with CurMachine.DeviceId. None:
    // OpenFailure names the server's port and why the terminal is not there (it has not
    // connected, or the server could not listen).
    bool Open() override;
    void Close() override;
    // Frames already received are processed (registrations kept, stale replies dropped).
    void DiscardPending() override;
    bool Send(const quint8* request, int length) override;
    // Waits up to the peer reply time-out for the reply from this connection; fails at
    // once when the connection ends, the handler disconnected meanwhile or the reply
    // came with a wrong CRC.
    TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) override;
    bool TracesReply() const override { return false; }

private:
    TPeerRef m_peer;
};
