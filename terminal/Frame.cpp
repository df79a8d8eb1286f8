/*
 * Builds request frames, checks reply CRCs and formats frames for the trace. Build zeroes the
 * buffer and writes the header, data and CRC. The CRC sits right after the data, at offset 8 + n,
 * so any later edit of the data must call UpdateCrc.
 */
#include "terminal/Frame.h"
#include <algorithm>
#include <cstring>

namespace {
// Table of the reflected polynomial 0x8408, built once.
struct CrcTable {
    quint16 entries[256];
    CrcTable()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
            entries[i] = crc;
        }
    }
};
const CrcTable crcTable;
}

quint16 CalcCrc16(const quint8* bytes, int count)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < count; ++i)
        crc = quint16(crcTable.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::array<quint8, 4> DeviceIdBytes(qint64 deviceId)
{
    quint64 u = quint64(deviceId);
    // Counts hexadecimal digits, then keeps the leading eight. For example, 0x123456789 has 9
    // digits and becomes 0x12345678, while 0x1234 gives 00 00 12 34. A negative id has 16 digits,
    // so its upper 32 bits are kept.
    int digits = 1;
    for (quint64 v = u >> 4; v; v >>= 4) ++digits;
    const quint32 leading = quint32(u >> (4 * std::max(0, digits - 8)));
    return {quint8(leading >> 24), quint8(leading >> 16), quint8(leading >> 8), quint8(leading)};
}

void TCommandFrame::Build(qint64 deviceId, quint8 command, const QByteArray& data)
{
    Bytes.fill(0);
    // Data beyond 590 bytes is dropped, and the length field states only what was kept.
    const int n = std::min<int>(int(data.size()), MaxRequestData);
    Bytes[0] = FrameStart;
    const auto id = DeviceIdBytes(deviceId);
    std::copy(id.begin(), id.end(), Bytes.begin() + 1);
    Bytes[5] = command;
    Bytes[6] = quint8(n >> 8);
    Bytes[7] = quint8(n);
    if (n > 0) std::memcpy(Data(), data.constData(), size_t(n));
    // Length is header (8) + data + CRC (2).
    Length = n + RequestHeaderSize + 2;
    UpdateCrc();
}

void TCommandFrame::UpdateCrc()
{
    const int n = DataLength();
    // The CRC covers the header and data and is stored low byte first.
    const quint16 crc = CalcCrc16(Bytes.data(), RequestHeaderSize + n);
    Bytes[RequestHeaderSize + n] = quint8(crc);
    Bytes[RequestHeaderSize + n + 1] = quint8(crc >> 8);
}

quint32 TReplyFrame::DeviceId() const { return quint32(ReadBigEndian(Bytes.data() + 1, 4)); }

int TReplyFrame::DataLength() const { return std::min(Bytes[7] << 8 | Bytes[8], MaxReplyData); }

// Unbounded, unlike DataLength, so callers can reject a header that announces more than
// MaxFrameSize.
int AnnouncedReplyLength(const quint8* header) { return (header[7] << 8 | header[8]) + ReplyHeaderSize + 2; }

bool ReplyCrcMatches(const quint8* frame, int length)
{
    // Lengths under 2 or over the buffer are never a match.
    if (length < 2 || length > MaxFrameSize) return false;
    const quint16 crc = CalcCrc16(frame, length - 2);
    return frame[length - 2] == quint8(crc) && frame[length - 1] == quint8(crc >> 8);
}

QString HexBytes(const quint8* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        text += QLatin1Char(' ');
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 15]);
    }
    return text;
}
