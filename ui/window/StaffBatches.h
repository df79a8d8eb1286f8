#pragma once
// The five staff transfer commands of the main window as members of the batch
// template (bkBackup ... bkDelU2): their routine for one terminal. The staff grid's
// selection is taken once when a command starts and its routine keeps it, so every
// terminal gets the same persons.
#include "ui/window/BatchTemplate.h"
#include "terminal/StaffTransfer.h"

#include <QStringList>
#include <vector>

class TMemTable;

enum class TStaffCommand { Backup, Restore, DownFP, UpFP, DelU2 };

// The batch member of the command.
TBatchKind StaffBatchKind(TStaffCommand command);
// Whether the command works on the persons selected in the staff grid.
bool UsesStaffSelection(TStaffCommand command);

// The persons selected in the staff grid, in selection order.
struct TStaffSelection {
    std::vector<TStaffRow> Rows;
    QStringList Userids() const;
};

// The command's routine for the terminal of the row being served (connected, model and,
// where the command needs it, firmware known and cached in the row; the deletion asks
// for them only when it must read the terminal's staff list). memUser is emptied first.
// True when the routine ran to its end.
bool RunStaffRoutine(TStaffCommand command, WindowLink& form, int row, const QString& caption, qint64 deviceId,
                     const TStaffSelection& selection, TMemTable& memUser);
// The same as a row routine of the batch template, on the data module's MemUser and
// the given selection.
TBatchRowRoutine StaffRowRoutine(TStaffCommand command, TStaffSelection selection);
