/*
 * Sends and reads the terminal's status list and its state-switch entries. SetStatusList converts
 * each text to the model's wire form, encodes the list and sends it through RunSimpleCommand.
 * GetStatusList keeps a reply only when DecodeStatusList accepts it, and StatusTextsFromList turns
 * such a buffer back into texts. SetStateSwitch checks its values before sending, while
 * GetStateSwitch connects to the row itself, checks the model, reads one entry and disconnects
 * before decoding the reply.
 */
#include "terminal/StatusSwitch.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/formats/WireText.h"

namespace {
// Each checked value goes out as a single byte, so only 0-255 passes: -1 and 256 are refused.
bool fitsByte(int value) { return value >= 0 && value <= 0xFF; }
}

bool SetStatusList(WindowLink& form, const QString& name, qint64 deviceId,
                   const std::array<QString, StatusCount>& statusTexts)
{
    // The text form comes from CurMachine.Model, so the terminal being served must already be
    // loaded there.
    const bool utf8 = ModelHasFeature(CurMachine.Model, mfUtf8Text);
    const bool noBig5 = ModelHasFeature(CurMachine.Model, mfNoBig5Conversion);
    QList<QByteArray> wireTexts;
    // The default test is made on the PC's text, before the conversion.
    const int count = StatusListCount(statusTexts);
    // Only the first count statuses are encoded: a count of 5 sends statuses 0-4.
    for (int i = 0; i < count; ++i)
        wireTexts << TextToWireField(statusTexts[size_t(i)], StatusTextSize, utf8, noBig5);
    return RunSimpleCommand(form, name, CmdSetStatusList, deviceId, "Msg171", QString::fromUtf8("设置终端状态列表成功"),
                            "Msg170", QString::fromUtf8("设置终端状态列表失败"), EncodeStatusList(wireTexts));
}

bool GetStatusList(WindowLink& form, const QString& name, qint64 deviceId, QByteArray& statusListBuf)
{
    TReplyFrame reply;
    // A failed exchange yields empty data, which the decoder refuses, so one failure line covers
    // both cases.
    const QByteArray data = RunCommand(form, CmdGetStatusList, {}, deviceId, reply) ? reply.DataBytes() : QByteArray();
    if (!DecodeStatusList(data)) {
        LogMessage(form, name, "Msg166", QString::fromUtf8("获取终端状态列表失败"));
        return false;
    }
    // Bytes past the list are dropped; on failure the caller's buffer keeps its old contents.
    statusListBuf = data.left(StatusListSize);
    return true;
}

std::array<QString, StatusCount> StatusTextsFromList(const QByteArray& statusListBuf, const QString& model)
{
    std::array<QString, StatusCount> texts;
    // Statuses the list does not count keep their number: with 3 texts read, statuses 3-15 show
    // "3"-"15".
    for (int i = 0; i < StatusCount; ++i) texts[size_t(i)] = QString::number(i);
    const auto wireTexts = DecodeStatusList(statusListBuf);
    if (!wireTexts) return texts;
    const bool utf8 = ModelHasFeature(model, mfUtf8Text);
    const bool noBig5 = ModelHasFeature(model, mfNoBig5Conversion);
    for (int i = 0; i < wireTexts->size(); ++i) texts[size_t(i)] = TextFromWire(wireTexts->at(i), utf8, noBig5);
    return texts;
}

bool SetStateSwitch(WindowLink& form, const QString& name, qint64 deviceId, const TStateSwitchInput& input)
{
    const char* failKey = "Msg172";
    const QString failText = QString::fromUtf8("设置考勤状态切换失败");
    // The first out-of-range value is logged as refused and nothing is sent.
    for (int value : {input.Entry, input.Status}) {
        if (!fitsByte(value)) {
            LogRefusedValue(form, name, failKey, failText, QString::number(value));
            return false;
        }
    }
    return RunSimpleCommand(form, name, CmdSetStateSwitch, deviceId, "Msg173", QString::fromUtf8("设置考勤状态切换成功"),
                            failKey, failText,
                            EncodeStateSwitch({quint8(input.Entry), input.Days, quint8(input.Status)}));
}

bool GetStateSwitch(WindowLink& form, int row, int entry, TStateSwitch& reading)
{
    const QString name = RowCaption(form, row);
    const char* failKey = "Msg174";
    const QString failText = QString::fromUtf8("获取考勤状态切换设置失败");
    if (!fitsByte(entry)) {
        LogRefusedValue(form, name, failKey, failText, QString::number(entry));
        return false;
    }
    if (!ConnectRow(form, row, name)) return false;
    // The serial as every other handler reads it: 64 bits, so no serial is refused.
    const qint64 deviceId = CurMachine.DeviceId;
    auto disconnect = [] {
        DisconnectTerminal();
        CurMachine.Connected = false;
    };
    // A model that cannot be read counts as a lost link and marks the row offline, unlike a
    // missing feature.
    if (!EnsureModelName(form, row, name, deviceId)) {
        LogLinkLoss(form, name);
        disconnect();
        MarkRowOnline(form, row, false);
        return false;
    }
    if (!ModelHasFeature(CurMachine.Model, mfTenFingers)) {
        LogNoSuchFunction(form, name, CurMachine.Model);
        disconnect();
        return false;
    }
    TReplyFrame reply;
    const bool ok = RunCommand(form, CmdGetStateSwitch, QByteArray(1, char(entry)), deviceId, reply);
    // Disconnecting before decoding closes the link on every path that follows the connect.
    disconnect();
    const auto decoded = ok ? DecodeStateSwitchReply(quint8(entry), reply.DataBytes()) : std::nullopt;
    if (!decoded) {
        LogMessage(form, name, failKey, failText);
        LogLinkLoss(form, name);
        return false;
    }
    reading = *decoded;
    LogMessage(form, name, "Msg175", QString::fromUtf8("获取考勤状态切换设置成功"));
    return true;
}
