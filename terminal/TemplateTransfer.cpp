#include "terminal/TemplateTransfer.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "core/SharedStaffNumbers.h"
#include "terminal/formats/TemplateFolder.h"
#include "core/UserPowerTable.h"
#include "platform/LangFormat.h"
#include <bit>

namespace {

QByteArray FingerRequest(quint64 userId, int finger)
{
    QByteArray data(6, '\0');
    WriteBigEndian(reinterpret_cast<quint8*>(data.data()), userId, 5);
    data[5] = char(finger);
    return data;
}

// One exchange without the RS485 pause (the routine paused once already).
bool Exchange(WindowLink& form, quint8 command, const QByteArray& data, qint64 deviceId, TReplyFrame& reply)
{
    TCommandFrame request;
    request.Build(deviceId, command, data);
    reply.Clear();
    const bool ok = SendCommand(request, reply);
    ReportCommLogFailure(form);
    return ok;
}

constexpr quint8 ReturnRefused = 1;

}

TTemplateFolder JobTemplates(const TStaffJob& job)
{
    return TTemplateFolder(job.AppPath, TemplateOwnersOf(job.Db));
}

int FingerCountOf(const QString& model)
{
    return ModelHasFeature(model, mfTenFingers) ? MaxFingers : 2;
}

namespace {

TFingerAnswer AskFinger(WindowLink& form, const TStaffJob& job, const QString& userid, int finger)
{
    TFingerAnswer answer;
    answer.Finger = finger;
    const quint64 userId = StaffUserIdFromText(userid).value_or(0);
    TReplyFrame reply;
    if (!ExchangeCommand(form, CmdReadTemplate, FingerRequest(userId, finger), job.DeviceId, reply)) {
        answer.Reason = LastFailureReason();
        return answer;
    }
    if (reply.ReplyCode() != ReplyCodeOf(CmdReadTemplate) || reply.ReturnCode() == ReturnRefused) return answer;
    // Any other return code: the terminal holds nothing for this finger; the file stays.
    answer.Answered = reply.ReturnCode() != 0 || reply.DataLength() >= FingerTemplatesSize;
    answer.Held = answer.Answered && reply.ReturnCode() == 0;
    if (answer.Held) std::copy(reply.Data(), reply.Data() + FingerTemplatesSize, answer.Data.begin());
    return answer;
}

}

bool WriteFingerAnswer(WindowLink& form, const TStaffJob& job, const TPersonFingers& person,
                       const TFingerAnswer& answer, bool* writeFailed)
{
    if (!answer.Held) return answer.Answered;
    QString error;
    if (JobTemplates(job).Write(person.Userid, answer.Finger, answer.Data, &error, person.Key)) return true;
    if (writeFailed) *writeFailed = true;
    LogLine(form, job.Name,
            FormatLangText(MessageText("MsgTemplateWriteFailed", QStringLiteral("指纹模板文件无法写入：%s")), {error}));
    return false;
}

TFingersAsked AskFingers(WindowLink& form, const TStaffJob& job, std::vector<TPersonFingers>& persons,
                         QString* doubt)
{
    for (int asking = 1;; ++asking) {
        for (TPersonFingers& person : persons) {
            person.Answers.clear();
            for (int finger = 1; finger <= MaxFingers; ++finger) {
                if (!(person.Mask >> (finger - 1) & 1)) continue;
                person.Answers.push_back(AskFinger(form, job, person.Userid, finger));
                if (LastExchangeGivenUp() != TGiveUp::None) return TFingersAsked::Stopped;
                if (LinkClosed()) return TFingersAsked::Closed;
            }
        }
        const TInStep step = ProveInStep(form, job.DeviceId);
        if (step == TInStep::Proven) return TFingersAsked::Proven;
        if (LastExchangeGivenUp() != TGiveUp::None) return TFingersAsked::Stopped;
        if (LinkClosed()) return TFingersAsked::Closed;
        if (asking == 2) {
            *doubt = step == TInStep::Doubt ? SurplusReason() : LastFailureReason();
            return TFingersAsked::Doubt;
        }
    }
}

const TFingerAnswer* ClosedOnFinger(const std::vector<TPersonFingers>& persons, const TPersonFingers** person)
{
    for (auto p = persons.rbegin(); p != persons.rend(); ++p) {
        if (p->Answers.empty()) continue;
        if (p->Answers.back().Answered) return nullptr;   // the proof found it ended
        *person = &*p;
        return &p->Answers.back();
    }
    return nullptr;
}

