#pragma once
// The terminals' clock formats. Newer terminals count seconds from DeviceEpoch in
// ordinary calendar time (DeviceSeconds); old-firmware terminals count with a calendar
// of their own (SecondsToDateText) that differs by a day in a fixed 4-year pattern.
// All arithmetic is plain calendar arithmetic: no time zone, no daylight saving.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>

// 2000-01-02 00:00:00. The date-times of this unit are plain wall-clock values and
// carry Qt::UTC only so that no time-zone rule can shift them.
QDateTime DeviceEpoch();

// DeviceSeconds (unsigned 32-bit) to date-time: DeviceEpoch + s seconds.
QDateTime DeviceSecondsToDateTime(quint32 seconds);
// The same as text "yyyy-MM-dd HH:mm:ss".
QString DeviceSecondsText(quint32 seconds);
// Date-time to DeviceSeconds, rounded to the nearest second (00:00:00.4 -> 0, .6 -> 1).
// Only the date and time of day are used, whatever the time spec. Times before the
// epoch give 0 and times after 2136-02-08 06:28:15 give 0xFFFFFFFF.
quint32 DateTimeToDeviceSeconds(const QDateTime& t);

// The old calendar: "20" + yy-mm-dd hh:nn:ss. Years past 2099 print three digits
// after "20" (4294967295 gives "20136-02-06 06:28:15").
QString SecondsToDateText(quint32 seconds);

// TDeviceTime, the data of 0x39: year - 2000 (mod 256), month, day, hour, minute, second.
std::array<quint8, 6> DeviceTimeBytes(const QDateTime& t);
