/*
 * Reads and writes a terminal's management record, either as a password or as two management
 * cards, with the same get and set commands. Each setter checks its input first and logs a refusal
 * without sending anything. A valid value is encoded and handed to RunSimpleCommand with its
 * success and failure lines. The password read accepts whatever RunCommand accepts. The card read
 * goes through exchangeForCode, which judges the reply by its reply code.
 */
#include "terminal/Management.h"
#include "terminal/CommandRoutine.h"
#include "terminal/formats/ManageRecord.h"

namespace {
QString pwdSetFailText() { return QString::fromUtf8("设置管理密码失败"); }
QString cardsSetFailText() { return QString::fromUtf8("设置管理卡失败"); }

// The cards read: the reply code decides, whatever the return code (family 9 leaves it unset
// on a read). A write is judged like every other write: a refusal is never a success.
bool exchangeForCode(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply)
{
    return ExchangeCommand(form, command, data, deviceId, reply) && reply.ReplyCode() == ReplyCodeOf(command);
}
}

std::optional<quint32> ManageCardNumber(const QString& text)
{
    // Empty text stands for no card and maps to NoManageCard itself rather than to a refusal.
    if (text.isEmpty()) return NoManageCard;
    quint64 value = 0;
    for (QChar c : text) {
        // A sign, a space or any character outside ASCII 0-9 makes the whole text invalid.
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
        // The bound is checked after every digit, so the running value never passes NoManageCard.
        // A long run of digits is refused at the first digit that crosses it, before quint64 could
        // overflow.
        if (value > NoManageCard) return std::nullopt;
    }
    return quint32(value);
}

bool GetManagePwd(WindowLink& form, const QString& name, QString& password, qint64 deviceId)
{
    TReplyFrame reply;
    const auto decoded =
        RunCommand(form, CmdGetManagement, {}, deviceId, reply) ? DecodeManagePwdRecord(reply.DataBytes()) : std::nullopt;
    if (!decoded) {
        LogMessage(form, name, "MsgManagePwdGetFailed", QString::fromUtf8("读取管理密码失败"));
        return false;
    }
    password = *decoded;
    return true;
}

bool SetManagePwd(WindowLink& form, const QString& name, const QString& password, qint64 deviceId)
{
    const auto code = EncodePasswordCode(password);
    if (!code) {
        LogRefusedValue(form, name, "MsgManagePwdSetFailed", pwdSetFailText(), password);
        return false;
    }
    return RunSimpleCommand(form, name, CmdSetManagement, deviceId, "MsgManagePwdSetOk",
                            QString::fromUtf8("设置管理密码成功"), "MsgManagePwdSetFailed", pwdSetFailText(),
                            EncodeManagePwdRecord(*code));
}

bool GetManageCards(WindowLink& form, const QString& name, QString& addCard, QString& deleteCard, qint64 deviceId)
{
    TReplyFrame reply;
    // Unlike the password read, this exchange is accepted on the reply code alone, whatever the
    // return code.
    const auto decoded = exchangeForCode(form, CmdGetManagement, {}, deviceId, reply)
                             ? DecodeManageCardRecord(reply.DataBytes())
                             : std::nullopt;
    if (!decoded) {
        LogMessage(form, name, "MsgManageCardsGetFailed", QString::fromUtf8("读取管理卡失败"));
        return false;
    }
    addCard = QString::number(decoded->AddCard);
    deleteCard = QString::number(decoded->DeleteCard);
    return true;
}

bool SetManageCards(WindowLink& form, const QString& name, const QString& addCard, const QString& deleteCard,
                    qint64 deviceId)
{
    const auto add = ManageCardNumber(addCard);
    const auto del = ManageCardNumber(deleteCard);
    if (!add || !del) {
        // The log names the add card's text when that one is invalid, else the delete card's. When
        // both are invalid, only the add card is named.
        LogRefusedValue(form, name, "MsgManageCardsSetFailed", cardsSetFailText(), add ? deleteCard : addCard);
        return false;
    }
    return RunSimpleCommand(form, name, CmdSetManagement, deviceId, "MsgManageCardsSetOk",
                            QString::fromUtf8("设置管理卡成功"), "MsgManageCardsSetFailed", cardsSetFailText(),
                            EncodeManageCardRecord({*add, *del}));
}
