#include "terminal/StaffDeletion.h"
#include "terminal/CommandRoutine.h"
#include "core/SharedStaffNumbers.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"
#include "platform/LangFormat.h"
#include <QSet>
#include <algorithm>

bool DeleteDeviceUser(WindowLink& form, quint64 userId, qint64 deviceId)
{
    QByteArray data(6, char(0xFF));
    WriteBigEndian(reinterpret_cast<quint8*>(data.data()), userId, 5);
    TReplyFrame reply;
    return ExchangeCommand(form, CmdDeleteUser, data, deviceId, reply) && reply.ReplyCode() == ReplyCodeOf(CmdDeleteUser)
           && reply.ReturnCode() == 0;
}

namespace {

// The terminal's own word on the persons whose deletion it did not confirm. A refusal can
// mean that the person is not there (a run killed between the terminal's deletion and
// the database's left just that), and a lost reply can hide a deletion done: only the
// terminal's staff list tells, and only a list read after a person's own deletion
// request tells about that person. So the list is read when a verdict waits on it.
class TStaffOnTerminal {
public:
    TStaffOnTerminal(WindowLink& form, const TStaffJob& job, TMemTable& memUser, const TStaffFormatQuery& format)
        : m_form(form), m_job(job), m_memUser(memUser), m_format(format)
    {
    }

    // Reads the list as the terminal holds it now. After the stop button nothing is asked
    // of the terminal, and a stop during the read is the stop: no line calls it a list
    // that could not be read.
    void Read()
    {
        m_whole = false;
        m_held.clear();
        if (!m_form.Busy()) return;
        LogMessage(m_form, m_job.Name, "MsgDeleteCheckList",
                   QStringLiteral("终端未确认删除，正在读取终端的人员列表，查看它是否仍保存这些人员"));
        // The read moves the progress bar; the deletion's own comes back after it.
        const double max = m_form.ProgressMax(), position = m_form.ProgressPosition();
        if (const std::optional<TStaffFormat> format = m_format ? m_format() : std::nullopt) {
            m_memUser.Empty();
            TStaffListRead list;
            m_whole = ReadStaffList(m_form, m_job, *format, m_memUser, list, TStaffListPurpose::DeletionCheck) &&
                      list.Whole;
            for (int row = 0; row < m_memUser.RecordCount(); ++row)
                m_held.insert(m_memUser.Value(row, "Ucode").toULongLong());
        }
        m_form.SetProgressMax(max);
        m_form.SetProgressPosition(position);
        if (!m_whole && m_form.Busy())
            LogMessage(m_form, m_job.Name, "MsgDeleteListNotWhole",
                       QStringLiteral("未能完整读取终端的人员列表，因此终端未确认删除的人员仍保留其分配"));
    }

    // The terminal showed, by the last list read, that it does not hold the person.
    bool Gone(quint64 userId) const { return m_whole && !m_held.contains(userId); }
    // The last list read was whole: it tells of every person.
    bool Whole() const { return m_whole; }

private:
    WindowLink& m_form;
    const TStaffJob& m_job;
    TMemTable& m_memUser;
    const TStaffFormatQuery& m_format;
    bool m_whole = false;
    QSet<quint64> m_held;
};

// A person whose deletion the terminal did not confirm, until a list judges them.
struct TUnconfirmed {
    quint64 Id;
    QString Userid;
    QString Unanswered;   // why its answer did not come: the deletion may be done; empty when refused
};

} // namespace

