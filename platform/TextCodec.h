#pragma once
// Legacy 8-bit text: GBK, Big5 and UTF-8 by name, and the ANSI code page that
// Windows would have had for the user's locale.
#include <QByteArray>
#include <QString>

QString DecodeText(const QByteArray& bytes, const char* codecName);   // "GBK", "Big5", "UTF-8"
QByteArray EncodeText(const QString& text, const char* codecName);
// 950 for zh_TW, zh_HK, zh_MO; 936 for every other locale.
int LocaleAnsiCodePage();
