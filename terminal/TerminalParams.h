#pragma once
// The two parameter blocks of a terminal and its firmware identity. The PC keeps each
// block in a fixed record whose byte order is the program's, not the wire's.
#include "terminal/WindowLink.h"
#include "core/SysParam.h"
#include <QByteArray>
#include <QtGlobal>

// Basic parameters, 18 bytes in program order (read 0x30, written 0x31).
struct TTerminalParams {
    quint8 Firmware[8] = {};        // firmware text, as the terminal sends it
    quint8 Version[2] = {};         // version code: two upper-case hex digits of the reply's last byte
    quint8 Password[3] = {0xFF, 0xFF, 0xFF};   // TPasswordCode, copied, never decoded (FF FF FF = none)
    quint8 SleepTime = 0;           // minutes, 0-250
    quint8 Volume = 0;              // 0-5
    quint8 Unused15 = 0xFF;         // always sent as FF
    quint8 DisplayFormats = 0;      // date format << 4 | time format
    quint8 Unused17 = 0xFF;         // always sent as FF

    // Bytes 0-9: firmware text and version code.
    QByteArray FirmwareIdentity() const;
    void SetFirmwareIdentity(const QByteArray& identity10);
};
static_assert(sizeof(TTerminalParams) == 18);

// Advanced parameters, 14 bytes in program order (read 0x32, written 0x33).
struct TAdvancedParams {
    quint8 Precision = 0;           // 0 ordinary, 1 good, 2 precise
    quint8 WiegandArea = 0;         // fixed Wiegand area code 0-254
    quint8 WiegandMode = 0;         // 0-2
    quint8 WorkCodePrompt = 0;
    quint8 RealTime = 0;
    quint8 SmartUpdate = 0;
    quint8 Bell = 0;
    quint8 LockDelay = 0;           // seconds 0-15
    quint8 AlarmThreshold[3] = {};  // 0-5000, big-endian
    quint8 RepeatInterval = 0;      // minutes 0-250
    quint8 DefaultVerifyMode = 0;   // verification-mode byte
    quint8 DoorSensorDelay = 0;
};
static_assert(sizeof(TAdvancedParams) == 14);

// Wire forms.
TTerminalParams TerminalParamsFromWire(const QByteArray& data18);
QByteArray TerminalParamsToWire(const TTerminalParams& params);              // 10 bytes
TAdvancedParams AdvancedParamsFromWire(const QByteArray& data13);
// 15 bytes; the 13th is the default verification mode for families 5 and 6, the
// door-sensor delay for every other family.
QByteArray AdvancedParamsToWire(const TAdvancedParams& adv, int deviceType);

// Firmware rule: true for models with mfNewTimeFormat, else when firmware characters
// 7 and 8, compared byte by byte, are not less than "80".
bool FirmwareHasNewTimeFormat(const QString& model, const quint8 firmware[8]);
void ApplyFirmwareRule(const TTerminalParams& params);   // sets CurMachine.NewTimeFormat

// 0x30; fills params and applies the firmware rule. Failure: Msg46 "获取终端参数失败",
// params and CurMachine.NewTimeFormat untouched.
bool GetTerminalParams(WindowLink& form, const QString& name, TTerminalParams& params, qint64 deviceId);
// 0x32; failure: Msg46.
bool GetAdvancedParams(WindowLink& form, const QString& name, TAdvancedParams& adv, qint64 deviceId);
// 0x31 and 0x33; no log line (the caller writes it).
bool SetTerminalParams(WindowLink& form, const QString& name, const TTerminalParams& params, qint64 deviceId);
// The 13th byte of 0x33 follows the terminal family (SysParam.DeviceType unless given).
bool SetAdvancedParams(WindowLink& form, const QString& name, const TAdvancedParams& adv, qint64 deviceId,
                       int deviceType = SysParam.DeviceType);

// The firmware identity from row sub-item 10 when cached (10 bytes), else
// GetTerminalParams, caching bytes 0-9. On success CurMachine.NewTimeFormat is set.
// Call after EnsureModelName: the rule reads CurMachine.Model.
bool EnsureFirmwareVersion(WindowLink& form, int row, const QString& name, TTerminalParams& params, qint64 deviceId);
