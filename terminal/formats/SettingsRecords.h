#pragma once
// The settings records that the PC writes to a terminal: bell slots (0x55), door time
// zones (0x51), access groups (0x53), state-switch entries (0x20/0x21) and the status
// list (0x70/0x71). Every field is one unsigned byte; the texts of the status list are
// wire bytes already (the text rule lives with the link layer, not here).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <array>
#include <optional>

// One day's window: start hour, start minute, end hour, end minute (4 bytes).
struct TDayWindow {
    quint8 StartHour = 0;
    quint8 StartMinute = 0;
    quint8 EndHour = 0;
    quint8 EndMinute = 0;
    bool operator==(const TDayWindow&) const = default;
};
// The windows of a week, Monday first (door zones and state switching alike).
using TWeekWindows = std::array<TDayWindow, 7>;

// A window from the two time pickers of a day: hours and minutes, seconds dropped.
TDayWindow DayWindowFromTimes(const QTime& start, const QTime& end);

// Weekday mask bits of a bell: Sunday first (unlike the Monday-first day windows).
enum TBellWeekday : quint8 {
    BellSunday = 1, BellMonday = 2, BellTuesday = 4, BellWednesday = 8,
    BellThursday = 16, BellFriday = 32, BellSaturday = 64,
};

constexpr int BellSlotCount = 30;
constexpr int BellEntrySize = 4;
struct TBellEntry {
    quint8 Slot = 0;         // 1-30
    quint8 Hour = 0;
    quint8 Minute = 0;
    quint8 WeekdayMask = 0;  // 0 = no day: a cleared slot
};
QByteArray EncodeBellEntry(const TBellEntry& bell);

// Hour and minute of a bell's list text "hh:mm" (characters 1-2 and 4-5, leading
// blanks allowed, as the mask edit leaves a one-digit hour). Not range-checked: the
// digits go out as written. Empty when either part is not a decimal number.
struct TBellTime {
    quint8 Hour = 0;
    quint8 Minute = 0;
};
std::optional<TBellTime> ParseBellTime(const QString& time);

constexpr int DoorZoneCount = 32;
constexpr int DoorTimeZoneSize = 29;
struct TDoorTimeZone {
    quint8 Zone = 0;         // 1-32
    TWeekWindows Days{};
};
QByteArray EncodeDoorTimeZone(const TDoorTimeZone& zone);

constexpr int FirstAccessGroup = 2;
constexpr int LastAccessGroup = 16;
constexpr int AccessGroupSize = 5;
struct TAccessGroup {
    quint8 Group = 0;                  // 2-16
    std::array<quint8, 4> Zones{};     // time-zone numbers 1-32, 0 = none
};
QByteArray EncodeAccessGroup(const TAccessGroup& group);

constexpr int StateSwitchEntryCount = 16;
constexpr int StateSwitchSize = 30;        // request of 0x21
constexpr int StateSwitchReplySize = 29;   // reply of 0x20: the record without its entry byte
struct TStateSwitch {
    quint8 Entry = 0;        // 1-16
    TWeekWindows Days{};
    quint8 Status = 0;       // 0-15
};
QByteArray EncodeStateSwitch(const TStateSwitch& entry);
// The reply data of 0x20 for the given entry. Empty when the data is shorter than 29
// bytes or names no time of day (hour above 23, minute above 59) or no status (above 15).
std::optional<TStateSwitch> DecodeStateSwitchReply(quint8 entry, const QByteArray& data);

constexpr int StatusCount = 16;
constexpr int StatusTextSize = 10;
constexpr int StatusListSize = 1 + StatusCount * StatusTextSize;   // 161
// How many statuses the list sends: the statuses before the first whose text is
// empty or is exactly its own number (the text a new row starts with). Statuses after
// that one are not sent, whatever their texts.
int StatusListCount(const std::array<QString, StatusCount>& texts);
// The 161 bytes of a list: the count, then each wire text in its 10-byte slot
// (cut to 10 bytes, zero-padded); at most 16 texts.
QByteArray EncodeStatusList(const QList<QByteArray>& wireTexts);
// The wire texts of a list, one per status below its count, each up to its first zero
// byte. Empty when the list is shorter than 161 bytes or counts more than 16.
std::optional<QList<QByteArray>> DecodeStatusList(const QByteArray& data);
