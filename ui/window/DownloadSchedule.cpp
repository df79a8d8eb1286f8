/*
 * Picks the next scheduled download time from the packed time list and decides whether a timer
 * tick starts it.
 */
#include "ui/window/DownloadSchedule.h"

static QTime ReadTime(const QString& text) { return QTime::fromString(text, QStringLiteral("HH:mm")); }

QString ChooseNextDownTime(const QString& downRecTime, const QTime& now)
{
    const int length = int(downRecTime.size());
    if (length % 6 != 5 || length > 29) return {};
    // Length 17 gives 17 / 6 + 1 = 3 times, at offsets 0, 6 and 12.
    const int count = length / 6 + 1;
    for (int i = 0; i < count; ++i) {
        const QString text = downRecTime.mid(6 * i, 5);
        const QTime time = ReadTime(text);
        if (!time.isValid()) return {};
        if (time > now) return text;
    }
    return downRecTime.left(5);
}

bool DownloadDue(const QString& next, const QDateTime& previousTick, const QDateTime& now)
{
    const QTime time = ReadTime(next);
    if (!time.isValid()) return false;
    const QDateTime due(now.date(), time);
    // For next 08:30, a tick at 08:30:40 fires when the previous tick came at 08:29:58, but not
    // when it came at 08:30:37.
    if (now < due || now >= due.addSecs(60)) return false;
    if (!previousTick.isValid()) return now.time().second() == 0;
    return previousTick < due;
}
