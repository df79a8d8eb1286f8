#include "terminal/CommLog.h"
#include "terminal/Frame.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool failurePending = false;
bool failureReported = false;
QString failedPath;
}

QString CommLogPath(const QDate& day)
{
    return AppPath + "Log/" + day.toString("yyyy-MM-dd") + ".txt";
}

bool WriteCommLog(const QString& text)
{
    const QString path = CommLogPath(currentClock().now().date());
    QFile file(path);
    bool ok = false;
    if (QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QByteArray bytes = text.toUtf8();
        ok = file.write(bytes) == bytes.size() && file.flush();
        file.close();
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

QString CommRequestLine(const QTime& time, const quint8* bytes, int count)
{
    return time.toString("HH:mm:ss") + QLatin1Char(' ') + HexBytes(bytes, count) + "\r\n";
}

QString CommReplyLine(const quint8* bytes, int count) { return HexBytes(bytes, count) + "\r\n"; }

bool TraceRequest(const quint8* bytes, int count)
{
    return WriteCommLog(CommRequestLine(currentClock().now().time(), bytes, count));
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
