#pragma once
// The times of the scheduled download: DownRecTime holds one to five "HH:MM" times,
// 6 characters apart, in the order they were added.
#include <QDateTime>
#include <QString>
#include <QTime>

// The next time to download at: the first time of the text, in its order, that is
// strictly later than now; the first time when none is. Empty (no schedule) when the
// text has another length than 5, 11, 17, 23 or 29, or a time that has to be read
// does not read as one.
QString ChooseNextDownTime(const QString& downRecTime, const QTime& now);

// Whether a tick at now starts the download of next ("HH:MM"): now lies within the
// minute of next today and the previous tick came before its second HH:MM:00. A late
// tick thus still fires, and a tick after the one that fired does not. Without a
// previous tick only the tick in the second HH:MM:00 fires.
bool DownloadDue(const QString& next, const QDateTime& previousTick, const QDateTime& now);
