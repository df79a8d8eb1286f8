/*
 * Converts the 14-byte attendance record to and from its fields, names verification-flag values,
 * and turns a record's counter into database text for either clock format. DateTimeText builds
 * that text by hand. The upload direction turns a date-time back into DeviceSeconds, rounding half
 * to even.
 */
#include "terminal/formats/AttRecord.h"
#include "terminal/formats/BigEndian.h"
#include "terminal/formats/DeviceClock.h"
#include "core/Language.h"
#include <QDate>

namespace {
// Writes only the last two decimal digits of v, so values of 100 or more lose their hundreds.
void put2(char*& out, int v)
{
    *out++ = char('0' + v / 10 % 10);
    *out++ = char('0' + v % 10);
}

// "yyyy-MM-dd HH:mm:ss" without going through QDateTime's formatter: it runs per record.
QString DateTimeText(const QDate& date, int secondOfDay)
{
    int y, m, d;
    date.getDate(&y, &m, &d);
    char buf[19];
    char* out = buf;
    // The year goes in as two halves because put2 keeps two digits: 2024 gives "20" then "24".
    put2(out, y / 100);
    put2(out, y % 100);
    *out++ = '-';
    put2(out, m);
    *out++ = '-';
    put2(out, d);
    *out++ = ' ';
    put2(out, secondOfDay / 3600);
    *out++ = ':';
    put2(out, secondOfDay / 60 % 60);
    *out++ = ':';
    put2(out, secondOfDay % 60);
    return QString::fromLatin1(buf, 19);
}
}

// Fields sit at offsets 0, 5, 9, 10 and 11; the caller must supply AttRecordSize bytes.
TAttRecord DecodeAttRecord(const quint8* bytes)
{
    TAttRecord r;
    r.UserId = ReadBigEndian(bytes, 5);
    r.Seconds = quint32(ReadBigEndian(bytes + 5, 4));
    r.Flags = bytes[9];
    r.Status = bytes[10];
    r.WorkCode = quint32(ReadBigEndian(bytes + 11, 3));
    return r;
}

// WriteBigEndian keeps only the low bytes, so a UserId wider than 5 bytes or a WorkCode wider than
// 3 loses its high bytes.
void EncodeAttRecord(const TAttRecord& record, quint8* bytes)
{
    WriteBigEndian(bytes, record.UserId, 5);
    WriteBigEndian(bytes + 5, record.Seconds, 4);
    bytes[9] = record.Flags;
    bytes[10] = record.Status;
    WriteBigEndian(bytes + 11, record.WorkCode, 3);
}

QString AttFlagName(int flags)
{
    auto name = [](int bit) {
        switch (bit) {
        case 1: return ReadLangString("Resource", "AttFlag1", QStringLiteral("指纹1"));
        case 2: return ReadLangString("Resource", "AttFlag2", QStringLiteral("指纹2"));
        case 4: return ReadLangString("Resource", "AttFlag3", QStringLiteral("密码"));
        default: return ReadLangString("Resource", "AttFlag4", QStringLiteral("卡"));
        }
    };
    // A pair has to include bit 8 or bit 4, and the higher of the two goes first. Example: 9 gives
    // card + fingerprint 1, and 12 gives card + password. 3 has no name.
    switch (flags) {
    case 1: case 2: case 4: case 8: return name(flags);
    case 5: case 6: case 9: case 10: case 12: {
        const int high = flags & 8 ? 8 : 4;
        return name(high) + "+" + name(flags & ~high);
    }
    default: return {};
    }
}

bool AttRecordTimeText(quint32 seconds, bool newTimeFormat, QString* text)
{
    static const qint64 epochDay = QDate(2000, 1, 2).toJulianDay();
    if (newTimeFormat) {
        *text = DateTimeText(QDate::fromJulianDay(epochDay + seconds / 86400), int(seconds % 86400));
        return true;
    }
    // The old calendar prints "20" + a year of two digits, three past 2099: that text
    // names no date the database can hold.
    const QString old = SecondsToDateText(seconds);
    // A year past 2099 makes the text 20 characters long, and that gives an invalid date.
    const QDate date = old.size() == 19 ? QDate::fromString(old.left(10), "yyyy-MM-dd") : QDate();
    if (!date.isValid()) return false;
    // The old firmware's calendar is a day ahead on these two New Year's days.
    const bool aheadByADay = (date.month() == 1 && date.day() == 1 && (date.year() == 2013 || date.year() == 2017));
    *text = DateTimeText(aheadByADay ? date.addDays(-1) : date, int(seconds % 86400));
    return true;
}

bool AttUploadRecord(quint64 userId, const QDateTime& time, TAttRecord* record)
{
    if (userId > 0xFFFFFFFFFFull || !time.isValid()) return false;
    const qint64 days = time.date().toJulianDay() - DeviceEpoch().date().toJulianDay();
    const qint64 ms = days * 86400000 + time.time().msecsSinceStartOfDay();
    // This is floor division, so rest is never negative. Examples: ms 2500 gives 2 s with rest 500
    // and stays 2, because 2 is even. ms 3500 gives 3 with rest 500 and becomes 4. ms −1500 gives
    // −2 and is rejected.
    qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const qint64 rest = ms - seconds * 1000;
    if (rest > 500 || (rest == 500 && seconds % 2 != 0)) ++seconds;
    if (seconds < 0 || seconds > 0xFFFFFFFFll) return false;
    *record = TAttRecord();
    record->UserId = userId;
    record->Seconds = quint32(seconds);
    // Status and WorkCode keep the zeros from the reset above.
    record->Flags = 1;
    return true;
}
