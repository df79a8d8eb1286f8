#include "terminal/LinkLayer.h"
#include "terminal/CommLog.h"
#include "terminal/CommandRoutine.h"
#include "terminal/PeerServer.h"
#include "terminal/SerialLink.h"
#include "terminal/TcpClientLink.h"
#include "terminal/UsbDiskLink.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include <algorithm>
#include <cstring>
#include <array>
#include <utility>

TMachineInfo CurMachine;
bool PortBusy = false;

namespace {

// Link-mode values outside 0-4: nothing to open, and no terminal to answer.
class NoTerminalLink : public TerminalLink {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool Send(const quint8*, int) override { return false; }
    TLinkResult Receive(quint8*, int*, std::int64_t) override { return TLinkResult::Closed; }
};

std::unique_ptr<TerminalLink> makeLink(int mode, const TLinkTimeouts& timeouts)
{
    switch (mode) {
    case lmUsbDriver:
    case lmRs485: return std::make_unique<SerialLink>(mode, timeouts);
    case lmNetwork: return std::make_unique<TcpClientLink>(timeouts);
    case lmUsbDriverless: return std::make_unique<UsbDiskLink>(timeouts);
    case lmNetworkClient: return std::make_unique<PeerLink>(timeouts);
    default: return std::make_unique<NoTerminalLink>();
    }
}

// Shared so that an exchange in progress keeps its link alive when a handler run by
// the event pump disconnects; the exchange then fails on the closed link.
std::shared_ptr<TerminalLink> openLink;

int secondsToMs(std::uint32_t seconds) { return int(std::clamp<std::uint32_t>(seconds, 1, 3600)) * 1000; }

}

int TLinkTimeouts::NetRead() const { return NetReadMs > 0 ? NetReadMs : secondsToMs(SysParam.NET_RespTimeout); }
int TLinkTimeouts::ComRead() const { return ComReadMs > 0 ? ComReadMs : secondsToMs(SysParam.COM_RespTimeout); }
int TLinkTimeouts::PeerReply() const { return PeerReplyMs > 0 ? PeerReplyMs : secondsToMs(SysParam.NET_RespTimeout); }

const char* LinkResultName(TLinkResult result)
{
    switch (result) {
    case TLinkResult::Ok: return "ok";
    case TLinkResult::NoReply: return "no reply";
    case TLinkResult::TimedOut: return "timed out";
    case TLinkResult::BadCrc: return "bad CRC";
    case TLinkResult::TooLong: return "too long";
    case TLinkResult::Closed: return "closed";
    case TLinkResult::Busy: return "busy";
    case TLinkResult::Unrelated: return "answers to other requests";
    }
    return "?";
}

TMachineInfo MachineFromRow(const WindowLink& form, int row)
{
    const TTerminalRow r = form.Row(row);
    TMachineInfo m;
    m.ClientNumber = r.ClientNumber.toInt();
    m.DeviceId = r.Serial;
    m.ClientName = r.Name;
    m.LinkMode = r.LinkMode;
    m.Address = r.Address;
    m.Caption = r.Caption();
    return m;
}

QString RowCaption(const WindowLink& form, int row) { return form.Row(row).Caption(); }

QString CurMachineCaption()
{
    if (!CurMachine.Caption.isEmpty()) return CurMachine.Caption;
    return TerminalCaption(QString::number(CurMachine.ClientNumber), CurMachine.ClientName);
}

TReplyAssembler::State TReplyAssembler::Feed(quint8 byte)
{
    if (m_count == 0 && byte != FrameStart) return NeedMore;
    m_buffer[m_count++] = byte;
    if (m_count == ReplyHeaderSize) {
        m_length = AnnouncedReplyLength(m_buffer);
        if (m_length > MaxFrameSize) {   // would run past the reply buffer
            m_failure = TLinkResult::TooLong;
            return Failed;
        }
    }
    if (m_count < ReplyHeaderSize || m_count < m_length) return NeedMore;
    if (m_checkCrc && !ReplyCrcMatches(m_buffer, m_length)) {
        m_failure = TLinkResult::BadCrc;
        return Failed;
    }
    if (m_buffer[5] == ReplyBusy) {
        if (!m_skipBusy) {
            m_failure = TLinkResult::Busy;
            return Failed;
        }
        ++m_busy;
        m_count = 0;
        return NeedMore;
    }
    // The answer to another request (a late one, or one sent twice) is no answer to this.
    if (m_awaited != 0 && m_buffer[5] != m_awaited) {
        NoteFramePassedOver(m_buffer[5]);
        ++m_passed;
        m_count = 0;
        return NeedMore;
    }
    return Complete;
}

