#pragma once
// The frame every command routine follows: RS485 pause, request built in a zeroed
// buffer, one exchange, and success when the reply code is the command + 0x80 and the
// return code is 0. Routines write their own success and failure lines.
#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "terminal/LinkLayer.h"
#include "terminal/WindowLink.h"
#include <QSet>
#include <QStringList>
#include <vector>

// The DelayTime pause before a request (and before each batch) on an RS485 link.
void Rs485Pause();

// Reports a trace file that could not be written, once, as a memo line.
void ReportCommLogFailure(WindowLink& form);

// Builds the request, pauses on RS485, exchanges. True when the exchange succeeded;
// reply then holds the frame (the routine applies Accepts or its own rule).
bool ExchangeCommand(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply);

// ExchangeCommand plus the success rule.
bool RunCommand(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply);

// The failure line of a request that changes the terminal ([Message] failKey), unless
// its answer did not come (LastRequestUnanswered): then the line says that the terminal
// did not confirm it, why, and that it may have carried it out.
void LogWriteFailure(WindowLink& form, const QString& name, const char* failKey, const QString& failText);

// A failure line with why the terminal's answer did not come, when that is why the step
// failed (LastFailureReason: none within the time-out, broken off, damaged, only busy, the
// connection closed); as it is when the terminal answered (a refusal, a reply of no use).
QString WithFailureReason(const QString& line);
// The same line with a reason given (none when empty).
QString WithReason(const QString& line, const QString& reason);
// The line of failKey (as LogMessage writes it) with that reason.
void LogFailureWithReason(WindowLink& form, const QString& name, const char* failKey, const QString& failText);

// A command whose outcome is one log line ([Message] okKey, or failKey as LogWriteFailure).
bool RunSimpleCommand(WindowLink& form, const QString& name, quint8 command, qint64 deviceId,
                      const char* okKey, const QString& okText, const char* failKey, const QString& failText,
                      const QByteArray& data = {});

// How the link stood when a run proved it in step.
enum class TInStep {
    Proven,   // a read-only request was answered with no surplus answer before it since
              // the last proof: every answer taken meanwhile answered its own request
    Doubt,    // it was answered after a surplus answer: an answer taken since the last
              // proof may be another request's (SurplusReason); the link is in step again
    Failed,   // its answer did not come (LastExchangeGivenUp, LastFailureReason say why)
};
// The one proof of step of every run that reads or changes a terminal: before it tells
// done, and where a read's repair is still cheap (every few requests). A read in doubt is
// asked again; a change in doubt is told not confirmed (RequestUnconfirmedBySurplusText).
TInStep ProveInStep(WindowLink& form, qint64 deviceId);
// A change's line once its answer came: nothing when the link proves in step; otherwise
// its line says that the terminal did not confirm it and why (a surplus, or the proof's
// answer that did not come), and false. A stop there is no line, and false.
bool ChangeConfirmed(WindowLink& form, const QString& name, qint64 deviceId);
// Whether the last exchange failed because the channel is gone: nothing more can be asked
// on it, and a run over persons ends at once (one line, by whoever is done with the terminal).
bool LinkClosed();

// One batch of a batched read (commands 0x13, 0x22, 0x42, 0x72, 0x2B, 0x2C, 0x40).
enum class TBatchResult {
    Ok,        // reply accepted: reply code = command + 0x80, return code 0
    Stopped,   // Busy was clear before the batch, or the program's end kept its request
               // in or gave its reply up: end the read without a message
    Failed,    // no reply at all, or still faulty after MaxBatchResends resends
    Refused,   // a complete reply with another reply code or return code
};
// Tests Busy, pumps the window, pauses on RS485, sends data [control, count] + extra
// with a zeroed reply buffer. An exchange that got no reply at all, or whose link
// closed, fails at once; one whose reply came damaged, broken off or only busy is sent
// again with BatchResend (CRC recomputed), at most MaxBatchResends times. The caller
// writes its failure line for Failed/Refused.
// Whether sending a batch again can mend an exchange that ended so.
bool ResendMayHelp(TLinkResult result);
TBatchResult ReadBatch(WindowLink& form, quint8 command, qint64 deviceId, quint8 control, quint8 count,
                       const QByteArray& extra, TReplyFrame& reply);

