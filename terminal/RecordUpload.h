#pragma once
// Record upload: attendance records from the database back to a terminal (0x41), one
// record per exchange. No log lines but for rows that cannot be sent; the caller
// reports the outcome.
#include "terminal/WindowLink.h"
#include <QDateTime>

struct TUploadRecord {
    quint64 UserId = 0;
    QDateTime Time;
};

// True when the terminal took the record: reply 0xC1, return code 0 and no data (the
// two bytes after the header are the CRC of the header), on every link.
bool UploadRecord(WindowLink& form, const TUploadRecord& record, qint64 deviceId);
// Every Checkinout row in Logid order, whichever terminal took it; false at the first
// record the terminal did not take (or when the table cannot be read). A row whose
// user id or time cannot be written to the terminal is left out with a memo line.
bool RestoreRecords(WindowLink& form, qint64 deviceId);
