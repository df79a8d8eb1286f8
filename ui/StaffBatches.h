#pragma once
// The five staff transfer commands of the main window: what each one says, what it
// needs before its routine, and its routine for one terminal. The walk over the
// checked terminals is the batch template's; the staff grid's selection is taken once
// when a command starts and is the same for every terminal.
#include "terminal/StaffTransfer.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

class TMemTable;

enum class TStaffCommand { Backup, Restore, DownFP, UpFP, DelU2 };

struct TStaffCommandInfo {
    const char* Command;      // the ribbon command
    bool UsesSelection;       // works on the persons selected in the staff grid
    bool ModelCheck;          // EnsureModelName first
    bool Firmware;            // EnsureFirmwareVersion (the record format) after the model
    bool NeedsFingerprints;   // a model without fingerprints is skipped as unreached
    const char *StartKey, *StartText;   // SB_ and the log, once
    const char *RowKey, *RowText;       // SB_ and the log, per terminal, the caption after it
    const char *DoneKey, *DoneText;     // SB_ only
};
const TStaffCommandInfo& StaffCommandInfo(TStaffCommand command);

// The persons selected in the staff grid, in selection order.
struct TStaffSelection {
    std::vector<TStaffRow> Rows;
    QStringList Userids() const;
};

// The command's routine for the terminal being served (connected, model and, where the
// command needs it, firmware known: firmware10 is the row's cached identity).
// memUser is emptied first. True when the routine ran to its end.
bool RunStaffRoutine(TStaffCommand command, WindowLink& form, const QString& caption, qint64 deviceId,
                     const QByteArray& firmware10, const TStaffSelection& selection, TMemTable& memUser);
