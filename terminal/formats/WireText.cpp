#include "terminal/formats/WireText.h"
#include "codepage/Big5Gbk.h"
#include "platform/TextCodec.h"

namespace {

const char* const GbkCodec = "GBK";
const char* const Big5Codec = "Big5"; // Windows code page 950

QByteArray UpToFirstZero(const QByteArray& field)
{
    const qsizetype zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Bytes of one character (or a whole text) in a code page; empty when the code
// page lacks it. Checked by decoding back, since encoders substitute silently.
QByteArray EncodeExactly(const QString& text, const char* codec)
{
    const QByteArray bytes = EncodeText(text, codec);
    return DecodeText(bytes, codec) == text ? bytes : QByteArray();
}

// The characters of a text one by one (surrogate pairs kept together).
template <typename F> void ForEachChar(const QString& text, F f)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        f(text.mid(i, n));
        i += n;
    }
}

// A single byte of 0x80 or above (the euro sign of code page 936 is 0x80) would
// be paired with the next byte by the terminal.
bool IsLoneHighByte(const QByteArray& bytes)
{
    return bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80;
}

// Text in a double-byte code page; a character it lacks, or has only as a lone
// high byte, becomes the code page's default character "?".
QByteArray EncodeDoubleByte(const QString& text, const char* codec)
{
    if (IsAscii(text))
        return text.toLatin1();
    QByteArray out;
    ForEachChar(text, [&](const QString& ch) {
        const QByteArray bytes = EncodeExactly(ch, codec);
        out += bytes.isEmpty() || IsLoneHighByte(bytes) ? QByteArray("?") : bytes;
    });
    return out;
}

QByteArray EncodeGbk(const QString& text) { return EncodeDoubleByte(text, GbkCodec); }

// Traditional PC text to the terminal's GBK: each character through its Big5
// code and the pair table. A character that Big5 lacks, or whose Big5 code has
// no pair, goes as its own GBK code, which the terminal can show.
QByteArray EncodeGbkViaBig5(const QString& text)
{
    if (IsAscii(text))
        return text.toLatin1();
    const QByteArray big5 = EncodeExactly(text, Big5Codec);
    if (big5.isEmpty()) { // some character is not in Big5: one by one
        QByteArray out;
        ForEachChar(text, [&](const QString& ch) {
            const QByteArray bytes = EncodeExactly(ch, Big5Codec);
            out += bytes.isEmpty() ? EncodeGbk(ch) : EncodeGbkViaBig5(ch);
        });
        return out;
    }
    QByteArray out;
    for (qsizetype i = 0; i < big5.size();) {
        const int lead = static_cast<unsigned char>(big5[i]);
        if (lead < 0x80 || i + 1 >= big5.size()) {
            out += big5[i++];
            continue;
        }
        const std::int32_t code = lead * 256 + static_cast<unsigned char>(big5[i + 1]);
        std::int32_t gbk = 0;
        if (FindBig5CodeInGbk(code, &gbk))
            out += Big5CodeToGbk(code);
        else
            out += EncodeGbk(DecodeText(big5.mid(i, 2), Big5Codec));
        i += 2;
    }
    return out;
}

// GBK bytes without a lone lead byte at the end (the terminals' pairing).
QByteArray WithoutTrailingLead(const QByteArray& gbk)
{
    qsizetype i = 0;
    while (i < gbk.size())
        i += static_cast<unsigned char>(gbk[i]) < 0x80 ? 1 : 2;
    return i > gbk.size() ? gbk.left(gbk.size() - 1) : gbk;
}

// The terminal's GBK to traditional PC text: codes with a Big5 partner are
// shown as that Big5 character; a code without one is shown as the GBK
// character it is, not as whatever its bytes would mean in Big5.
QString DecodeGbkViaBig5(const QByteArray& gbk)
{
    QString out;
    QByteArray big5Run;
    const auto flush = [&] {
        out += DecodeText(big5Run, Big5Codec);
        big5Run.clear();
    };
    for (qsizetype i = 0; i < gbk.size();) {
        const int b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            big5Run += char(b);
            ++i;
            continue;
        }
        if (i + 1 >= gbk.size())
            break; // lone lead byte at the end
        const std::int32_t code = b * 256 + static_cast<unsigned char>(gbk[i + 1]);
        std::int32_t big5 = 0;
        if (FindGbkCodeInBig5(code, &big5)) {
            big5Run += GbkCodeToBig5(code);
        } else {
            flush();
            out += DecodeText(gbk.mid(i, 2), GbkCodec);
        }
        i += 2;
    }
    flush();
    return out;
}