// The bounds of the batched reads, far above what any terminal holds, and of the
// frame lines their trace keeps at each end (TCommLogBulk). Tests lower them.
struct TReadBounds {
    int DeviceLog = 1000000;   // operation-log entries
    int PhotoIndex = 200000;   // photo keys
    int Staff = 200000;        // staff records of a backup
    int PhotoPackets = 8192;   // packets of one photo: far more than a photo of 588-byte packets holds
    int TraceLines = 200;      // frame lines written at the start and at the end
};
extern TReadBounds ReadBounds;

// The 64-bit digest by which the bounded reads know bytes they had already (a read at
// its bound holds a million of them, never the bytes themselves).
inline quint64 BytesDigest(QByteArrayView bytes) { return quint64(qHash(bytes, 0x5eed)); }

// What one batch of a batched read brought.
enum class TBatchCheck {
    New,        // records of their own place in the read: noted, the read goes on
    Empty,      // no record at all
    GoesBack,   // records the read had already: the terminal went back in what it sends
};

// How a read takes a record that came before in it.
enum class TRepeatRule {
    // Records and log entries: a truthful terminal may hold one twice (a punch written
    // twice). The repeat is stored once and the read goes on.
    StoredOnce,
    // Lists of persons or photo keys, whose keys are unique: a repeat is the terminal
    // going back. The batch's new keys are kept and the read ends there.
    EndsRead,
};

// The one check of every batched read (records, operation log, staff list, photo list),
// judged by the whole of what came, never batch by batch: a record that came before in
// the read is a repeat wherever it stands. A terminal that goes back (a whole batch, a
// slide by fewer records than it sends, the last record for ever) sends repeats; so
// does a truthful terminal that holds one record twice. A batch that brings nothing new
// ends every read; a repeat ends a read only under TRepeatRule::EndsRead. Records are
// known by their key (the first keySize bytes, or the whole record), kept as 64-bit
// digests (a read at its bound holds a million of them, never the bytes themselves).
//
// A read that marks records read by their place (the read of new records) asks Placed():
// the records from the read's start that came each once, in order, where it asked for
// them. It ends at the first repeat and at the first batch that brought other than it
// asked for (the places after it are in doubt).
//
// Every read has a bound far above what a terminal holds; it counts the records of every
// batch judged new, so that a read ends within the batches a full terminal needs. While
// the guard lives, the read's trace is bounded (TCommLogBulk).
class TReadGuard {
public:
    TReadGuard(int recordSize, TRepeatRule rule, int maxRecords, int keySize = 0);
    // Judges a batch of `entries` records (data: the count byte, then the records) that
    // asked for `asked` records (0: a read that does not mark by place). The new records
    // of a batch judged New, or of a batch that ends an EndsRead read at a repeat, are
    // noted as read.
    TBatchCheck Check(const QByteArray& data, int entries, int asked = 0);
    // For each record of the last batch judged: it came before in the read (the read
    // stores it once, a list leaves it out).
    const std::vector<bool>& Repeats() const { return m_batchRepeats; }
    // The records noted as read, each counted once, and those that came again.
    int Distinct() const { return int(m_read.size()); }
    int Repeated() const { return m_repeated; }
    // The records from the read's start that came each once, in order, at their place.
    int Placed() const { return m_placed; }
    // The read received as many records as its bound.
    bool AtBound() const { return m_received >= m_max; }

private:
    int m_size;
    int m_keySize;
    TRepeatRule m_rule;
    qsizetype m_max;
    qsizetype m_received = 0;
    int m_repeated = 0;
    int m_placed = 0;
    bool m_inPlace = true;          // every batch so far brought what it asked for, once each
    QSet<quint64> m_read;           // the key of every record read
    std::vector<bool> m_batchRepeats;
    TCommLogBulk m_trace;
};

