#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
bool failurePending = false;
bool failureReported = false;
QString failedPath;

// The day's file stays open between lines: opening it for every line cost more than
// the exchange around it. It is opened again on a new day, a new AppPath, after a
// failed write, and when the file was deleted under it (lines must land in the file
// of that name). Each line is flushed, so a crash of the program loses none.
struct TOpenTrace {
    QFile file;
    QString path;

    QFile* For(const QString& wanted)
    {
        if (file.isOpen() && (path != wanted || Unlinked())) Close();
        if (file.isOpen()) return &file;
        if (!QDir().mkpath(QFileInfo(wanted).absolutePath())) return nullptr;
        file.setFileName(wanted);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return nullptr;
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
bool WriteCommLogOf(const QDate& day, const QString& text)
{
    const QString path = CommLogPath(day);
    TOpenTrace& trace = openTrace();
    bool ok = false;
    if (QFile* file = trace.For(path)) {
        const QByteArray bytes = text.toUtf8();
        ok = file->write(bytes) == bytes.size() && file->flush();
        if (!ok) trace.Close();
    }
    if (ok) {
        failureReported = false;
        failurePending = false;
    } else if (!failureReported) {
        failurePending = true;
        failedPath = path;
    }
    return ok;
}
}

bool WriteCommLog(const QString& text) { return WriteCommLogOf(currentClock().now().date(), text); }

QString CommRequestLine(const QTime& time, const quint8* bytes, int count)
{
    return time.toString("HH:mm:ss") + QLatin1Char(' ') + HexBytes(bytes, count) + "\r\n";
}

QString CommReplyLine(const quint8* bytes, int count) { return HexBytes(bytes, count) + "\r\n"; }

bool TraceRequest(const quint8* bytes, int count)
{
    // One reading of the clock: the local time costs a look at the time zone each time.
    const QDateTime now = currentClock().now();
    return WriteCommLogOf(now.date(), CommRequestLine(now.time(), bytes, count));
}

bool TraceReply(const quint8* bytes, int count) { return WriteCommLog(CommReplyLine(bytes, count)); }

bool TakeCommLogFailure(QString* path)
{
    if (!failurePending) return false;
    failurePending = false;
    failureReported = true;
    if (path) *path = failedPath;
    return true;
}
