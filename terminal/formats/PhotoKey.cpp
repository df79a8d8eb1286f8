/*
 * Converts photo keys between their 9-byte big-endian form, 18 upper-case hex digits and a
 * MemAttPic row's two columns, decodes the 0x2A count and 0x2B key-batch replies, and names a
 * photo's file. The text form is the 9 bytes hex-encoded, so PhotoKeyFromRow and PhotoKeyFromText
 * both end in the same byte reader.
 */
#include "terminal/formats/PhotoKey.h"
#include "terminal/formats/BigEndian.h"
#include "terminal/formats/DeviceClock.h"
#include <QRegularExpression>
#include <algorithm>

QByteArray EncodePhotoKey(const TPhotoKey& key)
{
    QByteArray out(PhotoKeySize, '\0');
    auto* b = reinterpret_cast<quint8*>(out.data());
    WriteBigEndian(b, key.UserId, 5);
    WriteBigEndian(b + 5, key.Seconds, 4);
    return out;
}

QString PhotoKeyText(const TPhotoKey& key)
{
    // User 1 with seconds 0x10 gives "000000000100000010".
    return QString::fromLatin1(EncodePhotoKey(key).toHex().toUpper());
}

bool PhotoKeyFromText(const QString& text, TPhotoKey* key)
{
    static const QRegularExpression hex18("^[0-9A-Fa-f]{18}$");
    // The pattern guarantees that fromHex yields exactly 9 bytes, so the reads below stay inside
    // the array.
    if (!hex18.match(text).hasMatch()) return false;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData());
    key->UserId = ReadBigEndian(b, 5);
    key->Seconds = quint32(ReadBigEndian(b + 5, 4));
    return true;
}

bool PhotoKeyFromRow(const QString& ucode, const QString& usecond, TPhotoKey* key)
{
    static const QRegularExpression decimal("^[0-9]{1,13}$");
    // Thirteen digits are enough for the largest 5-byte id, 1099511627775, and few enough that
    // toULongLong cannot overflow.
    if (!decimal.match(ucode).hasMatch()) return false;
    const quint64 userId = ucode.toULongLong();
    if (userId > 0xFFFFFFFFFFull) return false;
    // The id becomes 10 hex digits and usecond is appended unchecked, so the row is accepted only
    // when usecond is exactly 8 hex digits and the joined text passes the 18-digit test.
    return PhotoKeyFromText(QString::asprintf("%010llX", static_cast<unsigned long long>(userId)) + usecond, key);
}

QString PhotoSecondText(quint32 seconds) { return QString::asprintf("%08X", seconds); }

bool DecodePhotoCount(const QByteArray& data, quint32* count)
{
    if (data.size() < 3) return false;
    *count = quint32(ReadBigEndian(reinterpret_cast<const quint8*>(data.constData()), 3));
    return true;
}

std::vector<TPhotoKey> DecodePhotoIndex(const QByteArray& data)
{
    if (data.isEmpty()) return {};
    // Byte 0 = 50 with 28 bytes of data gives min(50, 27 / 9) = 3 keys; a trailing partial key is
    // ignored.
    const int n = std::min(int(quint8(data[0])), int((data.size() - 1) / PhotoKeySize));
    std::vector<TPhotoKey> keys;
    keys.reserve(size_t(n));
    const auto* b = reinterpret_cast<const quint8*>(data.constData()) + 1;
    for (int i = 0; i < n; ++i, b += PhotoKeySize)
        keys.push_back({ReadBigEndian(b, 5), quint32(ReadBigEndian(b + 5, 4))});
    return keys;
}

QString PhotoFileName(const TPhotoKey& key)
{
    return QString::number(key.UserId) + "_" + DeviceSecondsToDateTime(key.Seconds).toString("yyyyMMddHHmmss") + ".jpg";
}