bool DeleteSelectedStaff(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids,
                         TMemTable& memUser, const TStaffFormatQuery& staffFormat)
{
    form.SetProgressPosition(0);
    form.SetProgressMax(selectedUserids.size());
    const QString failText = MessageText("Msg26", QStringLiteral("删除失败"));
    TStaffTally tally;
    tally.Persons = int(selectedUserids.size());
    const auto end = [&] { return EndStaffRoutine(form, job, tally, "Msg27", QStringLiteral("从设备删除人员完成")); };
    // A failed step (the terminal neither confirmed the deletion nor showed the person
    // gone, or the database could not un-assign a person gone on the terminal) leaves its
    // person failed; under AutoDisconnect the run ends there. After the stop button a
    // failed person is only its line: the run ends as stopped, not at a failure.
    // A step that did not end as asked: its line; true when the run ends there.
    const auto stepEnds = [&](const QString& line) {
        if (!form.Busy()) {
            LogLine(form, job.Name, line);
            return false;
        }
        return StepFailed(form, job, line);
    };
    const auto failed = [&](const QString& line) {
        ++tally.Failed;
        return stepEnds(line);
    };
    // The person is gone from the terminal: the assignment goes too. True when the run ends.
    const auto unassign = [&](const QString& userid) {
        QString error;
        if (RemoveAssignment(job.Db, userid, job.ClientNumber, &error)) {
            ++tally.Done;
            return false;
        }
        // Gone on the terminal, but the database still says assigned: say so.
        return failed(userid + u' ' + error);
    };
    TStaffOnTerminal onTerminal(form, job, memUser, staffFormat);
    std::vector<TUnconfirmed> unconfirmed;
    // Judges the unconfirmed persons by a list read now, after each one's request (or,
    // when nothing more may be asked, by none: they keep their assignment). True when the
    // run ends at a failed person (AutoDisconnect).
    const auto judge = [&](bool readList) {
        if (readList) onTerminal.Read();
        for (const TUnconfirmed& person : std::exchange(unconfirmed, {})) {
            bool ended = false;
            if (readList && onTerminal.Gone(person.Id)) {
                ended = unassign(person.Userid);
            } else if (!person.Unanswered.isEmpty() && !(readList && onTerminal.Whole())) {
                // No list told: the deletion may be done, and the assignment waits for one.
                ++tally.Unconfirmed;
                ended = stepEnds(FormatLangText(
                    MessageText("MsgDeleteUnconfirmed",
                                QStringLiteral("%s：考勤机未确认删除（%s），它可能已删除该人员；在考勤机的人员列表显示其已删除之前，该人员保留分配")),
                    {person.Userid, person.Unanswered}));
            } else {
                ended = failed(person.Userid + failText);
            }
            if (ended) return true;
        }
        return false;
    };
    // A number the terminal holds for several assigned persons ("0042" and "42" are its 42)
    // is deleted there only when every one of them is selected: one request then serves
    // them all, and its outcome is each one's. With one of them not selected the number
    // stays: deleting it would take from the terminal a person the user kept, whose
    // assignment would then say what the terminal no longer holds.
    TSharedNumbers shared(job.Db, job.ClientNumber);
    const QSet<QString> selection(selectedUserids.cbegin(), selectedUserids.cend());
    QSet<QString> servedWithOthers;   // later in the selection, served with an earlier person of their number
    for (const QString& text : selectedUserids) {
        // The stop button: nothing more is asked of the terminal, and no summary line.
        if (!form.Busy()) {
            judge(false);
            return false;
        }
        form.PumpEvents();
        // The rights are the person's as the database holds the number ("0042", not "42").
        const QString& userid = text;
        if (servedWithOthers.contains(userid)) {
            form.SetProgressPosition(form.ProgressPosition() + 1);
            continue;
        }
        // As the upload counts them: a person with no rights here was never sent here,
        // whatever their number; one with rights whose number is no terminal number was
        // never sent either, and nothing is asked of the terminal about them.
        const auto id = StaffUserIdFromText(text);
        QString error;
        auto assigned = IsAssigned(job.Db, userid, job.ClientNumber, &error);
        std::optional<QStringList> sharing;
        if (id && assigned && *assigned && !(sharing = shared.Sharing(userid, &error))) assigned.reset();
        if (!assigned) {
            // The database cannot answer: no person after this one would fare better.
            LogLine(form, job.Name, userid + failText + u' ' + error);
            judge(false);
            return false;
        } else if (!*assigned) {
            ++tally.NotAssigned;
        } else if (!id) {
            if (failed(StaffRefusalLine(text, TStaffRefusal::UserId))) return end();
        } else if (!sharing->isEmpty()
                   && !std::all_of(sharing->cbegin(), sharing->cend(), [&](const QString& p) { return selection.contains(p); })) {
            const QString line = shared.TellOnce(userid, "MsgSharedNumberNotDeleted",
                                                 QStringLiteral("%s 在终端上是同一个编号 %s，删除它也会删除未选中的人员，因此未删除"));
            if (line.isEmpty()) {
                ++tally.Failed;
            } else if (failed(line)) {
                return end();
            }
        } else {
            const QStringList persons = sharing->isEmpty() ? QStringList{userid} : *sharing;
            if (!sharing->isEmpty()) {
                LogLine(form, job.Name,
                        shared.TellOnce(userid, "MsgSharedNumberDeleting",
                                        QStringLiteral("%s 在终端上是同一个编号 %s，只发送一次删除，结果对他们全部适用")));
                for (const QString& other : persons)
                    if (other != userid) servedWithOthers.insert(other);
            }
            // A database file removed or replaced meanwhile would not keep the un-assignment:
            // nothing more is deleted on the terminal.
            if (QString why; !job.Dm->StillWritesItsFile(&why)) {
                LogLine(form, job.Name, why);
                judge(false);
                return false;
            }
            if (DeleteDeviceUser(form, *id, job.DeviceId)) {
                for (const QString& person : persons)
                    if (unassign(person)) return end();
            } else {
                const QString unanswered = LastRequestUnanswered() ? LastFailureReason() : QString();
                for (const QString& person : persons) unconfirmed.push_back({*id, person, unanswered});
                // Under AutoDisconnect a failed person ends the run: the list decides before it
                // does. Otherwise one list, read after the run's last request, serves them all.
                if (job.AutoDisconnect) {
                    if (judge(true)) return end();
                    if (!form.Busy()) return false;
                }
            }
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    if (!unconfirmed.empty()) {
        if (judge(true)) return end();
        if (!form.Busy()) return false;
    }
    return end();
}
