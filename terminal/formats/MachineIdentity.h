#pragma once
// A terminal's machine number (4 bytes, unsigned big-endian: the data of 0x74/0x46
// replies and 0x75/0x47 requests) and its serial text (0x24 reply).
#include <QByteArray>
#include <QString>
#include <QtGlobal>

constexpr int MaxSerialLength = 16;

// Decimal text of the 4-byte number; false when the data is shorter.
bool DecodeMachineNumber(const QByteArray& data, QString* number);
// The number in 4 bytes; false when it does not fit 32 bits unsigned.
bool EncodeMachineNumber(qint64 number, QByteArray* data);
// Up to the first zero byte, at most 16 bytes, one character per byte.
QString DecodeSerial(const QByteArray& data);
