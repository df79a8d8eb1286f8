/*
 * Checks the text helpers against known byte forms: decoding and encoding by codec name, the code
 * page chosen for a locale, the order in which a legacy file's encoding is tried, and finding a
 * file whose name differs only in letter case. Where a helper has two directions, each table case
 * is checked both ways, so a codec that reads one form but writes another fails.
 */
#include "platform/FileNames.h"
#include "platform/TextCodec.h"
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TextCodec, LegacyCodePages)
{
    struct { const char* codec; QByteArray bytes; const char* text; } cases[] = {
        {"GBK", QByteArray::fromHex("d6d0cec4"), "中文"},
        {"GBK", QByteArray::fromHex("80"), "€"},
        {"Big5", QByteArray::fromHex("a4a4a4e5"), "中文"},
        {"UTF-8", QByteArray::fromHex("e4b8ade69687"), "中文"},
    };
    // Each case must round-trip: the bytes decode to the text, and the text encodes back to
    // exactly the same bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeText(c.bytes, c.codec), QString::fromUtf8(c.text)) << c.codec;
        EXPECT_EQ(EncodeText(QString::fromUtf8(c.text), c.codec), c.bytes) << c.codec;
    }
    EXPECT_EQ(EncodeText(QString::fromUtf8("a😀b"), "GBK"), "a?b");   // unmappable becomes "?"
    EXPECT_STREQ(CodePageCodecName(936), "GBK");
    EXPECT_STREQ(CodePageCodecName(950), "Big5");
    EXPECT_STREQ(CodePageCodecName(65001), "UTF-8");
}

TEST(TextCodec, AnsiCodePageFollowsTheLocale)
{
    // Only the Taiwan, Hong Kong and Macau Chinese locales give 950; every other locale listed,
    // non-Chinese ones included, falls back to 936.
    struct { const char* locale; int codePage; } cases[] = {
        {"zh_TW", 950}, {"zh_HK", 950}, {"zh_MO", 950}, {"zh_CN", 936}, {"zh_SG", 936}, {"en_US", 936}, {"de_DE", 936},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiCodePageForLocale(QLocale(c.locale)), c.codePage) << c.locale;
}

TEST(TextCodec, LegacyFilesByBomThenUtf8ThenGbk)
{
    const QString text = QString::fromUtf8("键=中文");
    // The UTF-16LE case copies the string's 16-bit units as raw bytes behind the BOM, text.size()
    // * 2 bytes in all.
    struct { const char* name; QByteArray bytes; } cases[] = {
        {"utf-16le bom", QByteArray("\xFF\xFE") + QByteArray((const char*)text.utf16(), text.size() * 2)},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-8", text.toUtf8()},
        {"gbk", EncodeText(text, "GBK")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLegacyFile(c.bytes), text) << c.name;

    // GBK whose only non-ASCII character, at the end, reads like the start of a
    // three-byte UTF-8 sequence: not UTF-8, and nothing is lost.
    const QString last = QString::fromUtf8("Name=ab洹");
    EXPECT_EQ(DecodeLegacyFile(EncodeText(last, "GBK")), last);
}

TEST(FileNames, FoundUnderAnyCase)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    EXPECT_EQ(ResolveFileNameCase(dir, "RODedir.dat"), dir + "RODedir.dat");   // none: the given name
    // Opening with WriteOnly creates the empty file, and the temporary QFile closes it at once, so
    // a match that differs only in case now exists on disk.
    QFile(dir + "ROdedir.dat").open(QIODevice::WriteOnly);
    EXPECT_EQ(ResolveFileNameCase(dir, "RODedir.dat"), dir + "ROdedir.dat");
    QFile(dir + "RODedir.dat").open(QIODevice::WriteOnly);
    EXPECT_EQ(ResolveFileNameCase(dir, "RODedir.dat"), dir + "RODedir.dat");   // the exact name first
}
