#pragma once
// Operation log download (0x13, blocks of 8 entries) into UserCtrlLog: only the
// entries newer than the newest already stored for the terminal are inserted.
#include "terminal/WindowLink.h"
#include "core/UserCtrlLogTable.h"
#include "terminal/formats/DeviceLog.h"
#include <QByteArray>
#include <vector>

// Sets Busy (and clears it on every end), drives the progress bar (wrapping at 100).
// Success: Msg190 with the entries received and the distinct ones among them, and a
// line with the number that came again (each stored once). Failure (no reply, resends
// used up, refused reply, database error): Msg189, false; blocks stored before stay.
// Stopped through Busy: MsgLogStopped with what was stored, false. A block with no new
// entry, or past one block's worth of entries again in the whole read, is the terminal
// going back: that block is not stored, MsgRepeatedLogBlock, false. At ReadBounds.DeviceLog
// entries received, in blocks whatever they hold: MsgReadBound, false.
bool DownloadDeviceLog(WindowLink& form, const QString& name, qint64 deviceId);

// The rows to insert from one decoded block: the entries later than newestStored that
// the read had not had before (repeats).
std::vector<TUserCtrlLogRow> DeviceLogBlockRows(const std::vector<TDeviceLogEntry>& entries,
                                                const std::vector<bool>& repeats, qint64 deviceId,
                                                const QString& newestStored);