TLinkResult TReplyAssembler::Silence() const
{
    if (m_count > 0) return TLinkResult::TimedOut;
    if (m_passed > 0) return TLinkResult::Unrelated;
    return m_busy > 0 ? TLinkResult::Busy : TLinkResult::NoReply;
}

namespace {
// How the last exchange since the link was opened ended: Ok when its reply was accepted.
TLinkResult lastResult = TLinkResult::Closed;
bool stopAsked = false;
// The commands of the requests whose answers were given up since the link was last in
// step: any of them may still come. Empty while the link is in step (a new link is).
std::vector<quint8> maybeOnTheirWay;
// Frames that answered no request since the link was last proven in step.
int surplusAnswers = 0;
// Joins the stray bytes of one call to those of the next (NoteStrayBytes).
std::array<quint8, MaxFrameSize> strayBuffer;
TReplyAssembler strayFrames(strayBuffer.data());
QString lastOpenFailure;   // of the last connect that failed
QString lastLinkLoss;      // of the last link, once it is closed
bool lossTold = false;     // the last link's end was told
}

bool TerminalAnswered() { return lastResult == TLinkResult::Ok; }

void NoteFramePassedOver(quint8 replyCode)
{
    // The late answer of a request given up was on its way: it is that request's one answer.
    const auto late = std::find_if(maybeOnTheirWay.begin(), maybeOnTheirWay.end(),
                                   [&](quint8 command) { return ReplyCodeOf(command) == replyCode; });
    if (late != maybeOnTheirWay.end())
        maybeOnTheirWay.erase(late);
    else
        ++surplusAnswers;
}

void NoteStrayBytes(const quint8* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const TReplyAssembler::State state = strayFrames.Feed(bytes[i]);
        if (state == TReplyAssembler::Complete) NoteFramePassedOver(strayBuffer[5]);
        if (state != TReplyAssembler::NeedMore) strayFrames = TReplyAssembler(strayBuffer.data());
    }
}

bool TakeSurplus() { return std::exchange(surplusAnswers, 0) > 0; }

bool ConnectTerminal(const TLinkTimeouts& timeouts)
{
    if (PortBusy) return false;
    PortBusy = true;
    lastResult = TLinkResult::Closed;
    maybeOnTheirWay.clear();
    surplusAnswers = 0;
    strayFrames = TReplyAssembler(strayBuffer.data());
    stopAsked = false;
    lastOpenFailure.clear();
    lastLinkLoss.clear();
    lossTold = false;
    const int mode = CurMachine.LinkMode;
    std::unique_ptr<TerminalLink> link = makeLink(mode, timeouts);
    if (!link->Open()) {
        lastOpenFailure = link->OpenFailure();
        PortBusy = false;
        return false;
    }
    openLink = std::move(link);
    if (mode != lmNetworkClient) CurMachine.Connected = true;
    return true;
}

TConnectResult ConnectMachine(const TMachineInfo& target, const TLinkTimeouts& timeouts)
{
    // A connect refused because another link is open has no reason of its own to tell.
    lastOpenFailure.clear();
    if (PortBusy) return TConnectResult::LinkBusy;
    CurMachine = target;
    CurMachine.Connected = false;
    return ConnectTerminal(timeouts) ? TConnectResult::Connected : TConnectResult::Failed;
}

bool ConnectRow(WindowLink& form, int row, const QString& caption)
{
    const TConnectResult connected = ConnectMachine(MachineFromRow(form, row));
    if (connected == TConnectResult::Connected) return true;
    LogCannotReach(form, caption);
    // A refusal because another link is open leaves that link's row and channel alone.
    if (connected == TConnectResult::Failed) {
        MarkRowOnline(form, row, false);
        PortBusy = false;
    }
    return false;
}

