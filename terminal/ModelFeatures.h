#pragma once
// What a terminal supports, by its model code (0x48), cached in its list row for the
// program run. ModelHasFeature is one fixed table of rules, case-sensitive.
#include "terminal/WindowLink.h"
#include <QString>

enum TModelFeature {
    mfBellSchedule = 1,
    mfStaffFormatByFirmware = 2,
    mfNoFingerprints = 3,
    mfNoNetworkSettings = 4,
    mfOpenDoor = 5,
    mfTenFingers = 6,
    mfUtf8Text = 7,
    mfNoBig5Conversion = 8,
    mfMessages = 9,
    mfDoorAccess = 10,
    mfNewTimeFormat = 11,
    mfStatePoll = 12,
    mfDeviceLog = 13,
    mfMachineNumberEx = 14,
};

constexpr int MaxModelCodeLength = 8;

// Pure; feature numbers outside 1-14 never hold. An empty code fails every
// "starts with" test (so it has exactly features 2 and 5).
bool ModelHasFeature(const QString& model, int feature);

// TModelCode from the reply data of 0x48: up to the first 0 byte, at most 8 bytes.
QString ModelCodeFromReply(const QByteArray& data);

// 0x48; on success CurMachine.Model holds the code. No line on success;
// [Message] Msg165 "获取终端型号失败" on failure (CurMachine.Model unchanged).
bool GetTerminalModel(WindowLink& form, const QString& name, qint64 deviceId);

// The model from row sub-item 9 when cached, else GetTerminalModel, caching a
// non-empty code. On success CurMachine.Model holds the code.
bool EnsureModelName(WindowLink& form, int row, const QString& name, qint64 deviceId);
