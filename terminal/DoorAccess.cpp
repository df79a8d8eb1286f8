/*
 * Checks that the door dialog's values fit their one-byte wire fields, then sends them as a door
 * time zone or an access group through RunSimpleCommand, which writes the success or failure line.
 * A value out of range is refused before anything is sent: the routine's failure line is written
 * with that value.
 */
#include "terminal/DoorAccess.h"
#include "terminal/CommandRoutine.h"
#include <optional>

namespace {
bool fitsByte(int value) { return value >= 0 && value <= 0xFF; }
}

// Zone values outside 0-255 are refused. Inside that range, 1-32 is not checked here and is passed
// to EncodeDoorTimeZone.
bool SetDoorTimeZone(WindowLink& form, const QString& name, qint64 deviceId, const TDoorZoneInput& zone)
{
    const QString failText = QString::fromUtf8("设置开门时间段失败");
    if (!fitsByte(zone.Zone)) {
        LogRefusedValue(form, name, "Msg9", failText, QString::number(zone.Zone));
        return false;
    }
    return RunSimpleCommand(form, name, CmdSetDoorTimeZone, deviceId, "Msg10", QString::fromUtf8("设置开门时间段成功"),
                            "Msg9", failText, EncodeDoorTimeZone({quint8(zone.Zone), zone.Days}));
}

bool SetAccessGroup(WindowLink& form, const QString& name, qint64 deviceId, const TAccessGroupInput& group)
{
    const QString failText = QString::fromUtf8("设置组失败");
    std::optional<int> refused;
    if (!fitsByte(group.Group)) refused = group.Group;
    TAccessGroup record;
    record.Group = quint8(group.Group);
    for (size_t n = 0; n < record.Zones.size(); ++n) {
        // An unselected list (-1) is raised to 0 ("no zone") instead of being refused.
        const int zone = qMax(group.Zones[n], 0);   // -1: the list has no selection
        // Only the first bad value is reported, with the group checked before the zones. For
        // example, group 300 with a zone of 999 reports 300. The truncated bytes stored in record
        // are never sent once a value is refused.
        if (!fitsByte(zone) && !refused) refused = zone;
        record.Zones[n] = quint8(zone);
    }
    if (refused) {
        LogRefusedValue(form, name, "Msg11", failText, QString::number(*refused));
        return false;
    }
    return RunSimpleCommand(form, name, CmdSetAccessGroup, deviceId, "Msg12", QString::fromUtf8("设置组成功"), "Msg11",
                            failText, EncodeAccessGroup(record));
}