bool DownloadTemplates(WindowLink& form, const TStaffJob& job, const QString& userid, int finger, bool* writeFailed,
                       std::optional<qint64> newPersonKey)
{
    TPersonFingers person{userid, quint16(1u << (finger - 1)), newPersonKey, {}};
    return WriteFingerAnswer(form, job, person, AskFinger(form, job, userid, finger), writeFailed);
}

bool UploadTemplates(WindowLink& form, const TStaffJob& job, const QString& userid, int finger, bool* unjudgeable)
{
    Rs485Pause();
    TFingerRecord record;
    record.UserId = StaffUserIdFromText(userid).value_or(0);
    record.Finger = quint8(finger);
    QString error;
    switch (JobTemplates(job).Read(userid, finger, record.Templates, &error)) {
    case TTemplateFolder::TRead::Read: break;
    // No file of this person: a finger never enrolled (or only a former person's).
    case TTemplateFolder::TRead::None: return true;
    case TTemplateFolder::TRead::Damaged:
        // Skipped too, but the user is told whose finger the terminal did not get.
        LogLine(form, job.Name,
                FormatLangText(MessageText("MsgTemplateDamaged", QStringLiteral("人员 %s 的指纹 %d：模板文件已损坏，未上传")),
                               {userid, QString::number(finger)}));
        return true;
    case TTemplateFolder::TRead::Unjudgeable:
        if (unjudgeable) *unjudgeable = true;
        [[fallthrough]];
    case TTemplateFolder::TRead::Failed:
        LogLine(form, job.Name, userid + QStringLiteral(" ") + error);
        return false;
    }
    TReplyFrame reply;
    return Exchange(form, CmdWriteTemplate, EncodeFingerRecord(record), job.DeviceId, reply)
           && reply.ReplyCode() == ReplyCodeOf(CmdWriteTemplate) && reply.ReturnCode() != ReturnRefused;
}

bool TransferFingers(WindowLink& form, const TStaffJob& job, const QString& userid, const QString& failText,
                     TStaffTally& tally, const std::function<bool(int finger)>& step, bool writes)
{
    enum { Whole, Unconfirmed, Failed } outcome = Whole;
    const auto count = [&] { ++(outcome == Whole ? tally.Done : outcome == Unconfirmed ? tally.Unconfirmed : tally.Failed); };
    for (int finger = 1; finger <= FingerCountOf(job.Model); ++finger) {
        if (step(finger)) continue;
        // The program's end gave the exchange up: a stop, not a failed finger. The person
        // is neither done nor failed, and the run ends.
        if (LastExchangeGivenUp() != TGiveUp::None) return false;
        // A connection that ended: nothing more can be sent, and the finger's line is the
        // run's last, not one per finger left.
        const bool closed = LinkClosed();
        QString line;
        if (writes && LastRequestUnanswered()) {
            if (outcome == Whole) outcome = Unconfirmed;
            line = FormatLangText(MessageText("MsgFingerWriteUnconfirmed",
                                              QStringLiteral("%s 的指纹 %d：考勤机未确认（%s），它可能已保存")),
                                  {userid, QString::number(finger), LastFailureReason()});
        } else {
            outcome = Failed;
            line = WithFailureReason(userid + FormatLangText(failText, {QString::number(finger)}));
        }
        if (StepFailed(form, job, line) || closed) {
            count();
            return false;
        }
    }
    count();
    return true;
}

bool RemoteEnroll(WindowLink& form, qint64 deviceId)
{
    Rs485Pause();
    for (quint8 step : {quint8(0x00), quint8(0x01)}) {
        QByteArray data = QByteArray::fromHex("00000000010100");
        data[6] = char(step);
        TReplyFrame reply;
        if (!Exchange(form, CmdRemoteEnroll, data, deviceId, reply)) return false;
        // A bare reply: its CRC follows the header at once.
        const quint16 crc = CalcCrc16(reply.Bytes.data(), ReplyHeaderSize);
        if (reply.ReplyCode() != ReplyCodeOf(CmdRemoteEnroll) || reply.ReturnCode() != 0
            || reply.Bytes[9] != quint8(crc) || reply.Bytes[10] != quint8(crc >> 8))
            return false;
    }
    return true;
}

