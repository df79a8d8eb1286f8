/*
 * Converts a finger's two templates to and from bytes in two forms. One is a fixed 344-byte
 * record: a 5-byte big-endian user id, the finger, then the templates. The other is a template
 * file of two SLIP-escaped frames, each holding one template and a 16-bit sum. WriteTemplateFile
 * encodes and saves in one step, and ReadTemplateFile reads a bounded prefix and decodes it.
 * DecodeTemplateFile takes back what EncodeTemplateFile writes.
 */
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/BigEndian.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/FileNames.h"
#include <algorithm>

namespace {

constexpr quint8 FrameEnd = 0xC0;
constexpr quint8 FrameEsc = 0xDB;
constexpr quint8 EscEnd = 0xDC;
constexpr quint8 EscEsc = 0xDD;
constexpr quint8 FrameTypes[2] = {0x02, 0x08};
// End, type, five zero bytes and the length byte come first, so 1 + 1 + 5 + 1 = 8.
constexpr int TemplateOffset = 8;     // in a decoded frame

void PutEscaped(QByteArray& out, quint8 byte)
{
    // Only the two framing bytes grow to two bytes, so 0xC0 is written as DB DC and 0xDB as DB DD.
    if (byte == FrameEnd)
        out.append(char(FrameEsc)).append(char(EscEnd));
    else if (byte == FrameEsc)
        out.append(char(FrameEsc)).append(char(EscEsc));
    else
        out.append(char(byte));
}

// Sum of bytes from..to (inclusive) of the decoded area, modulo 65536.
quint16 SumOf(const quint8* decoded, int from, int to)
{
    quint32 sum = 0;
    for (int i = from; i <= to; ++i) sum += decoded[i];
    return quint16(sum);
}

}

QByteArray EncodeFingerRecord(const TFingerRecord& record)
{
    // Bytes 0–4 hold the id, byte 5 the finger, and bytes 6–343 both templates in order.
    QByteArray out(FingerRecordSize, '\0');
    auto* bytes = reinterpret_cast<quint8*>(out.data());
    WriteBigEndian(bytes, record.UserId, 5);
    bytes[5] = record.Finger;
    std::copy(record.Templates.begin(), record.Templates.end(), bytes + 6);
    return out;
}

std::optional<TFingerRecord> DecodeFingerRecord(const QByteArray& bytes)
{
    // Longer input is accepted, and bytes past the record are ignored.
    if (bytes.size() < FingerRecordSize) return std::nullopt;
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData());
    TFingerRecord record;
    record.UserId = ReadBigEndian(b, 5);
    record.Finger = b[5];
    std::copy(b + 6, b + FingerRecordSize, record.Templates.begin());
    return record;
}

QByteArray EncodeTemplateFile(const TFingerTemplate& data)
{
    QByteArray out;
    // 360 bytes hold both frames unescaped, and the 64 spare bytes absorb escapes.
    out.reserve(TemplateFileMinSize + 64);
    for (int k = 0; k < 2; ++k) {
        // The sum covers the type, the five zeros (which add nothing) and the length. For an
        // all-zero template it is 0x02 + 169 = 0x00AB, written as 00 AB.
        quint16 sum = quint16(FrameTypes[k] + FingerTemplateSize);
        out.append(char(FrameEnd));
        PutEscaped(out, FrameTypes[k]);
        out.append(5, '\0');
        PutEscaped(out, quint8(FingerTemplateSize));
        for (int i = 0; i < FingerTemplateSize; ++i) {
            const quint8 byte = data[size_t(k * FingerTemplateSize + i)];
            sum = quint16(sum + byte);
            PutEscaped(out, byte);
        }
        PutEscaped(out, quint8(sum >> 8));
        PutEscaped(out, quint8(sum));
        out.append(char(FrameEnd));
    }
    return out;
}

std::optional<TFingerTemplate> DecodeTemplateFile(const QByteArray& bytes)
{
    if (bytes.size() < TemplateFileMinSize) return std::nullopt;
    // The escape flag stays set until a DC or DD uses it, however far that comes.
    quint8 decoded[TemplateDecodeArea];
    int n = 0;
    bool escaped = false;
    for (char c : bytes) {
        quint8 byte = quint8(c);
        if (byte == FrameEsc) {
            escaped = true;
            continue;
        }
        if (escaped && byte == EscEnd) {
            byte = FrameEnd;
            escaped = false;
        } else if (escaped && byte == EscEsc) {
            byte = FrameEsc;
            escaped = false;
        }
        // Decoded frame ends are kept rather than dropped, so the offsets below count them.
        if (n == TemplateDecodeArea) return std::nullopt;
        decoded[n++] = byte;
    }
    // The templates are taken from fixed places; a file too short for them is no file of ours.
    if (n < TemplateFrameSize + TemplateOffset + FingerTemplateSize) return std::nullopt;
    // Both frames are taken to decode to equal lengths. With n = 360, h = 180, the sums cover
    // bytes 1–176 and 181–356, and their bytes sit at 177–178 and 357–358.
    const int h = n / 2;
    const quint16 first = SumOf(decoded, 1, h - 4);
    const quint16 second = SumOf(decoded, h + 1, n - 4);
    if (decoded[h - 3] != quint8(first >> 8) || decoded[h - 2] != quint8(first) || decoded[n - 3] != quint8(second >> 8)
        || decoded[n - 2] != quint8(second))
        return std::nullopt;
    TFingerTemplate data;
    std::copy(decoded + TemplateOffset, decoded + TemplateOffset + FingerTemplateSize, data.begin());
    // The second template starts 180 + 8 = 188 bytes in.
    const int second0 = TemplateFrameSize + TemplateOffset;
    std::copy(decoded + second0, decoded + second0 + FingerTemplateSize, data.begin() + FingerTemplateSize);
    return data;
}

QString TemplateFilePath(const QString& appPath, quint64 userId, int finger)
{
    // Finger numbers start at 1 but names at 0, so user 123, finger 1 gives Template/123_0.fqt.
    return appPath + QStringLiteral("Template/") + QString::number(userId) + u'_' + QString::number(finger - 1)
        + QStringLiteral(".fqt");
}

void RemoveTemplateLeftovers(const QString& appPath)
{
    // Template files and the markers that bind them.
    TAtomicFile::RemoveLeftoversIn(appPath + QStringLiteral("Template"), {QStringLiteral(".fqt"), QStringLiteral(".gen")});
}

bool WriteTemplateFile(const QString& fileName, const TFingerTemplate& data, QString* error)
{
    const QByteArray bytes = EncodeTemplateFile(data);
    // The Template folder is made first, since the atomic save cannot create it.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    return SaveFileAtomically(fileName, bytes, error);
}

bool ReadTemplateFile(const QString& fileName, TFingerTemplate& data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // No file of this system's making is larger; a bigger one cannot decode anyway.
    const QByteArray bytes = file.read(4 * TemplateDecodeArea);
    const auto decoded = DecodeTemplateFile(bytes);
    if (!decoded) return false;
    data = *decoded;
    return true;
}
