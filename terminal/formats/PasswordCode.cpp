/*
 * Packs a decimal password into three bytes, with the digit count in the top nibble and the value
 * in the low 20 bits, and unpacks the bytes back into text.
 */
#include "terminal/formats/PasswordCode.h"

std::optional<TPasswordCode> EncodePasswordCode(const QString& password)
{
    if (password.isEmpty()) return NoPasswordCode;
    if (password.size() > MaxPasswordDigits) return std::nullopt;
    quint32 value = 0;
    for (QChar c : password) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
        // Checking inside the loop keeps the value below 2^20 before the next multiply, so quint32
        // cannot overflow.
        if (value >= PasswordValueLimit) return std::nullopt;
    }
    // "42" gives 2 << 20 | 42 = 0x20002A, the bytes 20 00 2A.
    const quint32 code = quint32(password.size()) << 20 | value;
    return TPasswordCode{quint8(code >> 16), quint8(code >> 8), quint8(code)};
}

QString DecodePasswordCode(const quint8* code)
{
    if (code[0] == 0xFF) return {};
    const int digits = code[0] >> 4;
    const quint32 value = quint32(code[0] & 0x0F) << 16 | quint32(code[1]) << 8 | code[2];
    const QString text = QString::number(value);
    // Fewer digits than the value's length keep its rightmost characters; a count of 0 gives
    // empty.
    if (digits < text.size()) return text.right(digits);
    if (digits > text.size()) {
        const QString padded = QStringLiteral("00000") + text;
        // Digits 3 and value 7 give "007".
        return digits > padded.size() ? padded : padded.right(digits);
    }
    return text;
}
