#include "terminal/TemplateTransfer.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "core/SharedStaffNumbers.h"
#include "terminal/formats/TemplateFolder.h"
#include "core/UserPowerTable.h"
#include "platform/LangFormat.h"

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

bool DownloadTemplates(WindowLink& form, const TStaffJob& job, const QString& userid, int finger, bool* writeFailed,
                       std::optional<qint64> newPersonKey)
{
    const quint64 userId = StaffUserIdFromText(userid).value_or(0);
    TReplyFrame reply;
    if (!ExchangeCommand(form, CmdReadTemplate, FingerRequest(userId, finger), job.DeviceId, reply)) return false;
    if (reply.ReplyCode() != ReplyCodeOf(CmdReadTemplate) || reply.ReturnCode() == ReturnRefused) return false;
    // Any other return code: the terminal holds nothing for this finger; the file stays.
    if (reply.ReturnCode() != 0) return true;
    if (reply.DataLength() < FingerTemplatesSize) return false;
    TFingerTemplate data;
    std::copy(reply.Data(), reply.Data() + FingerTemplatesSize, data.begin());
    QString error;
    if (JobTemplates(job).Write(userid, finger, data, &error, newPersonKey)) return true;
    if (writeFailed) *writeFailed = true;
    LogLine(form, job.Name,
            FormatLangText(MessageText("MsgTemplateWriteFailed", QStringLiteral("指纹模板文件无法写入：%s")), {error}));
    return false;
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
        if (StepFailed(form, job, line)) {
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
        } else if (!TransferFingers(form, job, text, failText, tally,
                                    [&](int finger) { return DownloadTemplates(form, job, text, finger); })) {
            return end();
        }
        form.SetProgressPosition(form.ProgressPosition() + 1);
    }
    return end();
}
