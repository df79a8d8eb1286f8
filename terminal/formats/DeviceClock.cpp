/*
 * Converts between DeviceSeconds and date-times or text, formats the old firmware's counter with
 * its own calendar, and packs the clock bytes of 0x39. Every conversion works on the calendar date
 * and the time of day from the fixed epoch date. The time zone plays no part.
 */
#include "terminal/formats/DeviceClock.h"
#include "platform/DateText.h"
#include <cstdio>

namespace {
const QDate epochDate(2000, 1, 2);
}

QDateTime DeviceEpoch() { return QDateTime(epochDate, QTime(0, 0), Qt::UTC); }

QDateTime DeviceSecondsToDateTime(quint32 seconds)
{
    // The remainder is below 86400, so the product in milliseconds fits an int.
    return QDateTime(epochDate.addDays(seconds / 86400), QTime::fromMSecsSinceStartOfDay(int(seconds % 86400) * 1000),
                     Qt::UTC);
}

QString DeviceSecondsText(quint32 seconds)
{
    return DbDateTimeText(DeviceSecondsToDateTime(seconds));
}

quint32 DateTimeToDeviceSeconds(const QDateTime& t)
{
    const qint64 days = t.date().toJulianDay() - epochDate.toJulianDay();
    const qint64 ms = days * 86400000 + t.time().msecsSinceStartOfDay();
    // The epoch itself and anything before it give 0.
    if (ms <= 0) return 0;
    // Rounds half up: 400 ms gives 0 and 600 ms gives 1.
    const qint64 s = (ms + 500) / 1000;
    return s > 0xFFFFFFFFLL ? 0xFFFFFFFFu : quint32(s);
}

QString SecondsToDateText(quint32 count)
{
    static const quint32 monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const quint32 sec = count % 60, min = (count / 60) % 60, hour = (count / 3600) % 24;
    const quint32 d = count / 86400;
    quint32 year, month, day;
    // Example: d = 1095 meets this test and gives year 1095/366 = 2, printed "2002-12-31".
    if ((d + 366) % 1461 == 0) {
        year = d / 366;
        month = 12;
        day = 31;
    } else {
        // Takes out one day for each 1461-day cycle counted, so a plain 365-day division applies.
        // Example: d = 59 gives year 0, n = 60, so February 29.
        const quint32 dd = d - (d + 365) / 1461;
        year = dd / 365;
        quint32 n = dd % 365 + 1;
        if (year % 4 == 0 && n == 60) {
            month = 2;
            day = 29;
        } else {
            // After February 29 of a year divisible by 4, one day is dropped so the common-year
            // month table fits.
            if (year % 4 == 0 && n > 60) --n;
            month = 1;
            while (month < 12 && n > monthLength[month - 1]) n -= monthLength[month++ - 1];
            day = n;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "20%.2u-%.2u-%.2u %.2u:%.2u:%.2u", year, month, day, hour, min, sec);
    return QString::fromLatin1(text);
}

std::array<quint8, 6> DeviceTimeBytes(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    // The year is masked to a byte, so 1999 gives 0xFF.
    return {quint8((d.year() - 2000) & 0xFF), quint8(d.month()), quint8(d.day()),
            quint8(tm.hour()), quint8(tm.minute()), quint8(tm.second())};
}
