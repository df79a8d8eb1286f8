#pragma once
// Link mode 1: the program is the TCP client of the terminal at CurMachine.Address,
// port SysParam.NETPort. Sends request frames only; reads the reply byte by byte with
// a per-byte time-out, so busy replies keep the exchange alive (up to its limit).
#include "terminal/LinkLayer.h"
#include "platform/EventPump.h"
#include <QTcpSocket>

class TcpClientLink : public TerminalLink {
public:
    explicit TcpClientLink(const TLinkTimeouts& timeouts = {});
    bool Open() override;
    void Close() override;
    void DiscardPending() override;
    bool Send(const quint8* request, int length) override;
    TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) override;

private:
    QTcpSocket m_socket;
    TEventWait m_wait;   // declared after the socket, whose signals it is woken by
};
