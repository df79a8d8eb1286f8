#pragma once
// The status list (the terminal's texts of the 16 attendance statuses, 0x70/0x71) and
// state switching (16 schedule entries, each a window per weekday and the status the
// terminal switches to, 0x20/0x21).
#include "terminal/WindowLink.h"
#include "terminal/formats/SettingsRecords.h"
#include <QByteArray>
#include <QString>
#include <array>

// Sends the StatusText of statuses 0-15 (table Status, a missing row as an empty
// text) in the text form of CurMachine.Model, each cut to 10 bytes on a character
// boundary; the statuses from the first one with an empty or default text (its own
// number) on are not sent. Msg171 "设置终端状态列表成功" / Msg170 "设置终端状态列表失败".
bool SetStatusList(WindowLink& form, const QString& name, qint64 deviceId,
                   const std::array<QString, StatusCount>& statusTexts);
// 0x70 into statusListBuf (161 bytes). No line on success; Msg166 "获取终端状态列表失败"
// on failure, also for a reply shorter than the list or counting more than 16, and the
// buffer is then left as it was.
bool GetStatusList(WindowLink& form, const QString& name, qint64 deviceId, QByteArray& statusListBuf);
// The StatusText of each status from a list read: the terminal's text (read in the text
// form of the model) for the statuses it counts, the status number for the others.
std::array<QString, StatusCount> StatusTextsFromList(const QByteArray& statusListBuf, const QString& model);

// What the state-switch dialog hands over: C_sn's index + 1, the day pickers (Monday
// first) and C_Status's index.
struct TStateSwitchInput {
    int Entry = 1;             // 1-16
    TWeekWindows Days{};
    int Status = 0;            // 0-15
};

// 0x21. Msg173 "设置考勤状态切换成功" / Msg172 "设置考勤状态切换失败".
bool SetStateSwitch(WindowLink& form, const QString& name, qint64 deviceId, const TStateSwitchInput& input);

// The whole read of one entry from the terminal of a row (the first checked one): it
// fills CurMachine from the row, connects, makes sure of the model, reads and
// disconnects. Logs every outcome: Msg42 "连接不到机器" (row offline), Msg99
// "该机型无此功能：" + the model without mfTenFingers, Msg174 "获取考勤状态切换设置失败"
// (also for a short reply or one naming no time of day or no status), Msg175
// "获取考勤状态切换设置成功". On success reading holds the windows and the status, for
// the dialog to show; otherwise it is untouched.
bool GetStateSwitch(WindowLink& form, int row, int entry, TStateSwitch& reading);
