#include "ui/window/StaffBatches.h"

#include "core/MemTable.h"
#include "core/UnitDM.h"
#include "terminal/StaffDeletion.h"
#include "terminal/TemplateTransfer.h"

TBatchKind StaffBatchKind(TStaffCommand command) { return TBatchKind(bkBackup + int(command)); }

bool UsesStaffSelection(TStaffCommand command)
{
    return command != TStaffCommand::Backup && command != TStaffCommand::Restore;
}

QStringList TStaffSelection::Userids() const
{
    QStringList ids;
    for (const TStaffRow& row : Rows) ids << row.Userid;
    return ids;
}

bool RunStaffRoutine(TStaffCommand command, WindowLink& form, const QString& caption, qint64 deviceId,
                     const QByteArray& firmware10, const TStaffSelection& selection, TMemTable& memUser)
{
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
        return DeleteSelectedStaff(form, job, selection.Userids());
    }
    return false;
}

TBatchRowRoutine StaffRowRoutine(TStaffCommand command, TStaffSelection selection)
{
    return [command, selection = std::move(selection)](WindowLink& form, int row, const QString& name,
                                                        qint64 deviceId) {
        return RunStaffRoutine(command, form, name, deviceId, RowFirmware(form, row), selection, DM->MemUser);
    };
}
