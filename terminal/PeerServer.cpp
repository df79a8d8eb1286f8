#include "terminal/PeerServer.h"
#include "terminal/HostLookup.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

const std::array<quint8, 10> PeerGreeting = {0xA5, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x93, 0xD6};
std::vector<TPeerRef> PeerList;
TPeerRef CurPeer;

namespace {

constexpr quint8 ReplyIgnored = 0xFF;
constexpr int PeerBytesPerCall = 4096;       // work of one pass over a connection's input
constexpr int PeerReadBufferBytes = 16384;   // what a connection may hold unread
constexpr int PeerJunkLimitBytes = 2048;     // before the greeting is answered
constexpr int PeerSweepMs = 1000;

// The wait of the exchange in progress (one at a time, on the GUI thread): woken when
// its connection hands a reply or a failure over, or ends.
TEventWait* exchangeWait = nullptr;
void wakeExchange()
{
    if (exchangeWait) exchangeWait->Wake();
}

QString nowText() { return DbDateTimeText(currentClock().now()); }

// The program's server as a connect in link mode 4 tells it when the terminal is not
// there: the port it listens on, or the port it could not listen on and why.
struct TListenState {
    const PeerServer* Owner = nullptr;   // none: no server was started
    bool Listening = false;
    quint16 Port = 0;
    QString Failure;
};
TListenState listenState;

// Why the server could not listen, in the system's words where its error has a number.
QString ListenFailure(const QTcpServer& server)
{
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError: return SocketReason(EADDRINUSE);
    case QAbstractSocket::SocketAccessError: return SocketReason(EACCES);
    case QAbstractSocket::SocketAddressNotAvailableError: return SocketReason(EADDRNOTAVAIL);
    // Qt's own words are English whatever the user's language.
    default: return MessageText("MsgServerCannotListen", QStringLiteral("无法在该端口监听"));
    }
}

int rowOfSerial(const WindowLink& form, qint64 serial)
{
    for (int row = 0; row < form.RowCount(); ++row)
        if (form.Row(row).Serial == serial) return row;
    return -1;
}

bool isListed(const TPeerRef& R) { return std::find(PeerList.begin(), PeerList.end(), R) != PeerList.end(); }

// The identify reply: the terminal's id (header bytes 1-4) finds its row by serial.
int registerPeer(WindowLink& form, const TPeerRef& R)
{
    const qint64 serial = ReadBigEndian(R->Buffer.data() + 1, 4);
    const QString key = QString::number(serial);
    // An older connection of the same terminal leaves the list; it ends on its own.
    const auto older = std::find_if(PeerList.begin(), PeerList.end(),
                                    [&](const TPeerRef& p) { return p != R && p->DeviceIdText == key; });
    if (older != PeerList.end()) PeerList.erase(older);
    // A replaced connection that registers again is the terminal's connection again.
    if (!isListed(R)) PeerList.push_back(R);
    const int row = rowOfSerial(form, serial);
    if (row < 0) return -1;   // unknown terminal: stays connected, cannot be served
    MarkRowOnline(form, row, true);
    UpdateRow(form, row, [&](TTerminalRow& r) {
        r.Address = R->PeerIP;
        r.LastConnect = nowText();
    });
    R->DeviceIdText = key.left(10);
    R->ClientNumber = form.Row(row).ClientNumber.left(10);
    return row;
}

// HandleServerFrame with the row it registered (-1 when it registered none).
int handleFrame(WindowLink& form, const TPeerRef& R)
{
    const quint8 code = R->Buffer[5];
    int row = -1;
    if (code == ReplyCodeOf(CmdIdentify)) {
        row = registerPeer(form, R);
    } else if (code != ReplyBusy && code != ReplyIgnored && R == CurPeer) {
        // The reply of the exchange waiting on this very connection: a frame from any
        // other connection, one that nobody waits for, or one that answers another
        // request (late, or sent twice), is never handed over. On the connection served,
        // such a frame is counted.
        if (R->ExchangeWaiting && (R->AwaitedCode == 0 || code == R->AwaitedCode)) {
            R->ReplyReady = true;
            return -1;
        }
        NoteFramePassedOver(code);
        if (R->ExchangeWaiting) ++R->OtherReplies;
    }
    R->RecvLen = 0;
    R->ReplyReady = false;
    return row;
}

}

