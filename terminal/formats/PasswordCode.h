#pragma once
// TPasswordCode: the 3-byte password of the staff records and of the terminal's
// parameter and management records. FF FF FF is "no password"; otherwise the high
// nibble of byte 0 is the number of digits and the other 20 bits the value, so that
// leading zeros survive.
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

constexpr int PasswordCodeSize = 3;
// The digit count is a nibble and the value 20 bits.
constexpr int MaxPasswordDigits = 15;
constexpr quint32 PasswordValueLimit = 1u << 20;
using TPasswordCode = std::array<quint8, PasswordCodeSize>;
inline constexpr TPasswordCode NoPasswordCode{0xFF, 0xFF, 0xFF};

// An empty text gives FF FF FF; decimal digits give their count and their value,
// so "0123456" is 7 digits of value 123456 (71 E2 40). A text the code cannot hold
// (more than 15 digits, a value of 2^20 or more, signs, blanks, other characters)
// gives nothing.
std::optional<TPasswordCode> EncodePasswordCode(const QString& password);

// The password text; empty for FF in byte 0 and for a digit count of 0. A digit count
// above the value's length restores up to five leading zeros.
QString DecodePasswordCode(const quint8* code);
inline QString DecodePasswordCode(const TPasswordCode& code) { return DecodePasswordCode(code.data()); }
