#include "terminal/CommandRoutine.h"
#include "terminal/CommLog.h"
#include "terminal/LinkLayer.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QThread>
#include <algorithm>

void Rs485Pause()
{
    if (CurMachine.LinkMode == lmRs485 && DelayTime > 0) QThread::msleep(ulong(DelayTime));
}

void ReportCommLogFailure(WindowLink& form)
{
    QString path, reason;
    if (TakeCommLogFailure(&path, &reason))
        LogLine(form, QString(),
                FormatLangText(MessageText("MsgCommLogFailed", "通讯日志无法写入：%s"),
                               {WithSystemReason(QDir::toNativeSeparators(path), reason)}));
}

bool ExchangeCommand(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply)
{
    Rs485Pause();
    TCommandFrame request;
    request.Build(deviceId, command, data);
    reply.Clear();
    const bool ok = SendCommand(request, reply);
    ReportCommLogFailure(form);
    return ok;
}

TInStep ProveInStep(WindowLink& form, qint64 deviceId)
{
    TReplyFrame reply;
    if (!ExchangeCommand(form, ProofCommand(), {}, deviceId, reply)) return TInStep::Failed;
    return TakeSurplus() ? TInStep::Doubt : TInStep::Proven;
}

bool ChangeConfirmed(WindowLink& form, const QString& name, qint64 deviceId)
{
    switch (ProveInStep(form, deviceId)) {
    case TInStep::Proven: return true;
    case TInStep::Doubt: LogLine(form, name, RequestUnconfirmedBySurplusText()); return false;
    case TInStep::Failed:
        // The change's own answer came; the proof's did not: whether the change's answer was
        // its own cannot be told.
        if (LastExchangeGivenUp() == TGiveUp::None) LogLine(form, name, RequestUnconfirmedText());
        return false;
    }
    return false;
}

bool LinkClosed() { return LastExchangeResult() == TLinkResult::Closed && LastExchangeGivenUp() == TGiveUp::None; }

bool RunCommand(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply)
{
    return ExchangeCommand(form, command, data, deviceId, reply) && reply.Accepts(command);
}

void LogWriteFailure(WindowLink& form, const QString& name, const char* failKey, const QString& failText)
{
    // It may be done: never told as failed.
    if (LastRequestUnanswered())
        LogLine(form, name, RequestUnconfirmedText());
    else
        LogMessage(form, name, failKey, failText);
}

QString WithFailureReason(const QString& line) { return WithReason(line, LastFailureReason()); }

QString WithReason(const QString& line, const QString& reason)
{
    if (reason.isEmpty()) return line;
    return FormatLangText(MessageText("MsgFailedWhy", QStringLiteral("%s（%s）")), {line, reason});
}

void LogFailureWithReason(WindowLink& form, const QString& name, const char* failKey, const QString& failText)
{
    LogLine(form, name, WithFailureReason(MessageText(failKey, failText)));
}

bool RunSimpleCommand(WindowLink& form, const QString& name, quint8 command, qint64 deviceId,
                      const char* okKey, const QString& okText, const char* failKey, const QString& failText,
                      const QByteArray& data)
{
    TReplyFrame reply;
    if (!RunCommand(form, command, data, deviceId, reply)) {
        LogWriteFailure(form, name, failKey, failText);
        return false;
    }
    if (!ChangeConfirmed(form, name, deviceId)) return false;
    LogMessage(form, name, okKey, okText);
    return true;
}

bool ResendMayHelp(TLinkResult result)
{
    switch (result) {
    case TLinkResult::BadCrc:     // damaged on the way
    case TLinkResult::TooLong:    // a damaged header, or bytes run together
    case TLinkResult::TimedOut:   // the reply broke off
    case TLinkResult::Busy:       // the terminal was busy and then fell silent
        return true;
    case TLinkResult::Ok:
    case TLinkResult::NoReply:    // nobody answers: asking again only waits again
    case TLinkResult::Unrelated:  // the terminal is out of step: the link is brought back first
    case TLinkResult::Closed:     // nothing can be sent any more
        return false;
    }
    return false;
}