bool DownloadSelectedTemplates(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids)
{
    form.SetProgressPosition(0);
    form.SetProgressMax(selectedUserids.size());
    const QString failText = MessageText("Msg23", QStringLiteral("下载指纹 %d 失败"));
    TStaffTally tally;
    tally.Persons = int(selectedUserids.size());
    const auto end = [&] { return EndStaffRoutine(form, job, tally, "Msg25", QStringLiteral("下载指纹完成")); };
    // The temporaries of template files that a killed run left would lie there for good.
    RemoveTemplateLeftovers(job.AppPath);
    TSharedNumbers shared(job.Db, job.ClientNumber);
    const TTemplateFolder folder = JobTemplates(job);
    // The persons whose fingers are asked together and proven in step together: a
    // person is done once every answer of their group is proven theirs and written.
    std::vector<TPersonFingers> group;
    int groupFingers = 0;
    const quint16 fingersHeld = quint16((1u << FingerCountOf(job.Model)) - 1);
    // Asks the group's fingers and writes them. False when the run must end: a stop (the
    // group's persons are neither done nor failed), a connection that ended (nothing more
    // can be asked: it is told once, by whoever is done with the terminal), a failed step
    // under AutoDisconnect.
    const auto askGroup = [&] {
        QString doubt;
        const TFingersAsked asked = AskFingers(form, job, group, &doubt);
        const TPersonFingers* closedOn = nullptr;
        if (asked == TFingersAsked::Closed)
            if (const TFingerAnswer* finger = ClosedOnFinger(group, &closedOn))
                LogLine(form, job.Name, WithReason(closedOn->Userid + FormatLangText(failText, {QString::number(finger->Finger)}),
                                                   finger->Reason));
        if (asked == TFingersAsked::Stopped || asked == TFingersAsked::Closed) return false;
        for (const TPersonFingers& fingers : group) {
            bool failed = false;
            for (const TFingerAnswer& answer : fingers.Answers) {
                // Answers in doubt are written for no one.
                if (asked == TFingersAsked::Proven && WriteFingerAnswer(form, job, fingers, answer)) continue;
                failed = true;
                const QString line = fingers.Userid + FormatLangText(failText, {QString::number(answer.Finger)});
                if (StepFailed(form, job, WithReason(line, asked == TFingersAsked::Doubt ? doubt : answer.Reason))) {
                    ++tally.Failed;
                    return false;
                }
            }
            ++(failed ? tally.Failed : tally.Done);
            form.SetProgressPosition(form.ProgressPosition() + 1);
        }
        group.clear();
        groupFingers = 0;
        return true;
    };
    for (const QString& text : selectedUserids) {
        if (!form.Busy()) return false;
        form.PumpEvents();
        const auto id = StaffUserIdFromText(text);
        QString error;
        // The rights are the person's as the database holds the number ("0042", not
        // "42"), and are looked up first, as the upload does: a person with no rights
        // here is not assigned here, whatever their number.
        auto assigned = IsAssigned(job.Db, text, job.ClientNumber, &error);
        std::optional<QStringList> sharing;
        if (id && assigned && *assigned && !(sharing = shared.Sharing(text, &error))) assigned.reset();
        if (!assigned) {
            // The database cannot answer: no person after this one would fare better.
            LogLine(form, job.Name, text + QStringLiteral(" ") + error);
            return false;
        }
        // A finger not sent, or whose file could not be written, leaves the person failed.
        std::optional<QString> refusal;
        if (!*assigned) {
            ++tally.NotAssigned;
        } else if (!id) {
            // No terminal number: nothing is asked of the terminal about them.
            ++tally.Failed;
            if (StepFailed(form, job, StaffRefusalLine(text, TStaffRefusal::UserId))) return end();
        } else if (!sharing->isEmpty()) {
            // The terminal's fingers of a number that several assigned persons share may
            // be any one's of them: they are taken for none.
            ++tally.Failed;
            const QString line = shared.TellOnce(
                text, "MsgSharedNumberNotDownloaded",
                QStringLiteral("%s 在终端上是同一个编号 %s，无法分辨其指纹属于谁，均未下载"));
            if (!line.isEmpty() && StepFailed(form, job, line)) return end();
        } else if (!(refusal = folder.WriteRefusal(text, &error))) {
            LogLine(form, job.Name, text + QStringLiteral(" ") + error);
            return false;
        } else if (!refusal->isEmpty()) {
            // Files that could not be written for the person (the number's are another's):
            // the terminal is asked for none of their fingers, and one line says why.
            ++tally.Failed;
            if (StepFailed(form, job, *refusal)) return end();
        } else {
            group.push_back({text, fingersHeld, std::nullopt, {}});
            groupFingers += std::popcount(fingersHeld);
            if (groupFingers >= FingersPerProof && !askGroup()) return end();
            continue;
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    askGroup();
    return end();
}
