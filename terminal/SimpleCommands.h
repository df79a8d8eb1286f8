#pragma once
// Four commands without data either way: state poll, initialisation, remote door
// opening, clearing the administrators.
#include "terminal/WindowLink.h"

// 0x2F: 0 no answer (or refused), 1 state bit clear, 2 state bit set. No log line.
int PollTerminalState(WindowLink& form, qint64 deviceId);
// 0x4F: Msg4 "初始化成功" / Msg3 "初始化失败".
bool InitializeTerminal(WindowLink& form, const QString& name, qint64 deviceId);
// 0x5E: Msg6 "软件开门成功" / Msg5 "软件开门失败".
bool OpenDoor(WindowLink& form, const QString& name, qint64 deviceId);
// 0x3D: Msg164 "清除管理员成功" / Msg163 "清除管理员失败".
bool ClearAdministrators(WindowLink& form, const QString& name, qint64 deviceId);
