#pragma once
// Operation log download (0x13, blocks of 8 entries) into UserCtrlLog: only the
// entries newer than the newest already stored for the terminal are inserted.
#include "terminal/WindowLink.h"
#include "core/UserCtrlLogTable.h"
#include <QByteArray>
#include <vector>

// Sets Busy (and clears it on every end), drives the progress bar (wrapping at 100).
// Success: Msg190 with the number of entries received twice. Failure (no reply, resends
// used up, refused reply, database error): Msg189, false; blocks stored before stay.
// Stopped through Busy: false, no line. A block holding an entry of an earlier block
// (but for a run of equal entries going on from the block before) is the terminal going
// back: that block is not stored, MsgRepeatedLogBlock, false. At ReadBounds.DeviceLog
// entries received, in blocks whatever they hold: MsgReadBound, false.
bool DownloadDeviceLog(WindowLink& form, const QString& name, qint64 deviceId);

// The rows to insert from one block (exactly the reply's data): the entries later than
// newestStored. entryCount gets the number of entries the block holds.
std::vector<TUserCtrlLogRow> DeviceLogBlockRows(const QByteArray& data, qint64 deviceId, const QString& newestStored,
                                                int* entryCount);
