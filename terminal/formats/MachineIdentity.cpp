/*
 * Reads and writes the 4-byte machine number and extracts the serial text. The range is checked
 * only when encoding, because 4 decoded bytes always fit.
 */
#include "terminal/formats/MachineIdentity.h"
#include "terminal/formats/BigEndian.h"

bool DecodeMachineNumber(const QByteArray& data, QString* number)
{
    if (data.size() < 4) return false;
    *number = QString::number(ReadBigEndian(reinterpret_cast<const quint8*>(data.constData()), 4));
    return true;
}

bool EncodeMachineNumber(qint64 number, QByteArray* data)
{
    if (number < 0 || number > 0xFFFFFFFFll) return false;
    QByteArray out(4, '\0');
    WriteBigEndian(reinterpret_cast<quint8*>(out.data()), quint64(number), 4);
    *data = out;
    return true;
}

QString DecodeSerial(const QByteArray& data)
{
    const QByteArray field = data.left(MaxSerialLength);
    const int zero = int(field.indexOf('\0'));
    // fromLatin1 maps each byte to exactly one character.
    return QString::fromLatin1(zero < 0 ? field : field.left(zero));
}
