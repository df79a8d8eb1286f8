#pragma once
// The link layer: one terminal served at a time (CurMachine), one channel open at a
// time (PortBusy), one request and one reply per exchange (SendCommand). Each link
// mode is one TerminalLink backend; the protocol above it is the same for all.
#include "core/DeviceProfile.h"   // TLinkMode
#include "terminal/Frame.h"
#include "terminal/WindowLink.h"
#include <QString>
#include <cstdint>
#include <memory>

struct TMachineInfo {
    qint32 ClientNumber = 0;
    qint64 DeviceId = 0;
    QString ClientName;
    qint32 LinkMode = lmNetwork;
    QString Address;        // IP address, or COM port number / device path
    bool Connected = false;
    bool NewTimeFormat = false;
    QString Model;          // at most 8 characters
    bool RepairDone = false;
    QString Caption;
    QString MachineNumber;
};

extern TMachineInfo CurMachine;

// The terminal of a list row: ClientNumber = sub-item 0, DeviceId = sub-item 2 (64-bit),
// ClientName = 1, LinkMode = 3, Address = 4; everything else cleared.
TMachineInfo MachineFromRow(const WindowLink& form, int row);
// The row's caption as the routines' log lines use it (TerminalCaption).
QString RowCaption(const WindowLink& form, int row);
// The caption of the terminal being served, for the routines that are given no name:
// CurMachine.Caption when set, else its machine number and name as a row shows them.
QString CurMachineCaption();
extern bool PortBusy;

// Time-outs of one connection, fixed when it is opened. A value above 0 overrides the
// setting it stands for (the monitoring pass reads with 3000 ms); 0 follows the settings.
struct TLinkTimeouts {
    int NetReadMs = 0;      // TCP per-byte read time-out; 0 = SysParam.NET_RespTimeout x 1000
    int ComReadMs = 0;      // serial silence time-out; 0 = SysParam.COM_RespTimeout x 1000
    int PeerReplyMs = 0;    // connect-in reply wait; 0 = SysParam.NET_RespTimeout x 1000
    int ConnectMs = 3000;   // TCP connect
    int ProbeMs = 1000;     // COM-port probe silence

    int NetRead() const;
    int ComRead() const;
    int PeerReply() const;
    // The longest one exchange may take however the terminal keeps it alive (busy
    // replies, bytes trickling in): several read time-outs of its link.
    int ExchangeLimit(int readMs) const { return readMs * ExchangeLimitFactor; }
    static constexpr int ExchangeLimitFactor = 6;
};

// How one exchange ended. Only Ok carries a reply; the others say why there is none,
// and the batched reads decide from it whether asking again can help.
enum class TLinkResult {
    Ok,
    NoReply,    // nothing of a reply came within the time-out
    TimedOut,   // part of a reply came, then silence
    BadCrc,     // a complete frame whose CRC is wrong
    TooLong,    // a header announcing more than a frame holds
    Closed,     // the channel is not open, could not be written, or ended meanwhile
    Busy,       // the terminal answered only that it is busy (or kept at it past the limit)
    Unrelated,  // only frames that answer no request of this exchange came (another
                // command's, or more answers than were asked for)
};
const char* LinkResultName(TLinkResult result);

// One link mode. SendCommand runs every exchange the same way: request line to the
// trace, DiscardPending, Send, Receive, reply line to the trace when the link traces
// replies. A backend may use CurMachine (Address) and the settings; it never logs to
// the memo and never retries. Its time-outs are those it was opened with.
class TerminalLink {
public:
    explicit TerminalLink(const TLinkTimeouts& timeouts = {}) : m_timeouts(timeouts) {}
    virtual ~TerminalLink() = default;
    const TLinkTimeouts& Timeouts() const { return m_timeouts; }
    // Opens the channel of CurMachine; false when it cannot be opened (nothing logged).
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Drops bytes left over from an earlier, timed-out exchange.
    virtual void DiscardPending() {}
    virtual bool Send(const quint8* request, int length) = 0;
    // The reply code that answers the request sent (its command + 0x80): a complete frame
    // with another code answers another request (a late or repeated one, or none) and is
    // passed over as a busy reply is, the wait going on within the same time-out.
    void Await(quint8 replyCode) { m_awaited = replyCode; }
    // Waits for one complete reply frame under this link's rules and returns it in
    // reply (MaxFrameSize bytes) with its length. sentAtMs is the clock's tick taken
    // before the request went out: the time-outs count from it. On failure the bytes
    // gathered so far stay in reply; nothing is stored past the buffer.
    virtual TLinkResult Receive(quint8* reply, int* length, std::int64_t sentAtMs) = 0;
    // The connect-in link writes no reply line.
    virtual bool TracesReply() const { return true; }
    // Answers come on a stream, where one given up may still arrive and stand for a later
    // request's. The driverless USB link reads each answer from the device when asked.
    virtual bool Streams() const { return true; }
    // Why the last Open failed where it knows (a device that could not be opened, an
    // address that refused or did not answer, a terminal not connected in), in the one
    // form of what failed and the reason; empty otherwise.
    const QString& OpenFailure() const { return m_openFailure; }
    // Why the channel ended where it knows (the terminal closed the connection), in the
    // same form; empty while it is up.
    const QString& LossFailure() const { return m_lossFailure; }

protected:
    TLinkTimeouts m_timeouts;
    quint8 m_awaited = 0;   // 0: any frame is taken
    QString m_openFailure;
    QString m_lossFailure;
};

