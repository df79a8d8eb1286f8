/*
 * Describes the five staff transfer commands and runs one of them against the terminal being
 * served. StaffCommandInfo is a lookup table indexed by the command's enum value. RunStaffRoutine
 * empties the shared memory table, builds the job for the current terminal and hands it to that
 * command's transfer routine.
 */
#include "ui/StaffBatches.h"

#include "core/MemTable.h"
#include "terminal/StaffDeletion.h"
#include "terminal/TemplateTransfer.h"

const TStaffCommandInfo& StaffCommandInfo(TStaffCommand command)
{
    // Rows are indexed by int(command), so their order must stay Backup, Restore, DownFP, UpFP,
    // DelU2, as in TStaffCommand.
    static const TStaffCommandInfo table[] = {
        {"S_Backup", false, true, true, false, "Msg64", "备份人员...", "Msg65", "备份人员：", "Msg66", "备份人员完成"},
        {"S_Restore", false, true, true, false, "Msg67", "恢复人员...", "Msg68", "恢复人员：", "Msg69", "恢复人员完成"},
        {"S_DownFP", true, true, false, true, "Msg70", "下载指纹...", "Msg71", "下载指纹：", "Msg72", "下载指纹完成"},
        {"S_UpFP", true, true, true, false, "Msg73", "上传人员和指纹...", "Msg74", "上传人员和指纹：", "Msg75",
         "上传人员和指纹完成"},
        // The deletion needs nothing of the model: 0x4C is the same on every terminal.
        {"S_DelU2", true, false, false, false, "Msg76", "从设备删除人员...", "Msg77", "从设备删除人员：", "Msg78",
         "从设备删除人员完成"},
    };
    return table[int(command)];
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
        // Only the three commands whose Firmware flag is set get a record format from the model
        // and firmware10. Download and deletion need only the user ids, while upload takes the
        // full selected rows.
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
