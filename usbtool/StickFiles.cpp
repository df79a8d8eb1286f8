/*
 * Reads and builds the stick file layout: a 3-byte big-endian record count followed by fixed-size
 * records. TStickReader::Open checks the file's size and header, and Next then hands out records
 * from a block buffer that is refilled as needed. ReadStickFile drives the reader to load a whole
 * file into memory, and StickFileBytes builds the same layout for writing. The name helpers
 * convert between QString and fixed-width code-page fields through the wire-text functions.
 */
#include "usbtool/StickFiles.h"
#include "usbtool/UsbLanguage.h"
#include "platform/SystemReason.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/BigEndian.h"

#include <cerrno>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace usbtool {

int StaffRecordSizeOf(const QString& path)
{
    // For example, "A.YG" and "a.yg" give 27, while "a.yg2" or a name without an extension gives
    // 28.
    return QFileInfo(path).suffix().compare(QLatin1String("yg"), Qt::CaseInsensitive) == 0 ? StaffRecord27Size
                                                                                             : StaffRecord28Size;
}

bool SerialOfFolder(const QString& filePath, qint64* serial)
{
    const QString name = QFileInfo(filePath).absoluteDir().dirName();
    if (name.isEmpty()) return false;
    // Only ASCII digits are allowed, so signs, spaces and other digit characters make the folder
    // name unusable.
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    const qint64 value = name.toLongLong(&ok);
    // ok is false when the digits overflow qint64.
    if (!ok || value > MaxStickSerial) return false;
    *serial = value;
    return true;
}

TStickCheck TStickReader::Open(const QString& path, int recordSize, QString* error)
{
    // All state is reset first, so one reader can open file after file.
    file_.close();
    file_.setFileName(path);
    block_.clear();
    at_ = 0;
    count_ = read_ = 0;
    recordSize_ = recordSize;
    error_.clear();
    auto cannotOpen = [&] {
        // errno is captured before close, which could change it.
        const int reason = errno;
        if (error) *error = FileReason(file_, reason);
        file_.close();
        return TStickCheck::CannotOpen;
    };
    errno = 0;
    if (!file_.open(QIODevice::ReadOnly)) return cannotOpen();
    const qint64 size = file_.size();
    // For example, with 28-byte records a 59-byte file (3 + 2 × 28) passes, and a 60-byte file is
    // BadSize.
    if (size < StickHeaderSize || (size - StickHeaderSize) % recordSize != 0) {
        file_.close();
        return TStickCheck::BadSize;
    }
    quint8 header[StickHeaderSize];
    errno = 0;
    if (file_.read(reinterpret_cast<char*>(header), StickHeaderSize) != StickHeaderSize) return cannotOpen();
    const auto count = qint64(ReadBigEndian(header, StickHeaderSize));
    // A header counting fewer records than the file holds is accepted, and only the counted
    // records are read. A 59-byte file whose header says 3 is CountTooLarge.
    if (count > (size - StickHeaderSize) / recordSize) {
        file_.close();
        return TStickCheck::CountTooLarge;
    }
    count_ = int(count);
    return TStickCheck::Ok;
}

const quint8* TStickReader::Next()
{
    if (read_ >= count_) return nullptr;
    if (at_ >= block_.size()) {
        // About 64 KiB of whole records, never beyond the counted ones.
        const qint64 records = std::min<qint64>(std::max(1, 65536 / recordSize_), count_ - read_);
        errno = 0;
        block_ = file_.read(records * recordSize_);
        at_ = 0;
        if (block_.size() != records * recordSize_) {
            error_ = FileReason(file_, errno);
            // A short read that the device does not report as an error is described as a file that
            // shrank.
            if (error_.isEmpty() || file_.error() == QFileDevice::NoError)
                error_ = MessageText("FileShrank", "读取时文件变短了");
            // Lowering count_ to read_ makes later Next calls return nullptr, and Count then
            // reports only the records delivered.
            count_ = read_;
            return nullptr;
        }
    }
    const auto* record = reinterpret_cast<const quint8*>(block_.constData()) + at_;
    at_ += recordSize_;
    ++read_;
    return record;
}

TStickCheck ReadStickFile(const QString& path, int recordSize, TStickFile* file, QString* error)
{
    *file = TStickFile{};
    TStickReader reader;
    const TStickCheck check = reader.Open(path, recordSize, error);
    if (check != TStickCheck::Ok) return check;
    file->Records.reserve(qsizetype(reader.Count()) * recordSize);
    while (const quint8* record = reader.Next()) file->Records.append(reinterpret_cast<const char*>(record), recordSize);
    if (!reader.Error().isEmpty()) {
        if (error) *error = reader.Error();
        // Records read before the error are discarded, so a file is returned whole or not at all.
        file->Records.clear();
        return TStickCheck::CannotOpen;
    }
    file->Count = reader.Count();
    file->RecordSize = recordSize;
    return TStickCheck::Ok;
}

QByteArray StickFileBytes(int count, const QByteArray& records)
{
    QByteArray bytes(StickHeaderSize, '\0');
    // The count is stored in 3 bytes.
    WriteBigEndian(reinterpret_cast<quint8*>(bytes.data()), quint64(count), StickHeaderSize);
    return bytes + records;
}

// The stick carries the PC's own 8-bit text: GBK on 936, Big5 on 950, with no
// conversion between the two.
QString StickNameFromField(const quint8* field, int width)
{
    return TextFromWire(QByteArray(reinterpret_cast<const char*>(field), width), false, true);
}

QByteArray StickNameField(const QString& name, int width)
{
    const QByteArray bytes = TextToWireField(name, width, false, true);
    // The bytes are zero-filled up to width.
    return bytes + QByteArray(width - bytes.size(), '\0');
}

bool StickTextHolds(const QString& text)
{
    // The text is converted to the code page and back; the result is equal only when every
    // character survived the round trip.
    return TextFromWire(TextToWire(text, false, true), false, true) == text;
}

} // namespace usbtool