// The link counts answers: every request has one. A complete frame that is not taken as
// the answer of the request out (another command's, one that came between two requests,
// one more after the answer) is noted here. The late answer of a request given up is
// expected (it was on its way); any other is a surplus: the terminal sent more answers
// than it was asked for, and an answer taken since the link was last proven in step
// may have been taken one off. Busy replies are never counted.
void NoteFramePassedOver(quint8 replyCode);
// Bytes that no exchange takes (left after an answer, or waiting before a request): every
// complete frame in them is noted as passed over. A frame cut between two calls is joined.
void NoteStrayBytes(const quint8* bytes, int count);
// Whether a surplus frame came since the last call (or since the link opened); the count
// starts again. The proof of step asks it once its own answer was taken.
bool TakeSurplus();
// The read-only request that proves the link in step: its reply code is none of the
// answers that may still be on their way, nor the last request's, so that a repeat of
// either is passed over (and counted) rather than taken for it.
quint8 ProofCommand();

// Gathers a reply byte by byte, the TCP and connect-in way: bytes before the first
// 0xA5 are skipped; a header announcing more than MaxReplyData fails at once; a complete
// frame with a wrong CRC fails; a busy reply (0xDF) and a frame that answers another
// request than the one awaited are dropped (the latter noted, NoteFramePassedOver) and
// gathering restarts.
class TReplyAssembler {
public:
    enum State { NeedMore, Complete, Failed };
    explicit TReplyAssembler(quint8* buffer) : m_buffer(buffer) {}
    State Feed(quint8 byte);
    // Why the last Feed failed (BadCrc, TooLong or Busy).
    TLinkResult Failure() const { return m_failure; }
    // What a wait that ends now without a frame means: nothing came, only busy
    // replies came, only answers to other requests came, or part of a frame came.
    TLinkResult Silence() const;
    int Gathered() const { return m_count; }
    int FrameLength() const { return m_length; }
    // Whether a complete frame's CRC is checked.
    void SetCheckCrc(bool check) { m_checkCrc = check; }
    // Whether busy replies are dropped and waited out (the driverless USB link fails).
    void SetSkipBusy(bool skip) { m_skipBusy = skip; }
    // The reply code awaited (0: any).
    void SetAwaited(quint8 replyCode) { m_awaited = replyCode; }
    // Busy replies dropped so far.
    int BusyCount() const { return m_busy; }

private:
    quint8* m_buffer;
    int m_count = 0;
    int m_length = 0;
    int m_busy = 0;
    int m_passed = 0;   // frames that answered another request
    quint8 m_awaited = 0;
    bool m_checkCrc = true;
    bool m_skipBusy = true;
    TLinkResult m_failure = TLinkResult::Ok;
};

// Opens the channel of CurMachine by its link mode. False at once, changing nothing,
// when a channel is open (PortBusy). On any other failure PortBusy is cleared again.
// A link mode outside 0-4 opens nothing and counts as connected; every exchange fails.
bool ConnectTerminal(const TLinkTimeouts& timeouts = {});

enum class TConnectResult { Connected, Failed, LinkBusy };
// The safe form for callers: refuses before touching CurMachine when a link is open;
// otherwise fills CurMachine from target (Connected cleared) and connects. On
// LinkBusy the caller must leave PortBusy and CurMachine alone.
TConnectResult ConnectMachine(const TMachineInfo& target, const TLinkTimeouts& timeouts = {});
// Connects to the terminal of a list row for one single-terminal command. On failure
// the memo gets "cannot reach" and, unless another link was open, the row goes offline.
bool ConnectRow(WindowLink& form, int row, const QString& caption);