void HandleServerFrame(WindowLink& form, const TPeerRef& R) { handleFrame(form, R); }

// One terminal connection: owns its socket and its record, reassembles frames.
class PeerConnection : public QObject {
public:
    PeerConnection(PeerServer& server, QTcpSocket* socket)
        : QObject(&server), m_server(server), m_socket(socket), m_record(std::make_shared<TPeerRecord>()),
          m_assembler(m_record->Buffer.data()), m_connectTick(currentClock().tickMs())
    {
        socket->setParent(this);
        // What a connection may hold unread is bounded: a flood waits in the kernel.
        socket->setReadBufferSize(PeerReadBufferBytes);
        const QHostAddress address = socket->peerAddress();
        bool v4 = false;
        const quint32 ip4 = address.toIPv4Address(&v4);
        m_record->PeerIP = (v4 ? QHostAddress(ip4).toString() : address.toString()).left(20);
        m_record->ConnectTime = m_record->LastActive = currentClock().now();
        m_record->Connection = this;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { ProcessInput(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_server.Ended(this); });
        // A wait that timed out is reported as an error too; only real errors end the connection.
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::SocketTimeoutError) Close();
        });
        QTimer::singleShot(PeerGreetingDelayMs, this, [this] { Write(PeerGreeting.data(), int(PeerGreeting.size())); });
    }

    const TPeerRef& Record() const { return m_record; }
    // Whether the terminal answered the greeting (with any id).
    bool Identified() const { return m_identified; }
    std::int64_t ConnectTick() const { return m_connectTick; }

    bool Write(const quint8* bytes, int length)
    {
        if (m_record->Closed || m_socket->state() != QAbstractSocket::ConnectedState) return false;
        if (m_socket->write(reinterpret_cast<const char*>(bytes), length) != length) return false;
        m_socket->flush();
        return true;
    }

    // Frames are processed one at a time; while a reply waits to be taken by the
    // exchange, the following bytes stay unread. One call takes at most
    // PeerBytesPerCall bytes and reads the clock once; what is left is taken on a
    // later pass of the event loop, so that a connection sending without pause
    // cannot hold the window.
    void ProcessInput()
    {
        if (!Open()) return;
        if (m_pending.size() < PeerBytesPerCall && m_socket->bytesAvailable() > 0) {
            m_pending += m_socket->read(PeerBytesPerCall - m_pending.size());
            m_record->LastActive = currentClock().now();
        }
        qsizetype used = 0;
        while (used < m_pending.size() && Open()) {
            const quint8 byte = quint8(m_pending[used++]);
            const int busyBefore = m_assembler.BusyCount();
            const TReplyAssembler::State state = m_assembler.Feed(byte);
            if (m_assembler.BusyCount() > busyBefore && m_record == CurPeer && m_record->ExchangeWaiting)
                ++m_record->BusyReplies;
            m_record->RecvLen = m_assembler.Gathered();
            if (m_assembler.Gathered() >= ReplyHeaderSize)
                m_record->Remaining = m_assembler.FrameLength() - ReplyHeaderSize;
            if (state == TReplyAssembler::NeedMore) {
                if (m_assembler.Gathered() == 0 && byte != FrameStart) CountJunk(1);
            } else if (state == TReplyAssembler::Failed) {
                Rejected();
            } else {
                m_record->RecvLen = m_assembler.FrameLength();
                m_assembler = TReplyAssembler(m_record->Buffer.data());
                const bool identify = m_record->Buffer[5] == ReplyCodeOf(CmdIdentify);
                const int row = handleFrame(m_server.m_form, m_record);
                if (identify) m_identified = true;
                if (row >= 0 && !m_server.m_quiet)
                    emit m_server.PeerRegistered(row, m_record->DeviceIdText, m_record->PeerIP);
            }
        }
        m_pending.remove(0, used);
        if (Open() && HasInput()) Resume();
        if (!Open()) wakeExchange();
    }

    // Everything received so far, processed now (replies dropped unless one is awaited).
    void DrainInput()
    {
        while (Open() && HasInput()) ProcessInput();
    }

    // Goes on with input left unread while a reply waited, once the loop is back.
    void Resume()
    {
        if (m_resumeQueued) return;
        m_resumeQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_resumeQueued = false;
            ProcessInput();
        }, Qt::QueuedConnection);
    }

    // Forgets the part of a frame gathered so far: what is left of a reply given up is
    // no beginning for the next one.
    void DropPartialFrame()
    {
        m_assembler = TReplyAssembler(m_record->Buffer.data());
        m_record->RecvLen = 0;
    }

    // Takes what reached the socket without waiting for more.
    void TakeArrived()
    {
        if (m_pending.isEmpty() && m_socket->bytesAvailable() == 0) m_socket->waitForReadyRead(0);
    }

    void Close()
    {
        m_socket->abort();
        m_server.Ended(this);
    }