TBatchResult ReadBatch(WindowLink& form, quint8 command, qint64 deviceId, quint8 control, quint8 count,
                       const QByteArray& extra, TReplyFrame& reply)
{
    TBatchReader reader(form, command, deviceId, extra);
    if (!reader.Send(control, count)) return TBatchResult::Stopped;
    return reader.Receive(reply);
}

TBatchReader::TBatchReader(WindowLink& form, quint8 command, qint64 deviceId, const QByteArray& extra)
    : m_form(form), m_command(command), m_deviceId(deviceId), m_extra(extra)
{
}

TBatchReader::~TBatchReader()
{
    if (m_pending) {
        TReplyFrame unused;
        Receive(unused);
    }
    TraceReply();
}

bool TBatchReader::Send(quint8 control, quint8 count)
{
    if (!m_form.Busy()) {
        TraceReply();
        return false;
    }
    Rs485Pause();
    QByteArray data;
    data.append(char(control)).append(char(count)).append(m_extra);
    m_request.Build(m_deviceId, m_command, data);
    m_sent = SendRequest(m_request);
    // The program is ending: nothing was asked, and the read stops as at the stop button.
    if (!m_sent && LastExchangeGivenUp() == TGiveUp::NotSent) {
        TraceReply();
        return false;
    }
    m_pending = true;
    // While the terminal works on the request: the trace lines, in the order of the
    // link, and the window.
    TraceReply();
    TraceRequest(m_request.Bytes.data(), m_request.Length);
    ReportCommLogFailure(m_form);
    m_form.PumpEvents();
    return true;
}

TBatchResult TBatchReader::Receive(TReplyFrame& reply)
{
    TraceReply();
    reply.Clear();
    if (!m_pending) return TBatchResult::Failed;
    m_pending = false;
    TLinkResult result = m_sent ? ReceiveReply(reply, &m_untracedLength) : TLinkResult::Closed;
    for (int resends = 0; result != TLinkResult::Ok; ++resends) {
        ReportCommLogFailure(m_form);
        // A reply the program's end gave up is a stop, not the terminal's failure.
        if (LastExchangeGivenUp() != TGiveUp::None) return TBatchResult::Stopped;
        if (!ResendMayHelp(result) || resends == MaxBatchResends) return TBatchResult::Failed;
        m_request.Data()[0] = BatchResend;
        m_request.UpdateCrc();
        reply.Clear();
        result = ExchangeFrame(m_request, reply);   // writes its own trace lines
    }
    // The reply's line waits until the next request is out.
    std::copy_n(reply.Bytes.begin(), m_untracedLength, m_untracedReply.begin());
    return reply.Accepts(m_command) ? TBatchResult::Ok : TBatchResult::Refused;
}

void TBatchReader::TraceReply()
{
    if (m_untracedLength == 0) return;
    ::TraceReply(m_untracedReply.data(), m_untracedLength);
    m_untracedLength = 0;
    ReportCommLogFailure(m_form);
}

TReadBounds ReadBounds;

TReadGuard::TReadGuard(int recordSize, TRepeatRule rule, int maxRecords, int keySize)
    : m_size(recordSize), m_keySize(keySize > 0 ? std::min(keySize, recordSize) : recordSize), m_rule(rule),
      m_max(maxRecords), m_trace(ReadBounds.TraceLines)
{
}

TBatchCheck TReadGuard::Check(const QByteArray& data, int entries, int asked)
{
    m_batchRepeats.clear();
    if (entries <= 0) return TBatchCheck::Empty;
    // Two 64-bit digests of different records meet about once in 10^12 reads of a
    // million; and such a meeting only takes one record for a repeat.
    std::vector<quint64> fresh;
    fresh.reserve(size_t(entries));
    std::vector<bool> repeats(size_t(entries), false);
    int repeated = 0;
    int firstAt = -1;
    for (int i = 0; i < entries; ++i) {
        const qsizetype at = std::min<qsizetype>(1 + qsizetype(i) * m_size, data.size());
        const qsizetype size = std::min<qsizetype>(m_keySize, data.size() - at);
        const quint64 key = BytesDigest(QByteArrayView(data.constData() + at, size));
        if (m_read.contains(key) || std::find(fresh.begin(), fresh.end(), key) != fresh.end()) {
            repeats[size_t(i)] = true;
            ++repeated;
            if (firstAt < 0) firstAt = i;
        } else {
            fresh.push_back(key);
        }
    }
    // While every batch brought what it asked for, a record stands where it was asked
    // for; after a repeat, or a batch of another size, no place is certain.
    if (asked <= 0) m_inPlace = false;
    if (m_inPlace) {
        m_placed += std::min(firstAt >= 0 ? firstAt : entries, asked);
        m_inPlace = firstAt < 0 && entries == asked;
    }
    m_batchRepeats = std::move(repeats);
    const bool ends = fresh.empty() || (m_rule == TRepeatRule::EndsRead && repeated > 0);
    for (quint64 key : fresh) m_read.insert(key);
    if (ends) return TBatchCheck::GoesBack;
    m_received += entries;
    m_repeated += repeated;
    return TBatchCheck::New;
}

