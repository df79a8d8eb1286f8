#include "terminal/ParamWrite.h"
#include "terminal/CommandRoutine.h"
#include "terminal/Management.h"
#include "terminal/formats/BigEndian.h"
#include "terminal/formats/PasswordCode.h"

namespace {
constexpr quint8 Unchanged = 0xFF;   // an empty field or list
constexpr quint64 Huge = 1'000'000'000;

// The number of a digit text (saturated far above every bound); nothing for other text.
std::optional<quint64> digitsValue(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = qMin(value * 10 + quint64(c.unicode() - u'0'), Huge);
    }
    return value;
}

// Collects the first field that cannot be sent.
struct Builder {
    QString* refused;
    bool ok = true;

    void refuse(const QString& text)
    {
        if (ok && refused) *refused = text;
        ok = false;
    }
    // Empty: 0xFF; above max: max, unless left as read and within the byte.
    quint8 clamped(const QString& text, quint64 max, bool asRead)
    {
        if (text.isEmpty()) return Unchanged;
        const auto v = digitsValue(text);
        if (!v) refuse(text);
        if (asRead && v && *v <= Unchanged) return quint8(*v);
        return quint8(qMin(v.value_or(0), max));
    }
    // Empty: 0xFF; 0-254 as it is. Typed, 255 would read as "empty"; read, it was.
    quint8 byteValue(const QString& text, bool asRead)
    {
        if (text.isEmpty()) return Unchanged;
        const auto v = digitsValue(text);
        if (!v || *v > (asRead ? Unchanged : Unchanged - 1)) refuse(text);
        return quint8(v.value_or(0));
    }
    // -1 (no selection): 0xFF.
    quint8 index(int itemIndex, int max = Unchanged - 1)
    {
        if (itemIndex == -1) return Unchanged;
        if (itemIndex < 0 || itemIndex > max) refuse(QString::number(itemIndex));
        return quint8(itemIndex);
    }
};
}

std::optional<TTerminalParams> BuildTerminalParams(const TParamFormValues& v, QString* refused)
{
    Builder b{refused};
    TTerminalParams p;
    const auto password = EncodePasswordCode(v.E_pass);
    if (!password) b.refuse(v.E_pass);
    const TPasswordCode code = password.value_or(NoPasswordCode);
    std::copy(code.begin(), code.end(), p.Password);
    p.SleepTime = b.clamped(v.E_Sleep, 250, v.AsRead.contains("E_Sleep"));
    p.Volume = b.clamped(v.E_vol, 5, v.AsRead.contains("E_vol"));
    // One nibble each; a list without a selection leaves its nibble F.
    const quint8 date = v.E_DTFormat == -1 ? 0x0F : b.index(v.E_DTFormat, 0x0E);
    const quint8 time = v.E_TTFormat == -1 ? 0x0F : b.index(v.E_TTFormat, 0x0E);
    p.DisplayFormats = quint8(date << 4 | time);
    if (!b.ok) return std::nullopt;
    return p;
}

std::optional<TAdvancedParams> BuildAdvancedParams(const TParamFormValues& v, int deviceType, QString* refused)
{
    Builder b{refused};
    TAdvancedParams a;
    a.Precision = b.index(v.E_ver);
    a.WiegandArea = b.byteValue(v.E_wghead, v.AsRead.contains("E_wghead"));
    a.WiegandMode = b.index(v.E_Wiegand);
    a.WorkCodePrompt = b.index(v.E_Workcode);
    a.RealTime = b.index(v.E_RealTime);
    a.SmartUpdate = b.index(v.E_Update);
    a.Bell = b.index(v.E_Ring);
    a.LockDelay = b.clamped(v.E_Locktime, 15, v.AsRead.contains("E_Locktime"));
    if (v.E_Record.isEmpty()) {
        std::fill(std::begin(a.AlarmThreshold), std::end(a.AlarmThreshold), Unchanged);
    } else {
        const auto record = digitsValue(v.E_Record);
        if (!record) b.refuse(v.E_Record);
        const quint64 value = record.value_or(0);
        const bool asRead = v.AsRead.contains("E_Record") && value <= 0xFFFFFF;
        WriteBigEndian(a.AlarmThreshold, asRead ? value : qMin(value, quint64(5000)), 3);
    }
    a.RepeatInterval = b.clamped(v.E_Space, 250, v.AsRead.contains("E_Space"));
    // The 13th byte on the wire: the default verification mode for families 5 and 6,
    // the door-sensor delay for the others; the other field stays 0.
    if (deviceType == 5 || deviceType == 6)
        a.DefaultVerifyMode = b.byteValue(v.L_bdfs2, v.AsRead.contains("L_bdfs2"));
    else
        a.DoorSensorDelay = b.byteValue(v.EdtMagnetic, v.AsRead.contains("EdtMagnetic"));
    if (!b.ok) return std::nullopt;
    return a;
}

bool SetParamsFromForm(WindowLink& form, const QString& name, qint64 deviceId, const TParamFormValues& values,
                       int deviceType, const std::function<void()>& saveKMParam)
{
    const char* failKey = "Msg13";
    const QString failText = QString::fromUtf8("设置考勤机参数失败");
    // Everything is checked before the first write, so that a bad field never leaves
    // the terminal half written.
    QString refused;
    const auto params = BuildTerminalParams(values, &refused);
    const auto adv = params ? BuildAdvancedParams(values, deviceType, &refused) : std::nullopt;
    if (adv && deviceType == 9) {
        if (!ManageCardNumber(values.Edit1)) refused = values.Edit1;
        else if (!ManageCardNumber(values.Edit2)) refused = values.Edit2;
    }
    if (!params || !adv || !refused.isNull()) {
        LogRefusedValue(form, name, failKey, failText, refused);
        return false;
    }

    if (!SetTerminalParams(form, name, *params, deviceId)) {
        LogWriteFailure(form, name, failKey, QString::fromUtf8("设置考勤机高级参数失败"));
        return false;
    }
    if (!SetAdvancedParams(form, name, *adv, deviceId, deviceType)) {
        LogWriteFailure(form, name, failKey, failText);
        return false;
    }
    bool ok = true;
    if (deviceType == 8) ok = SetManagePwd(form, name, values.E_pass, deviceId);
    if (deviceType == 9) ok = SetManageCards(form, name, values.Edit1, values.Edit2, deviceId);
    if (!ok) {
        // The step told its own line; one the terminal did not confirm may be done, so
        // only a refused one fails the whole setting.
        if (!LastRequestUnanswered()) LogMessage(form, name, failKey, failText);
        return false;
    }
    // An acknowledgement sent twice would be taken for the next write's: only a link proven
    // in step confirms them all (the management step, last, proved it already).
    if (deviceType != 8 && deviceType != 9 && !ChangeConfirmed(form, name, deviceId)) return false;
    if (saveKMParam) saveKMParam();
    LogMessage(form, name, "Msg14", QString::fromUtf8("设置考勤机参数成功"));
    return true;
}
