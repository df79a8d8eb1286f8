#include "platform/TextCodec.h"
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

int AnsiCodePage = 936;

QString DecodeText(const QByteArray& bytes, const char* codecName)
{
    QStringDecoder decoder(codecName);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray EncodeText(const QString& text, const char* codecName)
{
    QStringEncoder encoder(codecName);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

// The locale that decides the character set, found as the C library finds it (the first
// of LC_ALL, LC_CTYPE, LANG that is set and not empty). The name alone counts: the
// locale need not be generated on this PC, as the code page of a Windows PC needs no
// installed locale either. Qt's system locale would follow LANGUAGE and LC_MESSAGES,
// which choose the language of messages, not the character set.
static QString CharacterSetLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) return QString::fromLocal8Bit(value);
    }
    return QStringLiteral("C");
}

int LocaleAnsiCodePage() { return AnsiCodePageForLocale(QLocale(CharacterSetLocaleName())); }

int AnsiCodePageForLocale(const QLocale& locale)
{
    switch (locale.territory()) {
    case QLocale::Taiwan:
    case QLocale::HongKong:
    case QLocale::Macao:
        if (locale.language() == QLocale::Chinese)
            return 950;
        break;
    default:
        break;
    }
    return 936;
}

const char* CodePageCodecName(int codePage)
{
    switch (codePage) {
    case 950: return "Big5";
    case 65001: return "UTF-8";
    default: return "GBK";
    }
}

QString DecodeLegacyFile(const QByteArray& bytes, int codePage)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return DecodeUtf8OrLegacy(bytes, codePage);
}

bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

QString DecodeUtf8OrLegacy(const QByteArray& bytes, int codePage)
{
    // Stateless: a decoder that keeps state would hold a cut-off last sequence
    // back silently, and GBK text ending in such bytes would lose its last character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? DecodeText(bytes, CodePageCodecName(codePage ? codePage : AnsiCodePage)) : text;
}

QByteArray CutToCharBoundary(const QByteArray& wire, int width, bool utf8)
{
    if (width <= 0)
        return {};
    if (wire.size() <= width)
        return wire;
    qsizetype cut = width;
    if (utf8) {
        while (cut > 0 && (static_cast<unsigned char>(wire[cut]) & 0xC0) == 0x80)
            --cut; // wire[cut] continues the character before it
    } else {
        qsizetype i = 0;
        while (i < wire.size()) {
            const qsizetype n = static_cast<unsigned char>(wire[i]) < 0x80 ? 1 : 2;
            if (i + n > width)
                break;
            i += n;
        }
        cut = i;
    }
    return wire.left(cut);
}