QString CannotReachText()
{
    if (lastOpenFailure.isEmpty()) return MessageText("Msg42", QString::fromUtf8("连接不到机器"));
    return FormatLangText(MessageText("MsgCannotReachWhy", QString::fromUtf8("连接不到机器：%s")), {lastOpenFailure});
}

void LogCannotReach(WindowLink& form, const QString& caption) { LogLine(form, caption, CannotReachText()); }

QString LinkLossText()
{
    const QString loss = openLink ? openLink->LossFailure() : lastLinkLoss;
    if (loss.isEmpty()) return {};
    return FormatLangText(MessageText("MsgLinkLost", QStringLiteral("与机器的连接中断：%s")), {loss});
}

void LogLinkLoss(WindowLink& form, const QString& caption)
{
    const QString loss = LinkLossText();
    if (loss.isEmpty() || lossTold) return;
    lossTold = true;
    LogLine(form, caption, loss);
}

TLinkTimeouts OpenLinkTimeouts()
{
    const std::shared_ptr<TerminalLink> link = openLink;
    return link ? link->Timeouts() : TLinkTimeouts();
}

void DisconnectTerminal()
{
    if (openLink) {
        lastLinkLoss = openLink->LossFailure();
        openLink->Close();
        openLink.reset();
    }
    PortBusy = false;
}

namespace {

std::int64_t requestSentAt = 0;   // one request at a time is out on the link
TGiveUp lastGiveUp = TGiveUp::None;
bool lastRequestSent = false;     // the last exchange's request went out on the link
quint8 sentCommand = 0;           // the command of the request out on the link

// Read-only requests that every terminal answers, in the order they are tried for
// bringing the link back in step.
constexpr quint8 StepRequests[] = {CmdGetParams, CmdGetModel, CmdGetRecordCounts, CmdGetSerial};

bool MayBeOnItsWay(quint8 command)
{
    return std::find(maybeOnTheirWay.begin(), maybeOnTheirWay.end(), command) != maybeOnTheirWay.end();
}

}

quint8 ProofCommand()
{
    const auto proof = std::find_if(std::begin(StepRequests), std::end(StepRequests),
                                    [](quint8 c) { return c != sentCommand && !MayBeOnItsWay(c); });
    return proof == std::end(StepRequests) ? StepRequests[0] : *proof;
}