private:
    // Whether input is taken now: not while a reply or a failure waits for the exchange.
    bool Open() const
    {
        return !m_record->Closed && !m_record->ReplyReady && m_record->ReplyFailure == TLinkResult::Ok;
    }
    bool HasInput() const { return !m_pending.isEmpty() || m_socket->bytesAvailable() > 0; }

    // A frame the assembler refused.
    void Rejected()
    {
        const TLinkResult why = m_assembler.Failure();
        if (why == TLinkResult::TooLong) {
            // A header announcing more than a frame holds: nothing of it is stored,
            // and the stream cannot be trusted any more.
            Close();
            return;
        }
        // A damaged frame is never taken for a reply: the exchange waiting for it
        // fails, and its batch is asked for again.
        if (m_record == CurPeer && m_record->ExchangeWaiting) m_record->ReplyFailure = why;
        CountJunk(m_assembler.FrameLength());
        m_assembler = TReplyAssembler(m_record->Buffer.data());
        m_record->RecvLen = 0;
    }

    // Bytes that are no frame. A connection that sends nothing else before it
    // answers the greeting is not a terminal.
    void CountJunk(int bytes)
    {
        if (m_identified) return;
        m_junk += bytes;
        if (m_junk > PeerJunkLimitBytes) Close();
    }

    PeerServer& m_server;
    QTcpSocket* m_socket;
    TPeerRef m_record;
    TReplyAssembler m_assembler;
    QByteArray m_pending;   // read from the socket, not yet fed to the assembler
    std::int64_t m_connectTick;
    int m_junk = 0;
    bool m_identified = false;
    bool m_resumeQueued = false;
};

PeerServer::PeerServer(WindowLink& form, QObject* parent)
    : QObject(parent), m_form(form), m_server(new QTcpServer(this)), m_sweep(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
    connect(m_sweep, &QTimer::timeout, this, [this] { CloseUnidentified(); });
    m_sweep->start(PeerSweepMs);
}

PeerServer::~PeerServer()
{
    if (listenState.Owner == this) listenState = {};
    m_quiet = true;
    m_server->close();
    DisconnectAll();
}

bool PeerServer::Start(quint16 port, const QHostAddress& address)
{
    if (m_server->isListening()) Stop();
    const bool listening = m_server->listen(address, port);
    listenState = {this, listening, listening ? m_server->serverPort() : port,
                   listening ? QString() : ListenFailure(*m_server)};
    return listening;
}

void PeerServer::Stop()
{
    if (listenState.Owner == this) listenState = {};
    m_server->close();
    DisconnectAll();
}

