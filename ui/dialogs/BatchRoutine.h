#pragma once
// What a batch command runs for each terminal, and which batch it is: the window's
// batch runner walks the checked terminals with a routine, and the parameter dialogs
// that start a batch hand it the routine that reads their fields.
#include "terminal/WindowLink.h"

#include <QString>
#include <functional>

// A command routine: the window, the terminal's caption and its serial; true on
// success. The routine writes its own success or failure line.
using TBatchRoutine = std::function<bool(WindowLink& form, const QString& name, qint64 deviceId)>;
// A routine that also reads the terminal's list row (its caches).
using TBatchRowRoutine = std::function<bool(WindowLink& form, int row, const QString& name, qint64 deviceId)>;

// The batch commands; their fixed settings are the window's batch template.
enum TBatchKind {
    bkSyncTime,          // S_SyncTimeClick
    bkInit,              // S_InitClick
    bkDelRec,            // S_DelRecClick
    bkStatusList,        // BatchSetStatusList (TFrmStatus)
    bkParams,            // BatchSetParams (TFrmSet)
    bkBells,             // BatchSetBells (TFrmSetRing)
    bkDoorTimeZones,     // BatchSetDoorTimeZones (TFrmSetGroup)
    bkAccessGroups,      // BatchSetAccessGroups (TFrmSetGroup)
    bkStateSwitch,       // BatchSetStateSwitch (TFrmSetStatus)
    bkReadNewRec,        // S_ReadNewRecClick, the scheduled download and the monitoring pass
    bkReadRec,           // S_ReadRecClick
    bkBackup,            // S_BackupClick (ui/window/StaffBatches: the five staff transfers, in this order)
    bkRestore,           // S_RestoreClick
    bkDownFP,            // S_DownFPClick
    bkUpFP,              // S_UpFPClick
    bkDelU2,             // S_DelU2Click
    BatchKindCount
};
