/*
 * Writes the bell schedule to a terminal slot by slot. SetBellsFromForm checks every item with
 * refusedItem before sending anything, and sends each slot through SetBellEntry. It then needs
 * ChangeConfirmed before it logs success under Msg8; every failure after the check logs under
 * Msg7.
 */
#include "terminal/Bells.h"
#include "terminal/CommandRoutine.h"
#include "terminal/formats/SettingsRecords.h"

namespace {
const char* const BellsOkKey = "Msg8";
const char* const BellsFailKey = "Msg7";
QString bellsOkText() { return QString::fromUtf8("设置打铃时间成功"); }
QString bellsFailText() { return QString::fromUtf8("设置打铃时间失败"); }

// The first item that cannot be sent as it stands, as the text to show; empty when all can.
QString refusedItem(const TBellSchedule& schedule)
{
    // Too many items is reported as the item count, for example 31.
    if (schedule.Items.size() > BellSlotCount) return QString::number(schedule.Items.size());
    for (const TBellItem& item : schedule.Items) {
        if (!ParseBellTime(item.Time)) return item.Time;
        // The mask is later narrowed to quint8, so any value outside 0..255 is refused here.
        if (item.WeekdayMask < 0 || item.WeekdayMask > 0xFF) return QString::number(item.WeekdayMask);
    }
    // Null, not just empty: the caller tests isNull.
    return {};
}
}

bool SetBellEntry(WindowLink& form, const QString&, const TBellSetting& bell, qint64 deviceId)
{
    const auto time = ParseBellTime(bell.Time);
    if (!time) return false;
    TReplyFrame reply;
    // The reply is discarded; success needs both the exchange to finish and the reply to accept
    // CmdSetBell.
    return RunCommand(form, CmdSetBell, EncodeBellEntry({bell.Slot, time->Hour, time->Minute, bell.WeekdayMask}),
                      deviceId, reply);
}

bool SetBellsFromForm(WindowLink& form, const QString& name, qint64 deviceId, const TBellSchedule& schedule)
{
    const QString refused = refusedItem(schedule);
    if (!refused.isNull()) {
        LogRefusedValue(form, name, BellsFailKey, bellsFailText(), refused);
        return false;
    }
    const int items = int(schedule.Items.size());
    // Five items with FCount 8 give eight slots, and slots 6 to 8 are cleared; an FCount above
    // BellSlotCount is capped at it.
    const int lastSlot = qMin(qMax(items, schedule.FCount), BellSlotCount);
    for (int i = 0; i < lastSlot; ++i) {
        form.PumpEvents();
        TBellSetting bell{quint8(i + 1), QStringLiteral("00:00"), 0};
        if (i < items) {
            bell.Time = schedule.Items[i].Time.left(5);
            bell.WeekdayMask = quint8(schedule.Items[i].WeekdayMask);
        }
        // Slots already sent stay written; LogWriteFailure logs "unconfirmed" rather than "failed"
        // when the request went unanswered.
        if (!SetBellEntry(form, name, bell, deviceId)) {
            LogWriteFailure(form, name, BellsFailKey, bellsFailText());
            return false;
        }
    }
    // One bell's acknowledgement sent twice would be taken for the next bell's.
    if (!ChangeConfirmed(form, name, deviceId)) return false;
    LogMessage(form, name, BellsOkKey, bellsOkText());
    return true;
}
