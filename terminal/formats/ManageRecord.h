#pragma once
// The management record of terminal families 8 and 9 (13 bytes: the reply data of 0x1C
// and the request data of 0x1D). Family 8 keeps a management password in it, family
// 9 the numbers of two management cards, one that adds and one that deletes.
#include "terminal/formats/PasswordCode.h"
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

constexpr int ManageRecordSize = 13;

// TManagePwdRecord: the password code, then ten bytes 0xFF.
QByteArray EncodeManagePwdRecord(const TPasswordCode& password);
// The password text (empty for none); empty optional when the data is shorter than the code.
std::optional<QString> DecodeManagePwdRecord(const QByteArray& data);

// TManageCardRecord: the two card numbers (4 bytes each; 0xFFFFFFFF when the dialog's
// field is empty), four bytes 0xFF, and a flags byte. The terminals read bit 0 as
// "byte 0 of the record is not 0" and bit 1 as "byte 4 is not 0": only the first byte of
// each number is tested, so a card below 16777216 leaves its bit clear.
constexpr quint32 NoManageCard = 0xFFFFFFFF;
struct TManageCards {
    quint32 AddCard = NoManageCard;
    quint32 DeleteCard = NoManageCard;
};
QByteArray EncodeManageCardRecord(const TManageCards& cards);
// Empty when the data is shorter than the two numbers.
std::optional<TManageCards> DecodeManageCardRecord(const QByteArray& data);
