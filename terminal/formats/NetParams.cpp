/*
 * Converts the 27-byte network record between wire order and the program order of TNetParams by
 * copying four byte runs, builds the record to write back from a read record plus the dialog's
 * ticked fields, and turns addresses into text and back. Both converters walk the same Runs table
 * in opposite directions, so each undoes the other.
 */
#include "terminal/formats/NetParams.h"
#include <QStringList>
#include <cstring>

namespace {
// Program offset -> wire offset of each run of bytes.
struct Run { int program, wire, size; };
// Program 0-3 (IP) is wire 0-3, program 4-7 (gateway) is wire 14-17, program 8-17 (mask and MAC)
// is wire 4-13, and program 18-26 is wire 18-26; together the runs cover all 27 bytes on each
// side.
constexpr Run Runs[] = {{0, 0, 4}, {4, 14, 4}, {8, 4, 10}, {18, 18, 9}};

void copyField(quint8 (&dest)[4], const std::optional<std::array<quint8, 4>>& value)
{
    if (value) std::memcpy(dest, value->data(), 4);
}
}

TNetParams NetParamsFromWire(const QByteArray& wire27)
{
    TNetParams p;
    // Byte offsets into the struct are valid because every member is a byte array or byte and the
    // header asserts the size is 27, so there is no padding.
    auto* program = reinterpret_cast<quint8*>(&p);
    for (const Run& r : Runs) std::memcpy(program + r.program, wire27.constData() + r.wire, size_t(r.size));
    return p;
}

QByteArray NetParamsToWire(const TNetParams& params)
{
    QByteArray wire(NetParamsSize, '\0');
    const auto* program = reinterpret_cast<const quint8*>(&params);
    for (const Run& r : Runs) std::memcpy(wire.data() + r.wire, program + r.program, size_t(r.size));
    return wire;
}

TNetParams NetParamsToWrite(const TNetParams& read, const TNetParamsEdit& edit, quint16 programPort)
{
    TNetParams p = read;
    copyField(p.IpAddress, edit.IpAddress);
    copyField(p.Gateway, edit.Gateway);
    copyField(p.SubnetMask, edit.SubnetMask);
    copyField(p.ServerIp, edit.ServerIp);
    if (edit.WorkMode) p.WorkMode = *edit.WorkMode;
    // The port is replaced even when the dialog ticked nothing.
    p.SetPortNumber(programPort);
    return p;
}

QString DottedQuadText(const quint8 (&bytes)[4])
{
    return QString("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

QString MacAddressText(const quint8 (&bytes)[6])
{
    QStringList parts;
    // Each byte is two zero-padded hex digits, so 0x0A gives "0A".
    for (quint8 b : bytes) parts << QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
    return parts.join('-');
}

std::optional<std::array<quint8, 4>> ParseDottedQuad(const QString& text)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4) return std::nullopt;
    std::array<quint8, 4> bytes{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // At most three characters keeps toInt in range, and the digit test rejects signs, blanks
        // and "0x"; "010" reads as decimal 10.
        if (part.isEmpty() || part.size() > 3) return std::nullopt;
        for (QChar c : part)
            if (c < '0' || c > '9') return std::nullopt;
        const int value = part.toInt();
        if (value > 255) return std::nullopt;
        bytes[i] = quint8(value);
    }
    if (bytes == std::array<quint8, 4>{255, 255, 255, 255}) return std::nullopt;
    return bytes;
}