namespace {

// Sends after what is pending was dropped; only a frame answering the request is then
// taken for its reply.
bool SendOn(TerminalLink& link, const quint8* request, int length)
{
    link.DiscardPending();
    // Taken before sending: a reply can come (or a terminal fall silent) before the
    // wait for it begins.
    requestSentAt = currentClock().tickMs();
    sentCommand = request[5];
    link.Await(ReplyCodeOf(sentCommand));
    lastRequestSent = link.Send(request, length);
    return lastRequestSent;
}

TLinkResult ReceiveOn(TerminalLink& link, quint8* reply, int* replyLength)
{
    *replyLength = 0;
    const TLinkResult result = link.Receive(reply, replyLength, requestSentAt);
    // An answer given up may still come, and must not stand for a later request's. A
    // damaged one that came whole, by its header, was the answer: nothing of it is still
    // on its way, and a batch's resend may follow at once.
    if (result != TLinkResult::Ok && result != TLinkResult::BadCrc && lastRequestSent && link.Streams()
        && !MayBeOnItsWay(sentCommand))
        maybeOnTheirWay.push_back(sentCommand);
    return result;
}

// Brings the link back in step before the request next goes out, by a request that
// shares its reply code with none of the answers that may still come, nor with next.
TLinkResult BackInStep(TerminalLink& link, const quint8* next)
{
    const quint8* const step = std::find_if(std::begin(StepRequests), std::end(StepRequests),
                                            [&](quint8 c) { return c != next[5] && !MayBeOnItsWay(c); });
    // Every request that could serve may have an answer on its way: the terminal has not
    // answered for that long, and nothing could be told apart any more.
    if (step == std::end(StepRequests)) return TLinkResult::NoReply;
    TCommandFrame request;
    request.Build(0, *step);
    std::copy(next + 1, next + 5, request.Bytes.begin() + 1);   // the next request's terminal id
    request.UpdateCrc();
    TraceRequest(request.Bytes.data(), request.Length);
    if (!SendOn(link, request.Bytes.data(), request.Length)) return TLinkResult::Closed;
    TReplyFrame reply;
    int replyLength = 0;
    const TLinkResult result = ReceiveOn(link, reply.Bytes.data(), &replyLength);
    if (result != TLinkResult::Ok) return result;
    if (link.TracesReply()) TraceReply(reply.Bytes.data(), std::clamp(replyLength, 0, MaxFrameSize));
    // Its answer came after every answer that was on its way: none can come any more.
    maybeOnTheirWay.clear();
    return TLinkResult::Ok;
}

// Sends without a trace line: the exchange writes it first, the batched read once the
// request is out.
TLinkResult SendRequestOn(TerminalLink& link, const quint8* request, int length, bool trace)
{
    // A request that cannot go out is no answered exchange, whatever the last one was.
    lastResult = TLinkResult::Closed;
    lastGiveUp = TGiveUp::None;
    lastRequestSent = false;
    if (length <= 0 || length > MaxFrameSize) return TLinkResult::Closed;
    // Once the program is ending no request goes out: a command cut short there sends
    // nothing more (no settle, no deletion) that it would not have sent before. This is
    // the one gate of every request, whatever routine sends it.
    if (WaitsGivenUp() || stopAsked) {
        lastGiveUp = TGiveUp::NotSent;
        return TLinkResult::Closed;
    }
    if (!maybeOnTheirWay.empty()) {
        const TLinkResult inStep = BackInStep(link, request);
        // Not sent: the request fails for the reason the link could not be brought back.
        // The stop button among that request's busy answers stops the run there, as among
        // any busy answers: nothing more is asked, not even to bring the link back.
        lastRequestSent = false;
        if (inStep != TLinkResult::Ok) {
            lastResult = inStep;
            if (WaitsGivenUp() || stopAsked) lastGiveUp = TGiveUp::NotSent;
            return inStep;
        }
        if (CurMachine.LinkMode == lmRs485) Rs485Pause();
    }
    if (trace) TraceRequest(request, length);
    return SendOn(link, request, length) ? TLinkResult::Ok : TLinkResult::Closed;
}

// Takes a reply without a trace line; *traceLength is what its line shows (0 when the
// link writes none).
TLinkResult ReceiveReplyOn(TerminalLink& link, quint8* reply, int* traceLength)
{
    *traceLength = 0;
    int replyLength = 0;
    const TLinkResult result = ReceiveOn(link, reply, &replyLength);
    lastResult = result;
    if (result != TLinkResult::Ok) {
        // A reply that had not come when the program began to end, or when the stop
        // button was pressed, is not waited for.
        if (WaitsGivenUp() || stopAsked) lastGiveUp = TGiveUp::ReplyNotAwaited;
        return result;
    }
    replyLength = std::clamp(replyLength, 0, MaxFrameSize);
    if (link.TracesReply()) *traceLength = replyLength;
    std::fill(reply + replyLength, reply + MaxFrameSize, quint8(0));
    return TLinkResult::Ok;
}

}

TGiveUp LastExchangeGivenUp() { return lastGiveUp; }

bool LastRequestUnanswered() { return lastRequestSent && lastResult != TLinkResult::Ok && lastGiveUp == TGiveUp::None; }

bool LinkGivenUp() { return WaitsGivenUp(); }

TLinkResult LastExchangeResult() { return lastResult; }

