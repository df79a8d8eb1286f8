#pragma once
// Door time zones (0x51) and access groups (0x53) of door-access terminals. Nothing
// reads them back; the door dialog keeps its own copy.
#include "terminal/WindowLink.h"
#include "terminal/formats/SettingsRecords.h"
#include <array>

// What the door dialog hands over for a zone: the zone chosen in cbbSect (its index
// + 1) and the two pickers of each day, Monday first (DayWindowFromTimes).
struct TDoorZoneInput {
    int Zone = 1;                  // 1-32
    TWeekWindows Days{};
};

// ... and for a group: cbbGroup's index + 2, and the index of cbbGroup1 to cbbGroup4
// (the empty item 0 means no zone; a list without a selection counts as 0 too).
struct TAccessGroupInput {
    int Group = FirstAccessGroup;  // 2-16
    std::array<int, 4> Zones{};    // 1-32, 0 = none
};

// Msg10 "设置开门时间段成功" / Msg9 "设置开门时间段失败".
bool SetDoorTimeZone(WindowLink& form, const QString& name, qint64 deviceId, const TDoorZoneInput& zone);
// Msg12 "设置组成功" / Msg11 "设置组失败".
bool SetAccessGroup(WindowLink& form, const QString& name, qint64 deviceId, const TAccessGroupInput& group);
