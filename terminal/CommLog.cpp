#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "core/SysParam.h"
#include "core/Language.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <sys/stat.h>

namespace {
bool failurePending = false;
bool failureReported = false;
QString failedPath;
QString failedReason;

// The day's file stays open between lines: opening it for every line cost more than
// the exchange around it. It is opened again on a new day, a new AppPath, after a
// failed write, and when the file was deleted under it (lines must land in the file
// of that name). Each write is flushed, so a crash of the program loses no line
// written outside a hold.
struct TOpenTrace {
    QFile file;
    QString path;

    // The open file, or none with the system's reason.
    QFile* For(const QString& wanted, QString* reason)
    {
        if (file.isOpen() && (path != wanted || Unlinked())) Close();
        if (file.isOpen()) return &file;
        if (!MakeFolderPath(QFileInfo(wanted).absolutePath(), reason)) return nullptr;
        file.setFileName(wanted);
        errno = 0;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *reason = FileReason(file, errno);
            return nullptr;
        }
        path = wanted;
        return &file;
    }
    bool Unlinked() const
    {
        struct stat st;
        return ::fstat(file.handle(), &st) != 0 || st.st_nlink == 0;
    }
    void Close()
    {
        file.close();
        path.clear();
    }
};

TOpenTrace& openTrace()
{
    static TOpenTrace trace;
    return trace;
}
}

QString CommLogPath(const QDate& day)
{
    return AppPath + "Log/" + day.toString("yyyy-MM-dd") + ".txt";
}

namespace {
bool WriteToFile(const QString& path, const QByteArray& bytes)
{
    TOpenTrace& trace = openTrace();
    bool ok = false;
    QString reason;
    if (QFile* file = trace.For(path, &reason)) {
        ok = WriteAll(*file, bytes, &reason);
        if (ok) {
            errno = 0;
            ok = file->flush();
            if (!ok) reason = FileReason(*file, errno);
        }
        if (!ok) trace.Close();
    }
    if (ok) {
        failureReported = false;
        failurePending = false;
    } else if (!failureReported) {
        failurePending = true;
        failedPath = path;
        failedReason = reason;
    }
    return ok;
}

// Lines gathered under a hold, all for one file.
struct THeldLines {
    int holds = 0;
    QString path;
    QByteArray bytes;
    std::int64_t since = 0;   // tick of the oldest line

    bool Flush()
    {
        if (bytes.isEmpty()) return true;
        const bool ok = WriteToFile(path, bytes);
        bytes.resize(0);   // keeps its room for the next lines
        return ok;
    }
};

THeldLines& heldLines()
{
    static THeldLines held;
    return held;
}

constexpr int HeldBytesLimit = 64 * 1024;
constexpr int HeldMsLimit = 1000;

// The day's file name, made again only when the day or the program folder changes:
// every exchange writes two lines.
const QString& TracePath(const QDate& day)
{
    static QDate pathDay;
    static QString pathAppPath, path;
    if (day != pathDay || AppPath != pathAppPath) {
        pathDay = day;
        pathAppPath = AppPath;
        path = CommLogPath(day);
    }
    return path;
}

bool WriteLine(const QDate& day, const QByteArray& line)
{
    const QString& path = TracePath(day);
    THeldLines& held = heldLines();
    if (held.holds == 0) return WriteToFile(path, line);
    bool ok = true;
    if (path != held.path) {
        ok = held.Flush();
        held.path = path;
    }
    const std::int64_t now = currentClock().tickMs();
    if (held.bytes.isEmpty()) held.since = now;
    held.bytes += line;
    if (held.bytes.size() >= HeldBytesLimit || now - held.since >= HeldMsLimit) ok = held.Flush() && ok;
    return ok;
}

// " XX" per byte.
void AppendHex(QByteArray& out, const quint8* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    out.resize(start + 3 * qsizetype(count));
    char* p = out.data() + start;
    for (int i = 0; i < count; ++i) {
        *p++ = ' ';
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 15];
    }
}

// The day of the last request line: its reply goes into the same file.
QDate requestDay;

// The frame lines of the bulk read under way (see TCommLogBulk).
struct TBulkLines {
    int scopes = 0;
    int bound = 0;
    qint64 written = 0;
    qint64 leftOut = 0;
    std::deque<std::pair<QDate, QByteArray>> last;
};

TBulkLines& bulkLines()
{
    static TBulkLines bulk;
    return bulk;
}

bool WriteFrameLine(const QDate& day, QByteArray line)
{
    TBulkLines& bulk = bulkLines();
    if (bulk.scopes == 0 || bulk.written < bulk.bound) {
        ++bulk.written;
        return WriteLine(day, line);
    }
    bulk.last.emplace_back(day, std::move(line));
    if (qsizetype(bulk.last.size()) > bulk.bound) {
        bulk.last.pop_front();
        ++bulk.leftOut;
    }
    return true;
}

void AppendTwoDigits(QByteArray& out, int n)
{
    out += char('0' + n / 10);
    out += char('0' + n % 10);
}
}

TCommLogBulk::TCommLogBulk(int lines)
{
    TBulkLines& bulk = bulkLines();
    if (bulk.scopes++ > 0) return;
    bulk.bound = std::max(lines, 1);
    bulk.written = 0;
    bulk.leftOut = 0;
    bulk.last.clear();
}

TCommLogBulk::~TCommLogBulk()
{
    TBulkLines& bulk = bulkLines();
    if (--bulk.scopes > 0) return;
    if (bulk.leftOut > 0) {
        const QString text = FormatLangText(
            MessageText("MsgTraceLeftOut", QStringLiteral("……此次读取另有 %d 行报文未写入日志……")),
            {QString::number(bulk.leftOut)});
        WriteLine(bulk.last.front().first, text.toUtf8() + "\r\n");
    }
    for (const auto& [day, line] : bulk.last) WriteLine(day, line);
    bulk.last.clear();
}

TCommLogHold::TCommLogHold() { ++heldLines().holds; }

TCommLogHold::~TCommLogHold()
{
    THeldLines& held = heldLines();
    if (--held.holds == 0) held.Flush();
}

bool WriteCommLog(const QString& text) { return WriteLine(currentClock().now().date(), text.toUtf8()); }

QString CommRequestLine(const QTime& time, const quint8* bytes, int count)
{
    return time.toString("HH:mm:ss") + QLatin1Char(' ') + HexBytes(bytes, count) + "\r\n";
}

// The trace's two lines are built as bytes: they are written for every exchange.
bool TraceRequest(const quint8* bytes, int count)
{
    // One reading of the clock: the local time costs a look at the time zone each time.
    const QDateTime now = currentClock().now();
    const QTime time = now.time();
    QByteArray line;
    line.reserve(12 + 3 * count);
    AppendTwoDigits(line, time.hour());
    line += ':';
    AppendTwoDigits(line, time.minute());
    line += ':';
    AppendTwoDigits(line, time.second());
    line += ' ';
    AppendHex(line, bytes, count);
    line += "\r\n";
    requestDay = now.date();
    return WriteFrameLine(requestDay, std::move(line));
}

bool TraceReply(const quint8* bytes, int count)
{
    QByteArray line;
    line.reserve(2 + 3 * count);
    AppendHex(line, bytes, count);
    line += "\r\n";
    return WriteFrameLine(requestDay.isValid() ? requestDay : currentClock().now().date(), std::move(line));
}

bool TakeCommLogFailure(QString* path, QString* reason)
{
    if (!failurePending) return false;
    failurePending = false;
    failureReported = true;
    if (path) *path = failedPath;
    if (reason) *reason = failedReason;
    return true;
}
