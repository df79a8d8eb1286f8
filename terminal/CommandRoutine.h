#pragma once
// The frame every command routine follows: RS485 pause, request built in a zeroed
// buffer, one exchange, and success when the reply code is the command + 0x80 and the
// return code is 0. Routines write their own success and failure lines.
#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "terminal/LinkLayer.h"
#include "terminal/WindowLink.h"
#include <QSet>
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

// A command whose outcome is one log line ([Message] okKey or failKey).
bool RunSimpleCommand(WindowLink& form, const QString& name, quint8 command, qint64 deviceId,
                      const char* okKey, const QString& okText, const char* failKey, const QString& failText,
                      const QByteArray& data = {});

// One batch of a batched read (commands 0x13, 0x22, 0x42, 0x72, 0x2B, 0x2C, 0x40).
enum class TBatchResult {
    Ok,        // reply accepted: reply code = command + 0x80, return code 0
    Stopped,   // Busy was clear before the batch: end the read without a message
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

// The one check of every batched read (records, operation log, staff list, photo list),
// judged by the whole of what came, never batch by batch: a record that came before in
// the read is a repeat wherever it stands. A terminal that goes back (a whole batch, a
// slide by fewer records than it sends, the last record for ever) sends repeats; so
// does a truthful terminal that holds one record twice (one punch written twice). The
// read tells them apart by how many repeats it tolerates: none in a list whose keys are
// unique (persons, photo keys), one block's worth in the operation log, which announces
// no count, and the announced count in a record download, which never asks for more. A
// batch that brings nothing new ends the read, as do repeats past the tolerance. Records
// are known by their key (the first keySize bytes, or the whole record), kept as 64-bit
// digests (a read at its bound holds a million of them, never the bytes themselves).
//
// Every read has a bound far above what a terminal holds; it counts the records of every
// batch judged new, so that a read ends within the batches a full terminal needs. While
// the guard lives, the read's trace is bounded (TCommLogBulk).
class TReadGuard {
public:
    static constexpr int UniqueKeys = 0;   // the tolerance of a list whose keys are unique

    TReadGuard(int recordSize, int tolerance, int maxRecords, int keySize = 0);
    // Judges a batch of `entries` records (data: the count byte, then the records).
    // A new batch's records are noted as read.
    TBatchCheck Check(const QByteArray& data, int entries);
    // For each record of the last batch judged New: it came before in the read (the
    // read stores it once).
    const std::vector<bool>& Repeats() const { return m_batchRepeats; }
    // The records of the batches judged new, each counted once, and those that came again.
    int Distinct() const { return int(m_read.size()); }
    int Repeated() const { return m_repeated; }
    // The read received as many records as its bound.
    bool AtBound() const { return m_received >= m_max; }

private:
    int m_size;
    int m_keySize;
    int m_tolerance;
    qsizetype m_max;
    qsizetype m_received = 0;
    int m_repeated = 0;
    QSet<quint64> m_read;                 // the key of every record read
    std::vector<bool> m_batchRepeats;
    TCommLogBulk m_trace;
};

// The memo line of a read that ended before the terminal sent what it announced.
void LogShortRead(WindowLink& form, const QString& name);
// The memo line of a read that ended because the terminal sent records it had sent
// before (TBatchCheck::GoesBack).
void LogRepeatedBatch(WindowLink& form, const QString& name);
// The memo line of a read that reached its bound: the terminal sent more than any
// terminal holds, and the read stopped there.
void LogReadBound(WindowLink& form, const QString& name);
// The line with a read's two counts: the read's own completion text (its key and
// default) when every record came, else one that keeps the counts without calling the
// read complete.
void LogReadCounts(WindowLink& form, const QString& name, bool complete, const char* key, const QString& completeText,
                   int total, int read);

// The memo line for a terminal whose model lacks the command's feature, naming the model.
void LogNoSuchFunction(WindowLink& form, const QString& name, const QString& model);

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
    // and pumps the window.
    bool Send(quint8 control, quint8 count);
    // The reply to the request sent, with ReadBatch's resends; Failed when nothing was
    // sent. The reply's trace line follows with the next Send (or TraceReply).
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