QString LastFailureReason()
{
    switch (LastExchangeResult()) {
    case TLinkResult::Ok: return {};
    case TLinkResult::NoReply:
        return MessageText("MsgReasonNoAnswer", QStringLiteral("在答复时限内没有收到答复"));
    case TLinkResult::TimedOut:
        return MessageText("MsgReasonAnswerCut", QStringLiteral("答复中途中断，未收完整"));
    case TLinkResult::BadCrc:
    case TLinkResult::TooLong:
        return MessageText("MsgReasonAnswerDamaged", QStringLiteral("收到的答复已损坏"));
    case TLinkResult::Closed:
        return MessageText("MsgTerminalClosed", QStringLiteral("终端关闭了连接"));
    case TLinkResult::Busy:
        return MessageText("MsgReasonOnlyBusy", QStringLiteral("考勤机一直只答复它正忙"));
    case TLinkResult::Unrelated:
        return MessageText("MsgReasonOtherAnswers", QStringLiteral("只收到了对其他请求的答复"));
    }
    return {};
}

QString SurplusReason()
{
    return MessageText("MsgReasonSurplus", QStringLiteral("考勤机发送的答复多于所问"));
}

namespace {
QString UnconfirmedText(const QString& reason)
{
    return FormatLangText(MessageText("MsgRequestUnconfirmed", QStringLiteral("考勤机未确认该请求（%s）：它可能已执行")),
                          {reason});
}
}

QString RequestUnconfirmedText() { return UnconfirmedText(LastFailureReason()); }

QString RequestUnconfirmedBySurplusText() { return UnconfirmedText(SurplusReason()); }

void StopExchange()
{
    // Only the link open now: the next one starts afresh.
    if (PortBusy) stopAsked = true;
    WakeWaits();
}

bool ExchangeStopped() { return stopAsked; }

bool LinkInStep() { return maybeOnTheirWay.empty(); }

namespace {

// A failed exchange names its reason on the diagnostic output: the trace file holds
// only what went over the wire.
TLinkResult LogFailure(TLinkResult result)
{
    if (result != TLinkResult::Ok)
        qWarning("Terminal %d: the exchange failed (%s)", int(CurMachine.ClientNumber), LinkResultName(result));
    return result;
}

}

TLinkResult ExchangeFrame(const quint8* request, int length, quint8* reply)
{
    const std::shared_ptr<TerminalLink> link = openLink;
    lastGiveUp = TGiveUp::None;
    lastRequestSent = false;
    lastResult = TLinkResult::Closed;
    if (!link) return LogFailure(TLinkResult::Closed);
    if (length <= 0 || length > MaxFrameSize) return LogFailure(TLinkResult::Closed);
    // The request may share its buffer with the reply.
    quint8 copy[MaxFrameSize];
    std::memcpy(copy, request, size_t(length));
    // A request kept in at the program's end went nowhere: the trace holds what went out,
    // after what brought the link back in step.
    const TLinkResult sent = SendRequestOn(*link, copy, length, true);
    if (sent != TLinkResult::Ok) return LogFailure(sent);
    int traceLength = 0;
    const TLinkResult result = ReceiveReplyOn(*link, reply, &traceLength);
    if (traceLength > 0) TraceReply(reply, traceLength);
    return LogFailure(result);
}

TLinkResult ExchangeFrame(const TCommandFrame& request, TReplyFrame& reply)
{
    return ExchangeFrame(request.Bytes.data(), request.Length, reply.Bytes.data());
}

bool SendCommand(const quint8* request, int length, quint8* reply)
{
    return ExchangeFrame(request, length, reply) == TLinkResult::Ok;
}

bool SendCommand(const TCommandFrame& request, TReplyFrame& reply)
{
    return SendCommand(request.Bytes.data(), request.Length, reply.Bytes.data());
}

bool SendRequest(const TCommandFrame& request)
{
    const std::shared_ptr<TerminalLink> link = openLink;
    return link && SendRequestOn(*link, request.Bytes.data(), request.Length, false) == TLinkResult::Ok;
}

TLinkResult ReceiveReply(TReplyFrame& reply, int* traceLength)
{
    *traceLength = 0;
    const std::shared_ptr<TerminalLink> link = openLink;
    return LogFailure(link ? ReceiveReplyOn(*link, reply.Bytes.data(), traceLength) : TLinkResult::Closed);
}
