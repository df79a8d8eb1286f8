#pragma once
// Text on the wire: the one place where the program's Unicode text becomes the
// bytes of a terminal field and back.
//
// The rule, by the terminal's model and the PC's code page:
//   model with mfUtf8Text                          -> UTF-8
//   else AnsiCodePage 950 and no mfNoBig5Conversion -> GBK through the Big5 pair
//                                                     tables (traditional text on
//                                                     the PC, simplified on the
//                                                     terminal)
//   else AnsiCodePage 950                          -> Big5, the PC's own bytes
//   else                                           -> GBK, the PC's own bytes
// A character that the target code page lacks travels as "?" (the code page's
// default character), never as a lone byte that the terminal would pair with
// the next one.
// The feature answers are arguments, so this needs no link and no model table.
#include "core/SysParam.h"
#include "platform/TextCodec.h"   // CutToCharBoundary
#include <QByteArray>
#include <QString>
#include <cstdint>

enum class WireTextForm { Utf8, GbkViaBig5, Big5, Gbk };

WireTextForm TextRuleForm(bool utf8Text, bool noBig5Conversion, int ansiCodePage);

// PC text -> terminal bytes (no terminating zero, not cut).
QByteArray TextToWire(const QString& text, bool utf8Text, bool noBig5Conversion,
                      int ansiCodePage = AnsiCodePage);
// The same, cut to at most width bytes on a character boundary, so that a
// fixed field never ends in half a character.
QByteArray TextToWireField(const QString& text, int width, bool utf8Text, bool noBig5Conversion,
                           int ansiCodePage = AnsiCodePage);
// Terminal field (read up to its first zero byte) -> PC text. A character cut
// off at the end of the field is dropped; the rest of the text is kept.
QString TextFromWire(const QByteArray& field, bool utf8Text, bool noBig5Conversion,
                     int ansiCodePage = AnsiCodePage);
// A person's name from a terminal. As TextFromWire, except that a UTF-8 model's name
// whose bytes are not UTF-8 (names put there by other software, often in GBK), or of
// which the UTF-8 reading keeps nothing, is read as a terminal without UTF-8 would be
// read, in the PC's code page, rather than lost as an empty text; *readInCodePage
// (when given) says whether that happened.
QString NameFromWire(const QByteArray& field, bool utf8Text, bool noBig5Conversion, int ansiCodePage,
                     bool* readInCodePage = nullptr);


// UTF-8 both ways. Text inside the program is Unicode, so the PC code page
// (SysParam.PageCode) narrows nothing here. Decoding reads up to the first zero
// byte; a malformed sequence inside the text gives an empty text, a sequence cut
// off at the end loses only that character.
QByteArray AnsiToUtf8Text(const QString& text);
QString Utf8ToAnsiText(const QByteArray& utf8);

// Value in binary digits, left-padded with '0' to width, never cut; a negative
// odd value yields the remainder digits "-1" as the terminals' masks expect.
QString IntToBinStr(std::int32_t value, int width);
