/*
 * Reads the message index into a table, and reads, adds and deletes single messages on a terminal.
 * Text is converted by TextFromWire and TextToWireField. Both are told by the features of
 * CurMachine.Model whether it uses UTF-8 and whether to skip Big5 conversion, so the current model
 * must be set before these run. Reading and deleting one message log nothing; reading the index
 * and adding log their outcome.
 */
#include "terminal/Messages.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/MessageRecord.h"
#include "core/MemTable.h"
#include <QVariantMap>

namespace {
bool Utf8Model() { return ModelHasFeature(CurMachine.Model, mfUtf8Text); }
bool NoBig5Model() { return ModelHasFeature(CurMachine.Model, mfNoBig5Conversion); }
}

bool ReadMessageIndex(WindowLink& form, const QString& name, qint64 deviceId, TMemTable& memMessage)
{
    TReplyFrame reply;
    std::vector<TMessageIndexEntry> entries;
    if (!RunCommand(form, CmdReadMessageIndex, {}, deviceId, reply) || !DecodeMessageIndex(reply.DataBytes(), &entries)) {
        LogMessage(form, name, "Msg103", QStringLiteral("读取消息索引失败"));
        return false;
    }
    // The two flag texts are looked up once, before the rows are appended.
    const QString publicText = MessageText("Msg143", QStringLiteral("公共消息"));
    const QString privateText = MessageText("Msg144", QStringLiteral("私人消息"));
    // A failed exchange or decode returns before this point, so the table is left untouched.
    // Appends happen only between DisableControls and EnableControls.
    memMessage.DisableControls();
    for (const TMessageIndexEntry& e : entries)
        memMessage.Append({{"Ucode", QString::number(e.UserId)},
                           {"Message_id", e.Slot},
                           {"Message_SDate", e.StartDate},
                           {"Message_EDate", e.EndDate},
                           {"Message_Flag", e.UserId == 0 ? publicText : privateText}});
    memMessage.EnableControls();
    LogMessage(form, name, "Msg104", QStringLiteral("读取消息索引完成"));
    return true;
}

bool ReadTerminalMessage(WindowLink& form, const QString& /*name*/, quint8 slot, QString& text, qint64 deviceId)
{
    TReplyFrame reply;
    QByteArray wire;
    // The slot goes out as a one-byte payload, the same form the delete command uses.
    if (!RunCommand(form, CmdReadMessage, QByteArray(1, char(slot)), deviceId, reply) ||
        !DecodeMessageText(reply.DataBytes(), &wire))
        return false;
    text = TextFromWire(wire, Utf8Model(), NoBig5Model());
    return true;
}

bool AddTerminalMessage(WindowLink& form, const QString& name, const TMessageInput& message, qint64 deviceId)
{
    // The text is cut to MessageTextSize bytes in the model's encoding before the record is built.
    const QByteArray wire = TextToWireField(message.Text, MessageTextSize, Utf8Model(), NoBig5Model());
    QByteArray record;
    TReplyFrame reply;
    // If the record cannot be encoded, nothing is sent and the add is logged as failed.
    const bool ok = EncodeMessageRecord(message.UserId, message.Start, message.End, wire, &record) &&
                    RunCommand(form, CmdAddMessage, record, deviceId, reply);
    if (ok)
        LogMessage(form, name, "Msg141", QStringLiteral("增加消息成功"));
    else
        LogMessage(form, name, "Msg140", QStringLiteral("增加消息失败"));
    return ok;
}

bool DeleteTerminalMessage(WindowLink& form, const QString& /*name*/, quint8 slot, qint64 deviceId)
{
    TReplyFrame reply;
    return RunCommand(form, CmdDeleteMessage, QByteArray(1, char(slot)), deviceId, reply);
}