// Whether bytes are UTF-8 as a terminal writes it: every sequence opens with a lead
// byte, goes on with continuation bytes and is not an overlong form; a sequence cut off
// at the end (a field's end) still counts, and so do the two three-byte halves of a
// surrogate pair, as the terminals write characters beyond 16 bits.
bool IsTerminalUtf8(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only open overlong forms; F5 and above no character at all.
        if (lead < 0xC2 || lead > 0xF4) return false;
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t code = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if (i + k >= bytes.size()) return true;   // cut off by the field's end
            const unsigned next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        i += length;
    }
    return true;
}

} // namespace

WireTextForm TextRuleForm(bool utf8Text, bool noBig5Conversion, int ansiCodePage)
{
    if (utf8Text)
        return WireTextForm::Utf8;
    if (ansiCodePage == 950)
        return noBig5Conversion ? WireTextForm::Big5 : WireTextForm::GbkViaBig5;
    return WireTextForm::Gbk;
}

QByteArray TextToWire(const QString& text, bool utf8Text, bool noBig5Conversion, int ansiCodePage)
{
    switch (TextRuleForm(utf8Text, noBig5Conversion, ansiCodePage)) {
    case WireTextForm::Utf8:
        return AnsiToUtf8Text(text);
    case WireTextForm::GbkViaBig5:
        return EncodeGbkViaBig5(text);
    case WireTextForm::Big5:
        return EncodeDoubleByte(text, Big5Codec);
    case WireTextForm::Gbk:
        break;
    }
    return EncodeGbk(text);
}

QByteArray TextToWireField(const QString& text, int width, bool utf8Text, bool noBig5Conversion, int ansiCodePage)
{
    return CutToCharBoundary(TextToWire(text, utf8Text, noBig5Conversion, ansiCodePage), width, utf8Text);
}

QString TextFromWire(const QByteArray& field, bool utf8Text, bool noBig5Conversion, int ansiCodePage)
{
    const QByteArray bytes = UpToFirstZero(field);
    switch (TextRuleForm(utf8Text, noBig5Conversion, ansiCodePage)) {
    case WireTextForm::Utf8:
        return Utf8ToAnsiText(bytes);
    case WireTextForm::GbkViaBig5:
        return DecodeGbkViaBig5(bytes);
    case WireTextForm::Big5:
        return DecodeText(WithoutTrailingLead(bytes), Big5Codec);
    case WireTextForm::Gbk:
        break;
    }
    return DecodeText(WithoutTrailingLead(bytes), GbkCodec);
}

QString NameFromWire(const QByteArray& field, bool utf8Text, bool noBig5Conversion, int ansiCodePage,
                     bool* readInCodePage)
{
    if (readInCodePage) *readInCodePage = false;
    const QByteArray bytes = UpToFirstZero(field);
    if (!utf8Text || bytes.isEmpty()) return TextFromWire(bytes, utf8Text, noBig5Conversion, ansiCodePage);
    // A reading that keeps nothing of a name is none: a UTF-8 name cut by its field
    // still keeps the characters before the cut.
    if (IsTerminalUtf8(bytes))
        if (QString text = Utf8ToAnsiText(bytes); !text.isEmpty()) return text;
    if (readInCodePage) *readInCodePage = true;
    return TextFromWire(bytes, false, noBig5Conversion, ansiCodePage);
}

QByteArray AnsiToUtf8Text(const QString& text)
{
    return UpToFirstZero(text.toUtf8());
}

QString Utf8ToAnsiText(const QByteArray& utf8)
{
    const QByteArray bytes = UpToFirstZero(utf8);
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += QChar(char16_t(lead));
            ++i;
            continue;
        }
        // The terminals' decoding: bit 5 set opens three bytes, else two; four
        // bytes are taken too for characters beyond 16 bits.
        int length;
        char32_t code;
        if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            code = lead & 0x07;
        } else if (lead & 0x20) {
            length = 3;
            code = lead & 0x0F;
        } else {
            length = 2;
            code = lead & 0x1F;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= bytes.size())
                return out; // cut off at the end: only this character is lost
            const unsigned next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return {}; // malformed inside the text
            code = (code << 6) | (next & 0x3F);
        }
        if (code > 0xFFFF)
            out += QString::fromUcs4(&code, 1);
        else
            out += QChar(char16_t(code)); // halves of a pair written one by one join up here
        i += length;
    }
    return out;
}

QString IntToBinStr(std::int32_t value, int width)
{
    QString digits;
    while (value != 0) {
        digits.prepend(QString::number(value % 2));
        value /= 2;
    }
    return digits.size() < width ? QString(width - digits.size(), QLatin1Char('0')) + digits : digits;
}
