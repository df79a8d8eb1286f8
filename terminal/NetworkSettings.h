#pragma once
// Network settings of a terminal: read (0x3A) and write (0x3B) of its 27-byte record.
#include "terminal/WindowLink.h"
#include "terminal/formats/NetParams.h"

// No line on success; Msg123 "获取网络参数失败" on failure (also for a reply shorter
// than the record), params untouched.
bool GetNetParams(WindowLink& form, const QString& name, TNetParams& params, qint64 deviceId);
// Msg37 "设置网络参数成功" / Msg36 "设置网络参数失败".
bool SetNetParams(WindowLink& form, const QString& name, const TNetParams& params, qint64 deviceId);
