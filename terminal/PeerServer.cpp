#include "terminal/PeerServer.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>

const std::array<quint8, 10> PeerGreeting = {0xA5, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x93, 0xD6};
std::vector<TPeerRef> PeerList;
TPeerRef CurPeer;

namespace {

constexpr int WaitSliceMs = 5;
constexpr quint8 ReplyIgnored = 0xFF;

QString nowText() { return currentClock().now().toString("yyyy-MM-dd HH:mm:ss"); }

int rowOfSerial(const WindowLink& form, const QString& serial)
{
    for (int row = 0; row < form.RowCount(); ++row)
        if (form.RowSubItem(row, RowSerial) == serial) return row;
    return -1;
}

bool isListed(const TPeerRef& R) { return std::find(PeerList.begin(), PeerList.end(), R) != PeerList.end(); }

// The identify reply: the terminal's id (header bytes 1-4) finds its row by serial.
int registerPeer(WindowLink& form, const TPeerRef& R)
{
    const QString key = QString::number(ReadBigEndian(R->Buffer.data() + 1, 4));
    // An older connection of the same terminal leaves the list; it ends on its own.
    const auto older = std::find_if(PeerList.begin(), PeerList.end(),
                                    [&](const TPeerRef& p) { return p != R && p->DeviceIdText == key; });
    if (older != PeerList.end()) PeerList.erase(older);
    // A replaced connection that registers again is the terminal's connection again.
    if (!isListed(R)) PeerList.push_back(R);
    const int row = rowOfSerial(form, key);
    if (row < 0) return -1;   // unknown terminal: stays connected, cannot be served
    MarkRowOnline(form, row, true);
    form.SetRowSubItem(row, RowAddress, R->PeerIP);
    form.SetRowSubItem(row, RowLastConnect, nowText());
    R->DeviceIdText = form.RowSubItem(row, RowSerial).left(10);
    R->ClientNumber = form.RowSubItem(row, RowMachineNumber).left(10);
    return row;
}

// HandleServerFrame with the row it registered (-1 when it registered none).
int handleFrame(WindowLink& form, const TPeerRef& R)
{
    const quint8 code = R->Buffer[5];
    int row = -1;
    if (code == ReplyCodeOf(CmdIdentify)) {
        row = registerPeer(form, R);
    } else if (code != ReplyBusy && code != ReplyIgnored && R == CurPeer && R->ExchangeWaiting) {
        // The reply of the exchange waiting on this very connection: a frame from any
        // other connection, or one that nobody waits for, is never handed over.
        R->ReplyReady = true;
        return -1;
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
          m_assembler(m_record->Buffer.data())
    {
        socket->setParent(this);
        m_assembler.SetCheckCrc(false);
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

    bool Write(const quint8* bytes, int length)
    {
        if (m_record->Closed || m_socket->state() != QAbstractSocket::ConnectedState) return false;
        if (m_socket->write(reinterpret_cast<const char*>(bytes), length) != length) return false;
        m_socket->flush();
        return true;
    }

    // Frames are processed one at a time; while a reply waits to be taken by the
    // exchange, the following bytes stay unread.
    void ProcessInput()
    {
        quint8 chunk[MaxFrameSize];
        while (!m_record->Closed && !m_record->ReplyReady && m_socket->bytesAvailable() > 0) {
            m_record->LastActive = currentClock().now();
            const int want = m_assembler.Gathered() < ReplyHeaderSize ? 1 : m_assembler.FrameLength() - m_assembler.Gathered();
            const qint64 got = m_socket->read(reinterpret_cast<char*>(chunk), want);
            if (got <= 0) return;
            for (qint64 i = 0; i < got; ++i) {
                const TReplyAssembler::State state = m_assembler.Feed(chunk[i]);
                m_record->RecvLen = m_assembler.Gathered();
                if (m_assembler.Gathered() >= ReplyHeaderSize)
                    m_record->Remaining = m_assembler.FrameLength() - ReplyHeaderSize;
                if (state == TReplyAssembler::Failed) {
                    // A header announcing more than a frame holds: nothing of it is
                    // stored, and the stream cannot be trusted any more.
                    Close();
                    return;
                }
                if (state == TReplyAssembler::Complete) {
                    m_record->RecvLen = m_assembler.FrameLength();
                    m_assembler = TReplyAssembler(m_record->Buffer.data());
                    m_assembler.SetCheckCrc(false);
                    const int row = handleFrame(m_server.m_form, m_record);
                    if (row >= 0 && !m_server.m_quiet)
                        emit m_server.PeerRegistered(row, m_record->DeviceIdText, m_record->PeerIP);
                }
            }
        }
    }

    // Goes on with input left unread while a reply waited, once the loop is back.
    void Resume()
    {
        QMetaObject::invokeMethod(this, [this] { ProcessInput(); }, Qt::QueuedConnection);
    }

    void WaitForInput(int ms)
    {
        if (m_socket->bytesAvailable() == 0) m_socket->waitForReadyRead(ms);
    }

    void Close()
    {
        m_socket->abort();
        m_server.Ended(this);
    }

private:
    PeerServer& m_server;
    QTcpSocket* m_socket;
    TPeerRef m_record;
    TReplyAssembler m_assembler;
};

PeerServer::PeerServer(WindowLink& form, QObject* parent) : QObject(parent), m_form(form), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
}

PeerServer::~PeerServer()
{
    m_quiet = true;
    m_server->close();
    DisconnectAll();
}

bool PeerServer::Start(quint16 port, const QHostAddress& address)
{
    if (m_server->isListening()) Stop();
    return m_server->listen(address, port);
}

void PeerServer::Stop()
{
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

void PeerServer::Accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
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
    std::erase(m_connections, QPointer<PeerConnection>(connection));
    const auto listed = std::find(PeerList.begin(), PeerList.end(), R);
    // Only the terminal's current connection takes its row offline: one replaced by a
    // newer connection of the same terminal has left the list already.
    const bool current = listed != PeerList.end();
    if (current) PeerList.erase(listed);
    int row = -1;
    if (!m_quiet && current && !R->DeviceIdText.isEmpty()) {
        row = rowOfSerial(m_form, R->DeviceIdText);
        if (row >= 0) {
            MarkRowOnline(m_form, row, false, RowImageOffline);
            m_form.SetRowSubItem(row, RowLastConnect, nowText());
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
    if (found == PeerList.end()) return false;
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
}

void PeerLink::DiscardPending()
{
    if (!m_peer) return;
    m_peer->ExchangeWaiting = false;
    m_peer->ReplyReady = false;
    if (PeerConnection* c = m_peer->Connection) {
        c->WaitForInput(0);
        c->ProcessInput();
    }
}

bool PeerLink::Send(const quint8* request, int length)
{
    if (!m_peer || CurPeer != m_peer || !m_peer->Connection) return false;
    m_peer->ReplyReady = false;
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
    for (;;) {
        if (CurPeer != peer) {   // the handler disconnected meanwhile
            result = TLinkResult::Closed;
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
        if (currentClock().tickMs() - sentAtMs > timeoutMs) {
            // What reached the connection before the time ran out still counts.
            peer->Connection->WaitForInput(0);
            peer->Connection->ProcessInput();
            if (peer->ReplyReady) continue;
            result = peer->RecvLen > 0 ? TLinkResult::TimedOut : TLinkResult::NoReply;
            break;
        }
        peer->Connection->WaitForInput(WaitSliceMs);
        ProcessMessages();
    }
    peer->ExchangeWaiting = false;
    peer->ReplyReady = false;
    peer->RecvLen = 0;
    if (peer->Connection) peer->Connection->Resume();
    return result;
}
