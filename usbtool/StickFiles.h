#pragma once
// The files a terminal writes to, and reads from, a USB stick: a 3-byte record
// count (big-endian) and the records, all of one size, nothing after them.
//   *.KQ attendance records (14 bytes), *.YG staff (27), *.YG2 staff (28),
//   *.ZW fingerprints (344); the exports bak.yg, bak.yg2 and bak.zw.
// A terminal writes its files into a folder named by its serial number.
#include <QByteArray>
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
// The serial number that the folder holding the file stands for: its name,
// decimal digits only. False for any other name.
bool SerialOfFolder(const QString& filePath, qint64* serial);

enum class TStickCheck {
    Ok,
    CannotOpen,     // *error says why
    BadSize,        // not a header and whole records of the kind
    CountTooLarge   // the header counts more records than the file holds
};

// A stick file read whole. Only the records the header counts are kept; a file
// of the wrong size, or one whose header counts more records than it holds, is
// refused and nothing of it is given.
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

// Replaces the file as a whole: written under a temporary name beside it, synced,
// then renamed over the old one, so that a stick pulled out midway keeps the old file.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Header and records of a stick file.
QByteArray StickFileBytes(int count, const QByteArray& records);

// Names on the stick are GBK, at most width bytes, ending at the first zero byte.
QString StickNameFromField(const quint8* field, int width);
// The name as GBK, cut to width bytes without splitting a character, zero-filled.
QByteArray StickNameField(const QString& name, int width);

} // namespace usbtool
