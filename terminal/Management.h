#pragma once
// The management record of terminal families 8 (a management password) and 9 (two
// management cards), read with 0x1C and written with 0x1D. The family setting alone
// chooses the routine; the model plays no part.
#include "terminal/WindowLink.h"
#include <QString>
#include <optional>

// Family 8. A read accepts reply 0x9C with return code 0 and logs only its failure
// (MsgManagePwdGetFailed); a write logs either outcome (MsgManagePwdSetOk /
// MsgManagePwdSetFailed). A password that is not 1 to 6 digits is refused unsent.
bool GetManagePwd(WindowLink& form, const QString& name, QString& password, qint64 deviceId);
bool SetManagePwd(WindowLink& form, const QString& name, const QString& password, qint64 deviceId);

// Family 9: the card that adds and the card that deletes, as decimal texts (empty: no
// card). These terminals answer with the reply code alone: its return code is not
// examined. Lines MsgManageCardsGetFailed, MsgManageCardsSetOk, MsgManageCardsSetFailed.
// A card that is not a decimal number up to 4294967295 is refused unsent.
bool GetManageCards(WindowLink& form, const QString& name, QString& addCard, QString& deleteCard, qint64 deviceId);
bool SetManageCards(WindowLink& form, const QString& name, const QString& addCard, const QString& deleteCard,
                    qint64 deviceId);

// A management card's dialog text as its number: empty gives NoManageCard; anything
// but decimal digits up to 4294967295 gives nothing.
std::optional<quint32> ManageCardNumber(const QString& text);
