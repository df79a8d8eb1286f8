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
    TStaffTally tally;
    tally.Persons = int(selectedUserids.size());
    const auto end = [&] { return EndStaffRoutine(form, job, tally, "Msg27", QStringLiteral("从设备删除人员完成")); };
    // A failed step (the terminal did not confirm, or the database could not un-assign
    // a person gone on the terminal) leaves its person failed; under AutoDisconnect the
    // run ends there.
    const auto failed = [&](const QString& line) {
        ++tally.Failed;
        return StepFailed(form, job, line);
    };
    for (const QString& text : selectedUserids) {
        if (!form.Busy()) return false;
        form.PumpEvents();
        const auto id = StaffUserIdFromText(text);
        QString error;
        const QString userid = id ? QString::number(*id) : text;
        const auto assigned = id ? IsAssigned(job.Db, userid, job.ClientNumber, &error) : std::nullopt;
        if (!id) {
            if (failed(text + failText)) return end();
        } else if (!assigned) {
            // The database cannot answer: no person after this one would fare better.
            form.AddInfoLine(userid + failText + u' ' + error);
            return false;
        } else if (*assigned) {
            if (!DeleteDeviceUser(form, *id, job.DeviceId)) {
                if (failed(userid + failText)) return end();
            } else if (!RemoveAssignment(job.Db, userid, job.ClientNumber, &error)) {
                // Gone on the terminal, but the database still says assigned: say so.
                if (failed(userid + u' ' + error)) return end();
            } else {
                ++tally.Done;
            }
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    return end();
}
