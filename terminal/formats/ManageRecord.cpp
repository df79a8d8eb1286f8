/*
 * Builds and parses the 13-byte management record. Every byte that is not written explicitly stays
 * 0xFF. The decoders read only the leading bytes they need.
 */
#include "terminal/formats/ManageRecord.h"
#include "terminal/formats/BigEndian.h"

QByteArray EncodeManagePwdRecord(const TPasswordCode& password)
{
    QByteArray out(ManageRecordSize, char(0xFF));
    for (int i = 0; i < PasswordCodeSize; ++i) out[i] = char(password[size_t(i)]);
    return out;
}

std::optional<QString> DecodeManagePwdRecord(const QByteArray& data)
{
    if (data.size() < PasswordCodeSize) return std::nullopt;
    return DecodePasswordCode(reinterpret_cast<const quint8*>(data.constData()));
}

QByteArray EncodeManageCardRecord(const TManageCards& cards)
{
    QByteArray out(ManageRecordSize, char(0xFF));
    auto* bytes = reinterpret_cast<quint8*>(out.data());
    WriteBigEndian(bytes, cards.AddCard, 4);
    WriteBigEndian(bytes + 4, cards.DeleteCard, 4);
    // The flags test the bytes just written. Example: two empty fields (0xFFFFFFFF) give flags 3,
    // and card 0x00123456 leaves its bit clear.
    bytes[12] = quint8((bytes[0] != 0 ? 1 : 0) | (bytes[4] != 0 ? 2 : 0));
    return out;
}

std::optional<TManageCards> DecodeManageCardRecord(const QByteArray& data)
{
    if (data.size() < 8) return std::nullopt;
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    // Bytes 8 to 12, the filler and the flags, are not read back.
    return TManageCards{quint32(ReadBigEndian(bytes, 4)), quint32(ReadBigEndian(bytes + 4, 4))};
}