namespace {
struct TReasonLine {
    const char* key;
    const char16_t* text;
};
// In the order of TReadReason. A reason says "the read ends here" only where the read
// ended at it, never where it went on to the end of its count.
constexpr TReasonLine ReasonLines[] = {
    {"MsgShortRead", u"终端发送的记录少于它声明的数量，读取到此结束，已读取的记录均已保留"},
    {"MsgRepeatedBatch", u"终端重复发送了已读取过的记录，读取到此结束，已读取的记录均已保留"},
    {"MsgRepeatedLogBlock", u"终端重复发送了已读取过的日志，读取到此结束，已读取的日志均已保留"},
    {"MsgReadBound", u"终端发送的记录超过了任何终端的容量，读取到此结束，已读取的记录均已保留"},
    {"MsgReadTooMany", u"终端发送的记录多于它声明的数量，已读取的记录均已保留，考勤机上的记录未做任何处理"},
    {"MsgReadFewer", u"终端发送的记录少于它声明的数量，已读取的记录均已保留"},
};
}

QList<TReadReason> ListNotWholeReasons(int announced, int received, bool shortRead, bool repeated, bool atBound)
{
    QList<TReadReason> reasons;
    if (repeated) reasons << TReadReason::Repeated;
    if (atBound) reasons << TReadReason::Bound;
    if (received > announced) reasons << TReadReason::TooMany;
    // The empty batch that ended a read after as many keys as the count, or more, only
    // shows that the terminal has no more: the list is judged by what came, whatever
    // batch brought it.
    if (shortRead && received < announced) reasons << TReadReason::Short;
    if (received < announced && !shortRead && !repeated && !atBound) reasons << TReadReason::Fewer;
    return reasons;
}

QString ReadReasonText(TReadReason reason)
{
    const TReasonLine& line = ReasonLines[int(reason)];
    return MessageText(line.key, QString::fromUtf16(line.text));
}

void LogReadReason(WindowLink& form, const QString& name, TReadReason reason)
{
    LogLine(form, name, ReadReasonText(reason));
}

void LogReadCounts(WindowLink& form, const QString& name, const char* key, const QString& completeText, int total,
                   int read)
{
    LogLine(form, name, FormatLangText(MessageText(key, completeText), {QString::number(total), QString::number(read)}));
}

void LogReadNotWhole(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& countsText, TReadReason reason)
{
    LogMessage(form, name, failKey, failText);
    LogLine(form, name, countsText);
    LogReadReason(form, name, reason);
}

void LogReadNotWhole(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& countsText, const QStringList& reasons)
{
    LogMessage(form, name, failKey, failText);
    LogLine(form, name, countsText);
    for (const QString& reason : reasons) LogLine(form, name, reason);
}

QString NoSuchFunctionText(const QString& model)
{
    return FormatLangText(MessageText("Msg99", QString::fromUtf8("该机型无此功能：%s")), {model});
}

void LogNoSuchFunction(WindowLink& form, const QString& name, const QString& model)
{
    LogLine(form, name, NoSuchFunctionText(model));
}

void LogRefusedValue(WindowLink& form, const QString& name, const char* failKey, const QString& failText,
                     const QString& value)
{
    LogLine(form, name,
            MessageText(failKey, failText) +
                FormatLangText(MessageText("MsgValueRefused", "（数值无效，未发送：%s）"), {value}));
}