// The memo's line for a terminal that could not be reached: Msg42 "连接不到机器", with
// where the last connect failed (device, address and port, the server's port) and why.
void LogCannotReach(WindowLink& form, const QString& caption);
// That line's text, without time and terminal.
QString CannotReachText();

// The memo's line for a terminal that ended the connection while it was served (the
// terminal closed it): where and why, in the form of the connect failures. Written once
// for each connection, before or after it is closed, by the caller that is done with the
// terminal, so that it follows the lines of the steps that failed for it; nothing when
// the terminal did not end it.
void LogLinkLoss(WindowLink& form, const QString& caption);
// That line's text for the last link, told or not; empty when the terminal did not end it.
QString LinkLossText();

void DisconnectTerminal();
// Whether the last exchange since the link was opened got a reply frame: a command
// that failed for another reason (the database, a short read) failed on a terminal
// that is there.
bool TerminalAnswered();

// One exchange over the open channel. The request is taken as a copy; reply is a
// MaxFrameSize buffer. True when a reply frame was accepted; the bytes after it are
// then zero. Link errors become a failed exchange; nothing is raised.
bool SendCommand(const quint8* request, int length, quint8* reply);
bool SendCommand(const TCommandFrame& request, TReplyFrame& reply);
// The same exchange, saying why it failed.
TLinkResult ExchangeFrame(const quint8* request, int length, quint8* reply);
TLinkResult ExchangeFrame(const TCommandFrame& request, TReplyFrame& reply);
// The time-outs of the open link (the settings' when none is open).
TLinkTimeouts OpenLinkTimeouts();

// How the program's end (its close confirmed during a command, a stop signal) met the
// last exchange: not at all; before its request went out, so that nothing was asked of
// the terminal; or while its reply was on its way, so that the terminal may have done
// what it was asked. Either way the exchange failed as a stop, not as the terminal's
// failure. Once the program is ending, no request goes out at all.
enum class TGiveUp { None, NotSent, ReplyNotAwaited };
TGiveUp LastExchangeGivenUp();
// Whether the last exchange's request went out and no reply frame came back for it
// within its time-out (silence, a reply cut short, a damaged one, busy replies to the
// end): the terminal may have done what it was asked, so the step is not known to have
// failed. False when its end was a stop (LastExchangeGivenUp) or the terminal answered.
bool LastRequestUnanswered();
// Whether the program is ending: nothing more is asked of a terminal.
bool LinkGivenUp();
// How the last exchange ended (Ok when it was answered).
TLinkResult LastExchangeResult();
// Why the last exchange got no answer, in the user's words: none came within the reply
// time-out, it broke off, it came damaged, the terminal closed the connection, the
// terminal answered only that it was busy, or only answers to other requests came. Empty
// when it was answered.
QString LastFailureReason();
// The reason of an answer in doubt: the terminal sent more answers than it was asked for.
QString SurplusReason();
// The line of a request that changes the terminal and whose answer did not come
// (LastRequestUnanswered): not confirmed, with the reason, and the terminal may have
// carried it out. Never a failure's words: nothing says the terminal refused.
QString RequestUnconfirmedText();
// The same line for a change whose answer came while a surplus answer put it in doubt.
QString RequestUnconfirmedBySurplusText();

// The stop button: the exchange in progress gives its answer up at once, whether or not
// any of it has come, as the program's end does (its request may still be carried out:
// it ends as not awaited), and nothing more goes out on this link, not even to bring it
// back in step (a request is not sent). Holds until the next link is opened.
void StopExchange();
// Whether the stop button ended the work on the open link.
bool ExchangeStopped();

// After an answer is given up (no answer, one cut short, damaged or only busy), it may
// still come, and would stand for the next request's: the link is out of step. Before the
// next request goes out, the link is brought back in step by a read-only request whose
// answer cannot be mistaken for any that may be on its way (its reply code is none of
// theirs, nor the next request's): everything before that answer is passed over. When
// that fails too, the next request is not sent and fails with its reason.
bool LinkInStep();

// The two halves of SendCommand, for a batched read that sends its next request as
// soon as it has checked a reply, and stores that reply while the terminal works;
// there is still one request at a time on the link: every SendRequest is followed by
// its ReceiveReply before the next exchange. The reply's time-out counts from the
// sending. Neither writes a trace line: the caller traces the request once it is out
// (TraceRequest) and the reply's first *traceLength bytes (TraceReply; 0 when the link
// traces no replies) before the next request's line.
bool SendRequest(const TCommandFrame& request);
TLinkResult ReceiveReply(TReplyFrame& reply, int* traceLength);
