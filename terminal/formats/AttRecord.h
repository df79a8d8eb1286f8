#pragma once
// The attendance record of the terminals (TAttRecord): 14 bytes, numbers unsigned and
// big-endian. The record read (0x40), the record upload (0x41) and the USB stick's
// *.KQ files all carry it.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

constexpr int AttRecordSize = 14;

struct TAttRecord {
    quint64 UserId = 0;     // 5 bytes: the staff number
    quint32 Seconds = 0;    // 4 bytes: DeviceSeconds, or the old calendar's counter
    quint8 Flags = 0;       // verification: 1 fingerprint 1, 2 fingerprint 2, 4 password, 8 card
    quint8 Status = 0;      // attendance status, an index into StatusItems when below 16
    quint32 WorkCode = 0;   // 3 bytes, 0 when none
};

TAttRecord DecodeAttRecord(const quint8* bytes);
void EncodeAttRecord(const TAttRecord& record, quint8* bytes);

// The name of a verification-flag value ([Resource] AttFlag1..AttFlag4, two of them
// joined by "+" with the higher bit first); empty for any value without a name.
QString AttFlagName(int flags);

// The record time as database text "yyyy-MM-dd HH:mm:ss". New-format terminals count
// DeviceSeconds; old-firmware terminals count with the old calendar, whose 2013-01-01
// and 2017-01-01 are stored a day earlier. False when an old-format counter gives no
// readable date (years past 2099): such a record cannot be stored.
bool AttRecordTimeText(quint32 seconds, bool newTimeFormat, QString* text);

// The record that the upload (0x41) sends for a stored row: the time as DeviceSeconds
// (rounded to the nearest second, a half to the even one), verification 1, status 0,
// no work code, whatever else the row holds. False when the user id needs more than
// 5 bytes or the time lies outside what 32-bit DeviceSeconds can count.
bool AttUploadRecord(quint64 userId, const QDateTime& time, TAttRecord* record);