void PeerServer::DisconnectAll()
{
    const std::vector<QPointer<PeerConnection>> open = m_connections;
    for (const QPointer<PeerConnection>& c : open)
        if (c) c->Close();
}

bool PeerServer::IsListening() const { return m_server->isListening(); }
quint16 PeerServer::Port() const { return m_server->serverPort(); }
QString PeerServer::ErrorString() const { return m_server->errorString(); }
int PeerServer::ConnectionCount() const { return int(m_connections.size()); }

int PeerServer::UnidentifiedCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const QPointer<PeerConnection>& c) { return c && !c->Identified(); }));
}

void PeerServer::CloseUnidentified()
{
    const std::int64_t now = currentClock().tickMs();
    const std::vector<QPointer<PeerConnection>> open = m_connections;
    for (const QPointer<PeerConnection>& c : open)
        if (c && !c->Identified() && now - c->ConnectTick() > PeerIdentifyWindowMs) c->Close();
}

// Room for a newcomer: of the address that holds the most connections that never
// answered the greeting, the longest-waiting one goes. A flood from one place then
// pushes out only itself, never a terminal elsewhere that connected meanwhile and has
// not had its greeting yet; among equals the longest-waiting goes first.
void PeerServer::MakeRoomForNewcomer()
{
    std::map<QString, int> perAddress;
    for (const QPointer<PeerConnection>& c : m_connections)
        if (c && !c->Identified()) ++perAddress[c->Record()->PeerIP];
    int most = 0;
    for (const auto& [address, count] : perAddress) most = std::max(most, count);
    const auto victim = std::find_if(m_connections.begin(), m_connections.end(), [&](const QPointer<PeerConnection>& c) {
        return c && !c->Identified() && perAddress[c->Record()->PeerIP] == most;
    });
    if (victim != m_connections.end()) (*victim)->Close();
}

void PeerServer::Accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (UnidentifiedCount() >= MaxUnidentifiedPeers) MakeRoomForNewcomer();
        auto* connection = new PeerConnection(*this, socket);
        m_connections.push_back(connection);
        PeerList.push_back(connection->Record());
        emit PeerConnected(connection->Record()->PeerIP);
    }
}

void PeerServer::Ended(PeerConnection* connection)
{
    const TPeerRef R = connection->Record();
    if (R->Closed) return;
    R->Closed = true;
    R->ReplyReady = false;
    wakeExchange();
    std::erase(m_connections, QPointer<PeerConnection>(connection));
    const auto listed = std::find(PeerList.begin(), PeerList.end(), R);
    // Only the terminal's current connection takes its row offline: one replaced by a
    // newer connection of the same terminal has left the list already.
    const bool current = listed != PeerList.end();
    if (current) PeerList.erase(listed);
    int row = -1;
    if (!m_quiet && current && !R->DeviceIdText.isEmpty()) {
        row = rowOfSerial(m_form, R->DeviceIdText.toLongLong());
        if (row >= 0) {
            MarkRowOnline(m_form, row, false, RowImageOffline);
            UpdateRow(m_form, row, [](TTerminalRow& r) { r.LastConnect = nowText(); });
        }
    }
    if (!m_quiet) emit PeerDisconnected(R->DeviceIdText, row);
    connection->deleteLater();
}

bool PeerLink::Open()
{
    const QString key = QString::number(CurMachine.DeviceId);
    const auto found = std::find_if(PeerList.begin(), PeerList.end(),
                                    [&](const TPeerRef& p) { return !p->Closed && p->DeviceIdText == key; });
    if (found == PeerList.end()) {
        // Where the terminal should have connected, and why it is not there: it has not
        // connected, or the server could not listen for it.
        const bool notListening = listenState.Owner && !listenState.Listening;
        const quint16 port = listenState.Owner ? listenState.Port : quint16(SysParam.NETPort);
        m_openFailure = WithSystemReason(
            FormatLangText(MessageText("MsgServerPort", QStringLiteral("本机端口 %s")), {QString::number(port)}),
            notListening ? listenState.Failure : MessageText("MsgPeerNotConnected", QStringLiteral("终端未连入")));
        return false;
    }
    m_peer = CurPeer = *found;
    return true;
}

