#pragma once
#include "platform/FileNames.h"
// The files a terminal writes to, and reads from, a USB stick: a 3-byte record
// count (big-endian) and the records, all of one size, nothing after them.
//   *.KQ attendance records (14 bytes), *.YG staff (27), *.YG2 staff (28),
//   *.ZW fingerprints (344); the exports bak.yg, bak.yg2 and bak.zw.
// A terminal writes its files into a folder named by its serial number.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace usbtool {

constexpr int StickHeaderSize = 3;
constexpr int StaffRecord27Size = 27;
constexpr int StaffRecord28Size = 28;
// The count is 3 bytes: more records cannot be written into one file.
constexpr int MaxStickRecords = 0xFFFFFF;

// Record size of a staff file by its extension: ".yg" (any case) 27, else 28.
int StaffRecordSizeOf(const QString& path);
// Terminals number themselves with a 32-bit integer, and a serial names a terminal
// row (FingerClient.Clientid) and the records' Sensorid (10 characters).
constexpr qint64 MaxStickSerial = 2147483647;
// The serial number that the folder holding the file stands for: its name,
// decimal digits only, at most MaxStickSerial. False for any other name.
bool SerialOfFolder(const QString& filePath, qint64* serial);

enum class TStickCheck {
    Ok,
    CannotOpen,     // *error says why
    BadSize,        // not a header and whole records of the kind
    CountTooLarge   // the header counts more records than the file holds
};

// A stick file read record by record, in blocks, so that a file of any size costs
// the same memory. Open makes the size test from the file's size and header alone:
// a file of the wrong size, or one whose header counts more records than it holds,
// is refused before any record is read. Only the records the header counts are given.
class TStickReader {
public:
    TStickCheck Open(const QString& path, int recordSize, QString* error = nullptr);
    int Count() const { return count_; }
    int RecordSize() const { return recordSize_; }
    // The next record, valid until the next call; nullptr after the last one, or when
    // the file cannot be read any further (Error() then says why).
    const quint8* Next();
    QString Error() const { return error_; }

private:
    QFile file_;
    QByteArray block_;
    qsizetype at_ = 0;
    int count_ = 0;
    int read_ = 0;
    int recordSize_ = 0;
    QString error_;
};

// A stick file read whole (for the name editor, which rewrites it whole): the same
// test and records as TStickReader.
struct TStickFile {
    int Count = 0;
    int RecordSize = 0;
    QByteArray Records;   // Count * RecordSize bytes
    const quint8* Record(int i) const
    {
        return reinterpret_cast<const quint8*>(Records.constData()) + qsizetype(i) * RecordSize;
    }
};
TStickCheck ReadStickFile(const QString& path, int recordSize, TStickFile* file, QString* error = nullptr);

// Header and records of a stick file.
QByteArray StickFileBytes(int count, const QByteArray& records);

// Names on the stick are 8-bit text in the PC's code page (AnsiCodePage: GBK, or
// Big5 on 950), at most width bytes, ending at the first zero byte.
QString StickNameFromField(const quint8* field, int width);
// The name in the PC's code page, cut to width bytes without splitting a character,
// zero-filled. A character the code page lacks becomes "?".
QByteArray StickNameField(const QString& name, int width);
// False when some character of the text has no code in the PC's code page.
bool StickTextHolds(const QString& text);

} // namespace usbtool
