#pragma once
// Machine number (0x74/0x75, or 0x46/0x47 on models with mfMachineNumberEx) and the
// device serial (0x24) of a terminal.
#include "terminal/WindowLink.h"

// Number as decimal text. No line on success; Msg139 "获取终端信息失败！" on failure
// (also for a reply shorter than 4 bytes), number untouched.
bool GetMachineNumber(WindowLink& form, const QString& name, QString& number, qint64 deviceId);
bool GetMachineNumberEx(WindowLink& form, const QString& name, QString& number, qint64 deviceId);
// Msg192 "设置机器号成功！" / Msg191 "设置机器号失败！" (also for a number outside 32 bits).
bool SetMachineNumber(WindowLink& form, const QString& name, qint64 deviceId, qint64 number);
bool SetMachineNumberEx(WindowLink& form, const QString& name, qint64 deviceId, qint64 number);
// Up to the first zero byte, at most 16 characters, one per byte. Msg139 on failure.
bool GetDeviceSerial(WindowLink& form, const QString& name, QString& serial, qint64 deviceId);

// The machine-number dialog's text as the number to write: 1 when empty or not a number.
qint64 MachineNumberFromText(const QString& text);
// True when the terminal reports its serial through 0x46: version code (two characters
// of the basic parameters) below "02", compared character by character.
bool SerialFromMachineNumberEx(const QString& versionCode);
