#pragma once
// The communication trace: every exchange writes its request line to the day's file
// AppPath + "Log/" + yyyy-MM-dd + ".txt"; the serial, TCP and driverless-USB exchanges
// also write each reply they accept. Busy and rejected replies leave no line.
#include <QDate>
#include <QString>
#include <QtGlobal>

// Appends the text unchanged (callers end lines with CR LF). The trace is only a
// diagnostic: a file that cannot be written returns false and never stops an exchange.
bool WriteCommLog(const QString& text);

QString CommLogPath(const QDate& day);
// "HH:mm:ss" then " XX" per byte, CR LF (two spaces before the first byte).
QString CommRequestLine(const QTime& time, const quint8* bytes, int count);
bool TraceRequest(const quint8* bytes, int count);
bool TraceReply(const quint8* bytes, int count);

// While a hold lives, trace lines gather in memory and reach the file together: when
// the last hold ends, when 64 KB have gathered, or when the oldest waited a second.
// A batched read holds the trace while it runs; nothing on a terminal is deleted or
// un-marked under a hold, so the line of such a command finds every line before it
// on disk. Holds nest.
class TCommLogHold {
public:
    TCommLogHold();
    ~TCommLogHold();
    TCommLogHold(const TCommLogHold&) = delete;
    TCommLogHold& operator=(const TCommLogHold&) = delete;
};

// While a bulk scope lives, the frame lines of one bulk read are bounded, so that a
// terminal that never ends a read cannot fill the disk: the first `lines` frame lines
// are written, later ones are only counted but for the last `lines`, which follow a
// line with the count of those left out when the scope ends. Text lines are written as
// ever. Scopes nest; the outermost one bounds.
class TCommLogBulk {
public:
    explicit TCommLogBulk(int lines);
    ~TCommLogBulk();
    TCommLogBulk(const TCommLogBulk&) = delete;
    TCommLogBulk& operator=(const TCommLogBulk&) = delete;
};

// True once after the trace failed to be written, with the file's path and the
// system's reason; cleared by the next successful write, so that each new failure is
// reported once.
bool TakeCommLogFailure(QString* path, QString* reason = nullptr);