// The records of a batch that had not come before in the read (TReadGuard::Repeats).
template <class T>
std::vector<T> WithoutRepeats(std::vector<T> records, const std::vector<bool>& repeats)
{
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (i >= repeats.size() || !repeats[i]) records[kept++] = std::move(records[i]);
    records.resize(kept);
    return records;
}

// Why a batched read is not whole: each reason has its memo line.
enum class TReadReason {
    Short,         // an empty batch before the announced count: the read ended there
    Repeated,      // a batch brought nothing new, or a list a key it had sent
    RepeatedLog,   // the same, in the operation log
    Bound,         // the terminal sent more than any terminal holds; the read stopped there
    TooMany,       // the terminal sent more records than it announced
    Fewer,         // every batch of the count was asked for, and fewer records came
};
QString ReadReasonText(TReadReason reason);
void LogReadReason(WindowLink& form, const QString& name, TReadReason reason);
// Why a list of unique keys (persons, photo keys) is not whole, in the order its lines
// take; none when it is. A list judged as a whole: as many keys as the count is a whole
// list whatever batch brought them, more keys than the count, each once, is no whole
// list, and an empty batch after the count or more says nothing of fewer; fewer is said
// only where nothing else ended the read.
QList<TReadReason> ListNotWholeReasons(int announced, int received, bool shortRead, bool repeated, bool atBound);
// The line with the two counts of a list read whole (persons, photo keys): the read's own
// completion text (its key and default).
void LogReadCounts(WindowLink& form, const QString& name, const char* key, const QString& completeText, int total,
                   int read);
// The three lines of a read that is not whole, in this order: its failure line
// ([Message] failKey), its counts line (countsText, each count under the label of what
// it counts) and its reason.
void LogReadNotWhole(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& countsText, TReadReason reason);
// The same for a list: its counts line in the list's own words (what the terminal
// announced and what it sent), then each of its reasons (texts), in the order given.
void LogReadNotWhole(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& countsText, const QStringList& reasons);

// The memo line for a terminal whose model lacks the command's feature, naming the model.
void LogNoSuchFunction(WindowLink& form, const QString& name, const QString& model);
// That line's text, without time and terminal.
QString NoSuchFunctionText(const QString& model);

// A value that does not fit its wire field, refused before anything is sent: the
// routine's failure line ([Message] failKey) followed by the refused value.
void LogRefusedValue(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& value);

// ReadBatch in two halves, so that a reader can send its next batch's request as soon
// as it has checked the reply it has, and work on that reply while the terminal works
// on the request. Every Send that returns true must be followed by Receive before the
// link is used again; the destructor takes a reply nobody asked for, so that it cannot
// answer a later request. While a reader lives, the trace holds its lines in memory
// (see TCommLogHold).
class TBatchReader {
public:
    TBatchReader(WindowLink& form, quint8 command, qint64 deviceId, const QByteArray& extra = {});
    ~TBatchReader();
    TBatchReader(const TBatchReader&) = delete;
    TBatchReader& operator=(const TBatchReader&) = delete;

    // Tests Busy (false when clear: nothing is sent), pauses on RS485 and sends
    // [control, count] + extra; then, while the terminal works, writes the trace lines
    // and pumps the window. False too when the program's end kept the request in.
    bool Send(quint8 control, quint8 count);
    // The reply to the request sent, with ReadBatch's resends; Failed when nothing was
    // sent, Stopped when the program's end gave the reply up. The reply's trace line follows with the next Send (or TraceReply).
    TBatchResult Receive(TReplyFrame& reply);
    // Writes the trace line of the reply taken, for a reader that sends no more but
    // writes lines of its own.
    void TraceReply();

private:
    WindowLink& m_form;
    quint8 m_command;
    qint64 m_deviceId;
    QByteArray m_extra;
    TCommandFrame m_request;
    bool m_pending = false;   // a request is out and its reply not taken
    bool m_sent = false;      // the link took the pending request
    std::array<quint8, MaxFrameSize> m_untracedReply{};
    int m_untracedLength = 0;   // the reply taken, whose trace line is still to be written
    TCommLogHold m_traceHold;
};
