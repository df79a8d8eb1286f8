#pragma once
// Setting a terminal's clock (0x39) from the PC's local time.
#include "terminal/WindowLink.h"
#include "terminal/formats/DeviceClock.h"

// [Message] Msg2 "同步时间成功" / Msg1 "同步时间失败".
bool SetTerminalTime(WindowLink& form, const QString& name, qint64 deviceId);