void PeerLink::Close()
{
    if (m_peer) {
        m_peer->ExchangeWaiting = false;
        m_peer->ReplyReady = false;
        m_peer->RecvLen = 0;
        if (m_peer->Connection) m_peer->Connection->Resume();
    }
    m_peer.reset();
    CurPeer.reset();
    wakeExchange();
}

void PeerLink::DiscardPending()
{
    if (!m_peer) return;
    m_peer->ExchangeWaiting = false;
    m_peer->ReplyReady = false;
    m_peer->ReplyFailure = TLinkResult::Ok;
    if (PeerConnection* c = m_peer->Connection) {
        c->TakeArrived();
        c->DrainInput();
        c->DropPartialFrame();
    }
}

bool PeerLink::Send(const quint8* request, int length)
{
    if (!m_peer || CurPeer != m_peer || !m_peer->Connection) return false;
    m_peer->ReplyReady = false;
    m_peer->ReplyFailure = TLinkResult::Ok;
    m_peer->AwaitedCode = m_awaited;
    m_peer->BusyReplies = 0;
    m_peer->OtherReplies = 0;
    m_peer->ExchangeWaiting = true;
    if (m_peer->Connection->Write(request, length)) return true;
    m_peer->ExchangeWaiting = false;
    return false;
}

TLinkResult PeerLink::Receive(quint8* reply, int* length, std::int64_t sentAtMs)
{
    const TPeerRef peer = m_peer;   // kept alive whatever a nested handler does
    if (!peer) return TLinkResult::Closed;
    const int timeoutMs = m_timeouts.PeerReply();
    TLinkResult result = TLinkResult::NoReply;
    TEventWait wait;
    TEventWait* const outer = exchangeWait;
    exchangeWait = &wait;
    for (;;) {
        if (CurPeer != peer) {   // the handler disconnected meanwhile
            result = TLinkResult::Closed;
            break;
        }
        if (peer->ReplyFailure != TLinkResult::Ok) {
            result = peer->ReplyFailure;
            break;
        }
        if (peer->ReplyReady) {
            const int n = std::clamp(peer->RecvLen, 0, MaxFrameSize);
            std::memcpy(reply, peer->Buffer.data(), size_t(n));
            *length = n;
            result = TLinkResult::Ok;
            break;
        }
        if (peer->Closed || !peer->Connection) {
            result = TLinkResult::Closed;
            break;
        }
        // The stop button ends the wait, whatever has come of the answer.
        if (ExchangeStopped()) {
            result = peer->RecvLen > 0 ? TLinkResult::TimedOut : TLinkResult::NoReply;
            break;
        }
        const std::int64_t left = sentAtMs + timeoutMs - currentClock().tickMs() + 1;
        if (left <= 0) {
            // What reached the connection before the time ran out still counts.
            peer->Connection->TakeArrived();
            peer->Connection->ProcessInput();
            if (peer->ReplyReady || peer->ReplyFailure != TLinkResult::Ok) continue;
            result = peer->RecvLen > 0      ? TLinkResult::TimedOut
                     : peer->OtherReplies > 0 ? TLinkResult::Unrelated
                     : peer->BusyReplies > 0  ? TLinkResult::Busy
                                              : TLinkResult::NoReply;
            break;
        }
        // The connection takes its bytes as the event loop hands them over; the
        // program's end gives the exchange up.
        if (!wait.Wait(int(left))) {
            result = TLinkResult::Closed;
            break;
        }
    }
    exchangeWait = outer;
    peer->ExchangeWaiting = false;
    peer->ReplyReady = false;
    peer->ReplyFailure = TLinkResult::Ok;
    peer->RecvLen = 0;
    if (peer->Connection) peer->Connection->Resume();
    return result;
}
