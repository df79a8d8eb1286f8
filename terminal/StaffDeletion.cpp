#include "terminal/StaffDeletion.h"
#include "terminal/CommandRoutine.h"
#include "core/UserPowerTable.h"

bool DeleteDeviceUser(WindowLink& form, quint64 userId, qint64 deviceId)
{
    QByteArray data(6, char(0xFF));
    WriteBigEndian(reinterpret_cast<quint8*>(data.data()), userId, 5);
    TReplyFrame reply;
    return ExchangeCommand(form, CmdDeleteUser, data, deviceId, reply) && reply.ReplyCode() == ReplyCodeOf(CmdDeleteUser);
}

bool DeleteSelectedStaff(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids)
{
    form.SetProgressPosition(0);
    form.SetProgressMax(selectedUserids.size());
    const QString failText = MessageText("Msg26", QStringLiteral("删除失败"));
    // A person the database could not un-assign leaves the run going, but never complete.
    bool databaseFailed = false;
    for (const QString& text : selectedUserids) {
        if (!form.Busy()) return false;
        form.PumpEvents();
        const auto id = StaffUserIdFromText(text);
        QString error;
        const QString userid = id ? QString::number(*id) : text;
        const auto assigned = id ? IsAssigned(job.Db, userid, job.ClientNumber, &error) : std::nullopt;
        if (!id) {
            if (StepFailed(form, job, text + failText)) return false;
        } else if (!assigned) {
            // The database cannot answer: no person after this one would fare better.
            form.AddInfoLine(userid + failText + u' ' + error);
            return false;
        } else if (*assigned) {
            if (!DeleteDeviceUser(form, *id, job.DeviceId)) {
                if (StepFailed(form, job, userid + failText)) return false;
            } else if (!RemoveAssignment(job.Db, userid, job.ClientNumber, &error)) {
                // Gone on the terminal, but the database still says assigned: say so.
                databaseFailed = true;
                if (StepFailed(form, job, userid + u' ' + error)) return false;
            }
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    if (databaseFailed) return false;
    form.SetStatusText(job.Name + MessageText("Msg27", QStringLiteral("从设备删除人员完成")));
    LogMessage(form, job.Name, "Msg27", QStringLiteral("从设备删除人员完成"));
    return true;
}
