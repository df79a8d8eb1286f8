#pragma once
// The batch template: one terminal command run over every checked row of the
// terminal list, one terminal after the other, with the confirmation, the log lines,
// the progress, the row marks and the stop of the main window. Each command that
// uses it is one member of the table of fixed settings below; TBatchRunner
// (ui/window/BatchRunner) runs a member with the routine its caller hands it.
#include "ui/dialogs/BatchRoutine.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"

#include <QString>

struct TBatchMember {
    const char* Command = nullptr;      // ribbon command (its button is locked with the window), or nullptr
    unsigned ConfirmFlags = MbConfirm;  // MbConfirmNoDefault where a slip would cost data
    bool Stoppable = true;              // the stop button is offered and the walk ends once Busy is cleared
    bool ModelCheck = false;            // EnsureModelName before the routine
    int Feature = 0;                    // ModelHasFeature number the model must have; 0 = none
    bool StopMarksOnline = true;        // a failure after a stop marks the row reached ("1", image 0)
    bool PausePerRow = false;           // 1 ms sleep after each row's pump
    const char* StartKey = nullptr;
    const char* StartText = nullptr;    // UTF-8 default
    const char* EndKey = nullptr;
    const char* EndText = nullptr;
    // A record download: the routines own the progress (PB_ advances by one only for a
    // terminal that fails before its download), each row shows and logs its caption with
    // the start text instead of one start text for the run, and the firmware version is
    // made known after the model.
    bool Download = false;
    // The staff transfers: the firmware version is made known after the model where it
    // decides the record format (Firmware), a model with RefuseFeature is skipped as
    // unreached without a line of its own, each row shows and logs RowText before its
    // caption, and the routines own the progress.
    bool Firmware = false;
    int RefuseFeature = 0;
    const char* RowKey = nullptr;
    const char* RowText = nullptr;

    bool RoutinesOwnProgress() const { return Download || RowKey != nullptr; }
};

// How a walk over the terminal list differs by who starts it.
class QWidget;

struct TBatchWalk {
    bool AllRows = false;     // every row, checked or not (the scheduled download)
    bool ShowStart = true;    // the start text in SB_ before the walk
    bool LogStart = true;     // ... and in the log
    bool LogEnd = false;      // the end text (or the failure text) is logged as well as shown
    bool LogStop = true;      // Msg110 of a stopped run is logged as well as shown
    bool Quiet = false;       // the monitoring pass: no row lines; an unreachable terminal is not counted,
                              // neither in the progress nor as a failure of the pass (its row mark tells,
                              // and the end text gives how many were not reached)
    bool PollState = false;   // the state poll of mfStatePoll models after the download
    TLinkTimeouts Timeouts;   // of each terminal's link (the settings' by default)
    // A control inside the locked ones that stays usable during the walk (the
    // monitoring pass's stop); its neighbours are locked in place of its parents.
    QWidget* StaysUsable = nullptr;
};

// The fixed settings of a member.
const TBatchMember& BatchMember(TBatchKind kind);
