#pragma once
// Attendance photos on the wire. A photo is known by its key (user id 5 bytes, the
// DeviceSeconds it was taken 4 bytes); the routines and the photo dialog pass the
// key as 18 hexadecimal digits. 0x2A answers the count (24 bits), 0x2B a batch of
// keys ([n][n keys]), 0x2C one packet of the JPEG file ([last-packet flag][bytes]).
#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>
#include <vector>

constexpr int PhotoKeySize = 9;
constexpr int PhotoIndexBatch = 50;
constexpr quint8 LastPhotoPacket = 1;

struct TPhotoKey {
    quint64 UserId = 0;
    quint32 Seconds = 0;     // DeviceSeconds
    bool operator==(const TPhotoKey&) const = default;
};
inline size_t qHash(const TPhotoKey& key, size_t seed = 0) { return qHashMulti(seed, key.UserId, key.Seconds); }

// The key of every photo (nine 0xFF bytes), for deleting them all.
constexpr TPhotoKey AllPhotosKey{0xFFFFFFFFFFull, 0xFFFFFFFFu};

QByteArray EncodePhotoKey(const TPhotoKey& key);
// "%010X%08X": user id then seconds, upper case.
QString PhotoKeyText(const TPhotoKey& key);
// From 18 hexadecimal digits; false for any other text.
bool PhotoKeyFromText(const QString& text, TPhotoKey* key);
// The key of a MemAttPic row: Ucode (decimal user id) and USecond (8 hexadecimal digits).
bool PhotoKeyFromRow(const QString& ucode, const QString& usecond, TPhotoKey* key);
// USecond of a row: the seconds as exactly 8 upper-case hexadecimal digits.
QString PhotoSecondText(quint32 seconds);

// Reply data of 0x2A: false when shorter than its 3 bytes.
bool DecodePhotoCount(const QByteArray& data, quint32* count);
// Reply data of 0x2B: the n keys that byte 0 announces, as far as the data holds them.
std::vector<TPhotoKey> DecodePhotoIndex(const QByteArray& data);

// "<user id>_<yyyyMMddHHmmss>.jpg", the user id in decimal: the file of the photo
// under the folder AttPic.
QString PhotoFileName(const TPhotoKey& key);
