#include "terminal/LinkLayer.h"
#include "terminal/CommLog.h"
#include "terminal/PeerServer.h"
#include "terminal/SerialLink.h"
#include "terminal/TcpClientLink.h"
#include "terminal/UsbDiskLink.h"
#include "core/SysParam.h"
#include <algorithm>
#include <cstring>

TMachineInfo CurMachine;
bool PortBusy = false;
TLinkTimeouts LinkTimeouts;

namespace {

// Link-mode values outside 0-4: nothing to open, and no terminal to answer.
class NoTerminalLink : public TerminalLink {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool Send(const quint8*, int) override { return false; }
    TReceiveResult Receive(quint8*, int*) override { return TReceiveResult::Failed; }
};

std::unique_ptr<TerminalLink> makeLink(int mode)
{
    switch (mode) {
    case lmUsbDriver:
    case lmRs485: return std::make_unique<SerialLink>(mode);
    case lmNetwork: return std::make_unique<TcpClientLink>();
    case lmUsbDriverless: return std::make_unique<UsbDiskLink>();
    case lmNetworkClient: return std::make_unique<PeerLink>();
    default: return std::make_unique<NoTerminalLink>();
    }
}

// Shared so that an exchange in progress keeps its link alive when a handler run by
// the event pump disconnects; the exchange then fails on the closed link.
std::shared_ptr<TerminalLink> openLink;

int secondsToMs(std::uint32_t seconds) { return int(std::clamp<std::uint32_t>(seconds, 1, 3600)) * 1000; }

}

int NetReadTimeoutMs() { return LinkTimeouts.NetReadMs > 0 ? LinkTimeouts.NetReadMs : secondsToMs(SysParam.NET_RespTimeout); }
int ComReadTimeoutMs() { return LinkTimeouts.ComReadMs > 0 ? LinkTimeouts.ComReadMs : secondsToMs(SysParam.COM_RespTimeout); }
int PeerReplyTimeoutMs()
{
    return LinkTimeouts.PeerReplyMs > 0 ? LinkTimeouts.PeerReplyMs : secondsToMs(SysParam.NET_RespTimeout);
}

TMachineInfo MachineFromRow(const WindowLink& form, int row)
{
    TMachineInfo m;
    m.ClientNumber = form.RowSubItem(row, RowMachineNumber).toInt();
    m.DeviceId = form.RowSubItem(row, RowSerial).toLongLong();
    m.ClientName = form.RowSubItem(row, RowName);
    m.LinkMode = form.RowSubItem(row, RowLinkMode).toInt();
    m.Address = form.RowSubItem(row, RowAddress);
    return m;
}

QString RowCaption(const WindowLink& form, int row)
{
    return form.RowSubItem(row, RowMachineNumber) + "[" + form.RowSubItem(row, RowName) + "]";
}

TReplyAssembler::State TReplyAssembler::Feed(quint8 byte)
{
    if (m_count == 0 && byte != FrameStart) return NeedMore;
    m_buffer[m_count++] = byte;
    if (m_count == ReplyHeaderSize) {
        m_length = AnnouncedReplyLength(m_buffer);
        if (m_length > MaxFrameSize) return Failed;   // would run past the reply buffer
    }
    if (m_count < ReplyHeaderSize || m_count < m_length) return NeedMore;
    if (m_checkCrc && !ReplyCrcMatches(m_buffer, m_length)) return Failed;
    if (m_buffer[5] == ReplyBusy) {
        if (!m_skipBusy) return Failed;
        ++m_busy;
        m_count = 0;
        return NeedMore;
    }
    return Complete;
}

bool ConnectTerminal()
{
    if (PortBusy) return false;
    PortBusy = true;
    const int mode = CurMachine.LinkMode;
    std::unique_ptr<TerminalLink> link = makeLink(mode);
    if (!link->Open()) {
        PortBusy = false;
        return false;
    }
    openLink = std::move(link);
    if (mode != lmNetworkClient) CurMachine.Connected = true;
    return true;
}

TConnectResult ConnectMachine(const TMachineInfo& target)
{
    if (PortBusy) return TConnectResult::LinkBusy;
    CurMachine = target;
    CurMachine.Connected = false;
    return ConnectTerminal() ? TConnectResult::Connected : TConnectResult::Failed;
}

void DisconnectTerminal()
{
    if (openLink) {
        openLink->Close();
        openLink.reset();
    }
    PortBusy = false;
}

namespace {

bool SendRequestOn(TerminalLink& link, const quint8* request, int length)
{
    if (length <= 0 || length > MaxFrameSize) return false;
    quint8 copy[MaxFrameSize];
    std::memcpy(copy, request, size_t(length));
    TraceRequest(copy, length);
    link.DiscardPending();
    return link.Send(copy, length);
}

bool ReceiveReplyOn(TerminalLink& link, quint8* reply)
{
    int replyLength = 0;
    if (link.Receive(reply, &replyLength) != TReceiveResult::Accepted) return false;
    replyLength = std::clamp(replyLength, 0, MaxFrameSize);
    if (link.TracesReply()) TraceReply(reply, replyLength);
    std::fill(reply + replyLength, reply + MaxFrameSize, quint8(0));
    return true;
}

}

bool SendCommand(const quint8* request, int length, quint8* reply)
{
    const std::shared_ptr<TerminalLink> link = openLink;
    return link && SendRequestOn(*link, request, length) && ReceiveReplyOn(*link, reply);
}

bool SendCommand(const TCommandFrame& request, TReplyFrame& reply)
{
    return SendCommand(request.Bytes.data(), request.Length, reply.Bytes.data());
}

bool SendRequest(const TCommandFrame& request)
{
    const std::shared_ptr<TerminalLink> link = openLink;
    return link && SendRequestOn(*link, request.Bytes.data(), request.Length);
}

bool ReceiveReply(TReplyFrame& reply)
{
    const std::shared_ptr<TerminalLink> link = openLink;
    return link && ReceiveReplyOn(*link, reply.Bytes.data());
}
