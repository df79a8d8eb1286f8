#pragma once
// Link mode 1: the program is the TCP client of the terminal at CurMachine.Address,
// port SysParam.NETPort. A connect that fails names the address and port with the
// system's reason (OpenFailure), a connection that the terminal ends names them with
// that (LossFailure). Sends request frames only; reads the reply byte by
// byte with a per-byte time-out, so busy replies keep the exchange alive (up to its limit).
#include "terminal/LinkLayer.h"
#include "platform/EventPump.h"
#include <QHostAddress>
#include <QTcpSocket>
#include <cstdint>

class TcpClientLink : public TerminalLink {
public:
    explicit TcpClientLink(const TLinkTimeouts& timeouts = {});
    bool Open() override;
    void Close() override;
    void DiscardPending() override;
    bool Send(const quint8* request, int length) override;
    TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) override;

private:
    // The addresses of host (a literal address, or a name looked up by the deadline);
    // false with the reason in *failure.
    bool LookUp(const QString& host, std::int64_t deadline, QList<QHostAddress>* addresses, QString* failure);
    // Connects to address:port by the deadline and hands the connection to m_socket;
    // 0, or the system's error number of the failure (ETIMEDOUT at the deadline).
    int ConnectTo(const QHostAddress& address, quint16 port, std::int64_t deadline);
    // Closed, noting why where the terminal ended the connection.
    TLinkResult Lost();

    QString m_where;   // the address and port, as the failures name them
    QTcpSocket m_socket;
    TEventWait m_wait;   // declared after the socket, whose signals it is woken by
};
