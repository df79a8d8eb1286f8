#pragma once
// Legacy 8-bit text: GBK, Big5 and UTF-8 by name, and the ANSI code page that
// Windows would have had for the user's locale.
#include <QByteArray>
#include <QString>

QString DecodeText(const QByteArray& bytes, const char* codecName);   // "GBK", "Big5", "UTF-8"
// Characters the code page lacks become "?".
QByteArray EncodeText(const QString& text, const char* codecName);
// The code page of the locale that decides the character set (LC_ALL, else LC_CTYPE,
// else LANG): 950 for zh_TW, zh_HK, zh_MO; 936 for every other locale.
int LocaleAnsiCodePage();
class QLocale;
int AnsiCodePageForLocale(const QLocale& locale);
// Codec name of a Windows code page: 936 "GBK", 950 "Big5", 65001 "UTF-8";
// any other number gives "GBK".
const char* CodePageCodecName(int codePage);
// The PC's ANSI code page, 950 or 936: the code page in which 8-bit text that
// older versions wrote (settings, scrambled passwords, language files) is read.
// Set from the locale at start-up; tests set it directly.
extern int AnsiCodePage;
// True when the bytes are valid UTF-8 (a sequence cut off at the end is not).
bool IsValidUtf8(const QByteArray& bytes);
// UTF-8 when the bytes are valid UTF-8 (a sequence cut off at the end is not),
// else the code page's text (0 = AnsiCodePage): GBK on 936, Big5 on 950.
QString DecodeUtf8OrLegacy(const QByteArray& bytes, int codePage = 0);
// Text of a legacy file: UTF-16 or UTF-8 by its BOM, UTF-8 when valid, else
// the code page's text as above.
QString DecodeLegacyFile(const QByteArray& bytes, int codePage = 0);
// At most width bytes of wire text, never ending inside a character: UTF-8
// sequences, or the two-byte codes of GBK (every byte of 0x80 or above opens
// one, as the terminals pair them).
QByteArray CutToCharBoundary(const QByteArray& wire, int width, bool utf8);
