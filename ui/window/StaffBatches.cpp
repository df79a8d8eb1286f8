/*
 * Maps staff commands to batch kinds and to the routine the batch runner calls for each terminal.
 * StaffRowRoutine captures the command and the staff selection once, so each terminal of a run
 * gets the same rows even if the grid changes meanwhile. Each call reopens MemUser, builds the job
 * for the current terminal and hands it to the backup, restore, upload, download or deletion
 * routine.
 */
#include "ui/window/StaffBatches.h"

#include "core/MemTable.h"
#include "core/UnitDM.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/StaffDeletion.h"
#include "terminal/TemplateTransfer.h"
#include "terminal/TerminalParams.h"

// Command n maps to bkBackup + n, so the staff commands must stand in the same order in both
// enumerations.
TBatchKind StaffBatchKind(TStaffCommand command) { return TBatchKind(bkBackup + int(command)); }

bool UsesStaffSelection(TStaffCommand command)
{
    // Backup and Restore work on the whole terminal and ignore the grid; the other three use the
    // selection.
    return command != TStaffCommand::Backup && command != TStaffCommand::Restore;
}

QStringList TStaffSelection::Userids() const
{
    QStringList ids;
    for (const TStaffRow& row : Rows) ids << row.Userid;
    return ids;
}

bool RunStaffRoutine(TStaffCommand command, WindowLink& form, int row, const QString& caption, qint64 deviceId,
                     const TStaffSelection& selection, TMemTable& memUser)
{
    // The firmware is read once per terminal, before MemUser is reopened, and chooses the format
    // used by backup, restore and upload.
    const QByteArray firmware10 = RowFirmware(form, row);
    // MemUser holds only the terminal being served.
    memUser.Close();
    memUser.Open();
    const TStaffJob job = CurrentStaffJob(form, caption, deviceId);
    switch (command) {
    case TStaffCommand::Backup:
        return BackupStaff(form, job, StaffFormatFor(job.Model, firmware10), memUser);
    case TStaffCommand::Restore:
        return RestoreStaff(form, job, StaffFormatFor(job.Model, firmware10));
    case TStaffCommand::UpFP:
        return UploadSelectedStaff(form, job, StaffFormatFor(job.Model, firmware10), selection.Rows);
    case TStaffCommand::DownFP:
        return DownloadSelectedTemplates(form, job, selection.Userids());
    case TStaffCommand::DelU2:
        // The deletion is the same on every model; only a check of the terminal's staff
        // list needs its format, and asks the model and firmware then.
        return DeleteSelectedStaff(form, job, selection.Userids(), memUser, [&]() -> std::optional<TStaffFormat> {
            TTerminalParams params;
            if (!EnsureModelName(form, row, caption, deviceId)
                || !EnsureFirmwareVersion(form, row, caption, params, deviceId))
                return std::nullopt;
            return StaffFormatFor(CurMachine.Model, RowFirmware(form, row));
        });
    }
    // Only a command value outside the five cases reaches this point, and it gives false.
    return false;
}

TBatchRowRoutine StaffRowRoutine(TStaffCommand command, TStaffSelection selection)
{
    // The selection is moved into the lambda, so the routine holds its own rows for the whole run.
    return [command, selection = std::move(selection)](WindowLink& form, int row, const QString& name,
                                                        qint64 deviceId) {
        // The same DM->MemUser is used every time; RunStaffRoutine empties it by reopening it for
        // each terminal.
        return RunStaffRoutine(command, form, row, name, deviceId, selection, DM->MemUser);
    };
}
