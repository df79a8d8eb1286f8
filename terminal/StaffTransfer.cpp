#include "terminal/StaffTransfer.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/RecordDownload.h"
#include "core/SharedStaffNumbers.h"
#include "terminal/TemplateTransfer.h"
#include "terminal/formats/WireText.h"
#include "terminal/formats/TemplateFile.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"
#include "core/UserinfoTable.h"
#include "platform/LangFormat.h"
#include <bit>
#include <optional>
#include <utility>

namespace {

struct TFormatCommands {
    quint8 Read;
    quint8 Write;
};

TFormatCommands CommandsOf(TStaffFormat format)
{
    switch (format) {
    case TStaffFormat::A27: return {CmdReadStaff27, CmdWriteStaff27};
    case TStaffFormat::C84: return {CmdReadStaff84, CmdWriteStaff84};
    case TStaffFormat::B30: break;
    }
    return {CmdReadStaff30, CmdWriteStaff30};
}

bool Utf8Model(const TStaffJob& job) { return ModelHasFeature(job.Model, mfUtf8Text); }
bool NoBig5Model(const TStaffJob& job) { return ModelHasFeature(job.Model, mfNoBig5Conversion); }

std::optional<int> IntOfText(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The line that ends every ending of a backup that reached its read: how many of the
// persons were stored, of those received. When the list was not whole, the count the
// terminal announced stands beside them, so that the line never reads as all of them.
void LogStaffStored(WindowLink& form, const QString& name, int stored, int of, std::optional<int> announced = {})
{
    if (announced) {
        LogLine(form, name,
                FormatLangText(MessageText("MsgStaffStoredOfAnnounced",
                                           QStringLiteral("保存到数据库：%d 人，共收到 %d 人（终端声明 %d 人）")),
                               {QString::number(stored), QString::number(of), QString::number(*announced)}));
        return;
    }
    LogLine(form, name, FormatLangText(MessageText("MsgStaffStored", QStringLiteral("保存到数据库：%d 人，共 %d 人")),
                                       {QString::number(stored), QString::number(of)}));
}

// A staff list that was not read whole, in a list of persons' words: the persons the
// terminal announced and those it sent, then each reason, in the order given. What that
// means (persons stored, assignments kept) is the reader's own line.
void LogStaffListNotWhole(WindowLink& form, const QString& name, int announced, int received,
                          const QList<TReadReason>& reasons)
{
    LogLine(form, name,
            FormatLangText(MessageText("MsgStaffListNotWhole",
                                       QStringLiteral("未能完整读取终端的人员列表，终端声明的人数：%d ，收到的人数：%d")),
                           {QString::number(announced), QString::number(received)}));
    for (const TReadReason reason : reasons) {
        switch (reason) {
        case TReadReason::Repeated:
            LogMessage(form, name, "MsgStaffListRepeated",
                       QStringLiteral("终端再次发送了已发送过的人员编号，人员列表到此结束"));
            break;
        case TReadReason::Bound:
            LogMessage(form, name, "MsgStaffListBound",
                       QStringLiteral("终端发送的人员超过了任何终端的容量，读取到此停止"));
            break;
        case TReadReason::TooMany:
            LogMessage(form, name, "MsgStaffListMore",
                       QStringLiteral("终端发送的人员多于它声明的人数，它声明的人数不可信"));
            break;
        case TReadReason::Fewer:
            LogMessage(form, name, "MsgStaffListFewer", QStringLiteral("终端发送的人员少于它声明的人数"));
            break;
        default:
            LogMessage(form, name, "MsgStaffListShort",
                       QStringLiteral("终端发送的人员少于它声明的人数，人员列表到此结束"));
            break;
        }
    }
}

} // namespace

bool StepFailed(WindowLink& form, const TStaffJob& job, const QString& line)
{
    LogLine(form, job.Name, line);
    if (!job.AutoDisconnect) return false;
    form.EndRunAtFailure();
    return true;
}

bool EndStaffRoutine(WindowLink& form, const TStaffJob& job, const TStaffTally& tally, const char* doneKey,
                     const QString& doneDefault)
{
    const QString notAssigned =
        tally.NotAssigned > 0 ? FormatLangText(MessageText("MsgStaffNotAssigned", QStringLiteral("，未分配到该终端：%d")),
                                               {QString::number(tally.NotAssigned)})
                              : QString();
    if (tally.Failed == 0 && tally.Unconfirmed == 0 && tally.NotReached() == 0) {
        // A selected person the routine passed over is no failure, but the user who
        // selected them learns that they were not served here.
        const QString done = MessageText(doneKey, doneDefault) + notAssigned;
        form.SetStatusText(job.Name + done);
        LogLine(form, job.Name, done);
        return true;
    }
    QString line =
        FormatLangText(MessageText("MsgStaffIncomplete", QStringLiteral("未能全部完成，人员总数：%d ，成功：%d ，失败：%d")),
                       {QString::number(tally.Persons), QString::number(tally.Done), QString::number(tally.Failed)});
    line += notAssigned;
    if (tally.Unconfirmed > 0)
        line += FormatLangText(MessageText("MsgStaffUnconfirmed", QStringLiteral("，未得到考勤机确认（可能已完成）：%d")),
                               {QString::number(tally.Unconfirmed)});
    if (tally.NotReached() > 0)
        line += FormatLangText(MessageText("MsgStaffNotReached", QStringLiteral("，运行结束前未处理：%d")),
                               {QString::number(tally.NotReached())});
    LogLine(form, job.Name, line);
    return false;
}

namespace {

// Texts of the restore and of the upload of selected staff, which share one loop.
struct TSendTexts {
    const char* FailKey;
    QString FailDefault;
    const char* DoneKey;
    QString DoneDefault;
};

// Gathers the records of rows into frames, sends each full frame and the rest, and the
// templates of each person stored, keeping the tally of the persons given.
class TStaffSender {
public:
    TStaffSender(WindowLink& form, const TStaffJob& job, TStaffFormat format, const TSendTexts& texts, int persons)
        : form_(form), job_(job), format_(format), layout_(StaffLayoutOf(format)), texts_(texts),
          failText_(MessageText(texts.FailKey, texts.FailDefault)),
          fingerFailText_(MessageText("Msg35", QStringLiteral(" 上传指纹 %d 失败")))
    {
        tally_.Persons = persons;
    }

    int ProgressExtra() const { return format_ == TStaffFormat::C84 ? 3 : 6; }

    // Adds the row's record, sending the frame when it is full. False when the run must end.
    bool Add(const TStaffRow& row)
    {
        QByteArray record(layout_.Size, '\0');
        const TStaffRefusal refusal = BuildStaffRowRecord(format_, row, job_, reinterpret_cast<quint8*>(record.data()));
        form_.SetProgressPosition(form_.ProgressPosition() + 1);
        // Never sent with misaligned bytes: one line, and the others go on.
        if (refusal != TStaffRefusal::None) {
            ++tally_.Failed;
            return !StepFailed(form_, job_, StaffRefusalLine(row.Userid, refusal));
        }
        frame_ += record;
        userids_ << row.Userid;
        ++count_;
        return count_ < StaffFrameRecords(format_) || Flush();
    }

    // Sends what is gathered. False when the run must end.
    bool Flush()
    {
        if (count_ == 0) return true;
        const QByteArray frame = frame_;
        const int count = count_;
        // The persons as the database holds them: their template files are theirs alone.
        const QStringList userids = std::exchange(userids_, {});
        frame_.clear();
        count_ = 0;
        TStaffWriteResult result;
        if (!UploadStaffBatch(form_, format_, frame, count, job_.DeviceId, result)) {
            // Sent, and its answer did not come: the terminal may have stored them.
            if (LastRequestUnanswered()) {
                tally_.Unconfirmed += count;
                return !StepFailed(form_, job_,
                                   FormatLangText(MessageText("MsgStaffWriteUnconfirmed",
                                                              QStringLiteral("考勤机未确认发送给它的人员（%s）：它可能已保存这些人员")),
                                                  {LastFailureReason()}))
                       && !LinkClosed();
            }
            tally_.Failed += count;
            // A connection that ended ends the run: nothing more can be sent.
            return !StepFailed(form_, job_, failText_) && !LinkClosed();
        }
        const auto idAt = [&](int i) {
            return ReadBigEndian(reinterpret_cast<const quint8*>(frame.constData()) + i * layout_.Size, 5);
        };
        for (int i = 0; i < count; ++i) {
            if (!result.Stored(i)) {
                // A person the terminal did not store never ends the run.
                ++tally_.Failed;
                LogLine(form_, job_.Name, failText_ + u'(' + QString::number(idAt(i)) + u')');
                continue;
            }
            if (!SendTemplatesOf(userids[i])) {
                // The program is ending: a stop, which names no person as failed.
                if (LinkGivenUp()) return false;
                // The run ends at this person (AutoDisconnect), and the templates of the
                // frame's later persons will not follow. Sending them would keep a broken
                // link waiting once per finger; instead each person stored there without the
                // fingers the PC holds for them is failed, with their line.
                for (int j = i + 1; j < count; ++j) {
                    if (result.Stored(j) && !HoldsTemplates(userids[j])) {
                        ++tally_.Done;   // nothing was owed to the terminal
                        continue;
                    }
                    ++tally_.Failed;
                    LogLine(form_, job_.Name, failText_ + u'(' + QString::number(idAt(j)) + u')');
                }
                return false;
            }
        }
        return true;
    }

    // A selected person who is not assigned to the terminal: not sent, counted apart.
    void NotAssigned()
    {
        ++tally_.NotAssigned;
        form_.SetProgressPosition(form_.ProgressPosition() + 1);
    }

    // A selected person whose assignment the database could not tell: not sent, failed.
    void NotLookedUp() { ++tally_.Failed; }

    // A person whose number on the terminal is another assigned person's too: not sent,
    // failed. The line names them all, once for the number. False when the run must end.
    bool SharesNumber(TSharedNumbers& shared, const QString& userid)
    {
        ++tally_.Failed;
        form_.SetProgressPosition(form_.ProgressPosition() + 1);
        const QString line = shared.TellOnce(
            userid, "MsgSharedNumberNotSent", QStringLiteral("%s 在终端上是同一个编号 %s，均未发送"));
        return line.isEmpty() || !StepFailed(form_, job_, line);
    }

    // The routine's last line, once it got through every row (throughAll: the progress
    // ends full) or a failed step ended the run. True when every person was done.
    bool End(bool throughAll)
    {
        // An acknowledgement sent twice would be taken for the next frame's or finger's:
        // the persons told done are confirmed only with the link proven in step.
        if (tally_.Done > 0 && LastExchangeGivenUp() == TGiveUp::None && !LinkClosed()
            && !ChangeConfirmed(form_, job_.Name, job_.DeviceId) && LastExchangeGivenUp() == TGiveUp::None) {
            tally_.Unconfirmed += tally_.Done;
            tally_.Done = 0;
        }
        if (throughAll) form_.SetProgressPosition(form_.ProgressMax());
        return EndStaffRoutine(form_, job_, tally_, texts_.DoneKey, texts_.DoneDefault);
    }

private:
    // Every finger the model holds of a stored person, from the template files; the
    // person is done when each was taken. False when the run must end.
    bool SendTemplatesOf(const QString& userid)
    {
        if (ModelHasFeature(job_.Model, mfNoFingerprints)) {
            ++tally_.Done;
            return true;
        }
        // The number's files are judged as one: once they cannot be judged, the person
        // has failed, told once, and none of their other fingers is read.
        bool unjudgeable = false;
        return TransferFingers(
            form_, job_, userid, fingerFailText_, tally_,
            [&](int finger) { return unjudgeable || UploadTemplates(form_, job_, userid, finger, &unjudgeable); }, true);
    }

    // The PC holds a template file of this person for a finger the model takes (or
    // cannot tell: then something may be owed).
    bool HoldsTemplates(const QString& userid) const
    {
        const std::optional<quint16> fingers = JobTemplates(job_).FingersOf(userid);
        return !fingers || (*fingers & ((1u << FingerCountOf(job_.Model)) - 1)) != 0;
    }

    WindowLink& form_;
    const TStaffJob& job_;
    TStaffFormat format_;
    const TStaffLayout& layout_;
    TSendTexts texts_;
    QString failText_;
    QString fingerFailText_;
    QByteArray frame_;
    QStringList userids_;
    int count_ = 0;
    TStaffTally tally_;
};

// A person of MemUser as the database keeps them.
TUserinfoFromTerminal PersonOf(const TMemTable& memUser, int row)
{
    const auto text = [&](const char* f) { return memUser.Value(row, f).toString(); };
    const auto number = [&](const char* f) { return memUser.Value(row, f).toInt(); };
    TUserinfoFromTerminal person;
    person.Userid = text("Ucode");
    person.Name = text("Uname");
    person.Cardnum = text("UCardNo");
    person.Pwd = text("Upwd");
    person.Groupid = number("Ugroup");
    person.MgFlag = number("UAuth");
    person.UserFlag = number("Uattmode");
    return person;
}

}

TStaffJob CurrentStaffJob(const WindowLink& form, const QString& name, qint64 deviceId)
{
    TStaffJob job;
    job.Name = name;
    job.DeviceId = deviceId;
    job.Model = CurMachine.Model;
    job.ClientNumber = form.CurClientNumberText();
    job.AutoDisconnect = SysParam.AutoDisconnect;
    job.AppPath = AppPath;
    if (DM) job.Db = DM->ADOConnection1;
    job.Dm = DM;
    job.AnsiCodePage = AnsiCodePage;
    return job;
}

TStaffFormat StaffFormatFor(const QString& model, const QByteArray& firmware10)
{
    return ChooseStaffFormat(ModelHasFeature(model, mfStaffFormatByFirmware), ModelHasFeature(model, mfUtf8Text),
                             firmware10);
}

int StaffFrameRecords(TStaffFormat format)
{
    return format == TStaffFormat::C84 ? 6 : 12;
}

bool UploadStaffBatch(WindowLink& form, TStaffFormat format, const QByteArray& records, int count, qint64 deviceId,
                      TStaffWriteResult& result)
{
    result = {};
    const int size = StaffLayoutOf(format).Size;
    if (count < 0 || count > 255 || count * size + 1 > MaxRequestData || records.size() < count * size) return false;
    const quint8 command = CommandsOf(format).Write;
    QByteArray data(1, char(count));
    data += records.left(count * size);
    TReplyFrame reply;
    if (!ExchangeCommand(form, command, data, deviceId, reply)) return false;
    if (reply.ReplyCode() != ReplyCodeOf(command) || reply.ReturnCode() == 1) return false;
    result.Taken = true;
    // A mask needs both its bytes; a shorter answer says nothing against any record.
    if (reply.ReturnCode() != 0 && reply.DataLength() >= 2) {
        result.HasMask = true;
        result.Mask = quint16(reply.DataByte(0) << 8 | reply.DataByte(1));
    }
    return true;
}

TStaffRow StaffRowFromTexts(const QString& userid, const QString& cardnum, const QString& name, const QString& pwd,
                            const QString& mgFlag, const QString& groupid, const QString& userFlag)
{
    TStaffRow row;
    row.Userid = userid;
    row.Cardnum = cardnum;
    row.Name = name;
    row.Pwd = pwd;
    row.MgFlag = mgFlag == QStringLiteral("3") ? MgFlagAdmin : MgFlagUser;
    row.Groupid = IntOfText(groupid).value_or(0);
    if (!userFlag.isEmpty()) row.UserFlag = IntOfText(userFlag).value_or(0);
    return row;
}

TStaffRefusal BuildStaffRowRecord(TStaffFormat format, const TStaffRow& row, const TStaffJob& job, quint8* record)
{
    const TStaffLayout& layout = StaffLayoutOf(format);
    TStaffPerson person;
    person.Userid = row.Userid;
    person.Pwd = row.Pwd;
    person.Cardnum = row.Cardnum;
    person.Name = TextToWireField(row.Name, layout.NameWidth, Utf8Model(job), NoBig5Model(job), job.AnsiCodePage);
    person.Groupid = row.Groupid.value_or(0);
    person.UserFlag = row.UserFlag;
    person.MgFlag = row.MgFlag.value_or(0);
    TStaffWriteRules rules;
    rules.DefaultModeForZero = Utf8Model(job);
    return BuildStaffRecord(layout, person, rules, record);
}

QString StaffRefusalLine(const QString& userid, TStaffRefusal refusal)
{
    switch (refusal) {
    case TStaffRefusal::UserId:
        return userid + MessageText("MsgStaffIdRefused", QStringLiteral(" 人员编号不是 1 到 13 位的数字或超出终端的范围，未发送"));
    case TStaffRefusal::Password:
        return userid + MessageText("MsgStaffPwdRefused", QStringLiteral(" 密码不是最多 6 位的数字，未发送"));
    case TStaffRefusal::Card:
        return userid + MessageText("MsgStaffCardRefused", QStringLiteral(" 卡号不是数字或超出终端的范围，未发送"));
    case TStaffRefusal::None: break;
    }
    return userid;
}

int ParseStaffBatch(const std::vector<TStaffEntry>& entries, const TStaffJob& job, TMemTable& memUser)
{
    if (!memUser.Active()) memUser.Open();
    int readInCodePage = 0;
    for (const TStaffEntry& e : entries) {
        bool inCodePage = false;
        const QString name = NameFromWire(e.NameBytes, Utf8Model(job), NoBig5Model(job), job.AnsiCodePage, &inCodePage);
        readInCodePage += inCodePage;
        memUser.Append({{"Ucode", e.Ucode},
                        {"Uname", name},
                        {"Upwd", e.Upwd},
                        {"UCardNo", e.UCardNo},
                        {"UAuth", e.UAuth},
                        {"Udept", e.Udept},
                        {"Ugroup", e.Ugroup},
                        {"Uattmode", e.Uattmode},
                        {"UFP1", e.UFP1},
                        {"UFP2", e.UFP2}});
    }
    return readInCodePage;
}

bool ReadStaffList(WindowLink& form, const TStaffJob& job, TStaffFormat format, TMemTable& memUser,
                   TStaffListRead& read, TStaffListPurpose purpose)
{
    read = {};
    const bool backup = purpose == TStaffListPurpose::Backup;
    const char* failKey = backup ? "Msg17" : "MsgStaffListFailed";
    const QString failText = backup ? QStringLiteral("备份人员失败") : QStringLiteral("读取终端的人员列表失败");
    TRecordCounts counts;
    if (!GetRecordCounts(form, job.Name, counts, job.DeviceId)) return false;
    const int total = counts.Staff;
    if (total == 0) {
        LogMessage(form, job.Name, "Msg49", QStringLiteral("没有人员"));
        read.Whole = true;
        return true;
    }

    // Read phase: nothing reaches the database before every batch is in.
    const int batchSize = StaffFrameRecords(format);
    int decoded = 0;
    int namesInCodePage = 0;
    const TStaffLayout& layout = StaffLayoutOf(format);
    bool shortRead = false, repeated = false, atBound = false;
    // The list is read again, once, when a surplus answer leaves it in doubt: a batch
    // taken for another may have put one person's record in another's place.
    for (int reading = 1;; ++reading) {
        form.SetProgressPosition(0);
        form.SetProgressMax(total);
        memUser.Empty();
        decoded = namesInCodePage = 0;
        shortRead = repeated = atBound = false;
        {
            // Lives as long as the read: the fingerprints after it are traced in full. A
            // person's number is unique on a terminal: one that came before is the terminal
            // going back, and the read ends with the new persons of that batch.
            TReadGuard guard(layout.Size, TRepeatRule::EndsRead, ReadBounds.Staff, TStaffLayout::UserIdWidth);
            for (int asked = 0; asked < total && !shortRead && !repeated && !atBound;) {
                const int count = std::min(batchSize, total - asked);
                // Formats B and C let the window run before they look at the stop button.
                if (format != TStaffFormat::A27) form.PumpEvents();
                TReplyFrame reply;
                const TBatchResult batch = ReadBatch(form, CommandsOf(format).Read, job.DeviceId,
                                                     asked == 0 ? BatchFirst : BatchNext, quint8(count), {}, reply);
                if (batch == TBatchResult::Stopped) {
                    // Nothing is stored before the whole list is in; the memo says so.
                    if (backup) LogStaffStored(form, job.Name, 0, total);
                    return false;
                }
                if (batch != TBatchResult::Ok) {
                    LogFailureWithReason(form, job.Name, failKey, failText);
                    return false;
                }
                const QByteArray data = reply.DataBytes();
                const auto entries = DecodeStaffBatch(layout, data, TStaffReader::Terminal);
                const TBatchCheck check = guard.Check(data, int(entries.size()));
                shortRead = check == TBatchCheck::Empty;
                repeated = check == TBatchCheck::GoesBack;
                if (shortRead) break;
                const auto persons = WithoutRepeats(entries, guard.Repeats());
                namesInCodePage += ParseStaffBatch(persons, job, memUser);
                decoded += int(persons.size());
                if (repeated) break;
                asked += count;
                atBound = guard.AtBound() && asked < total;
                form.SetProgressPosition(form.ProgressPosition() + count);
            }
        }
        const TInStep step = ProveInStep(form, job.DeviceId);
        if (step == TInStep::Proven) break;
        if (LastExchangeGivenUp() != TGiveUp::None) {
            if (backup) LogStaffStored(form, job.Name, 0, total);
            return false;
        }
        if (reading == 2 || LinkClosed()) {
            LogLine(form, job.Name,
                    WithReason(MessageText(failKey, failText),
                               step == TInStep::Doubt ? SurplusReason() : LastFailureReason()));
            return false;
        }
    }
    // Fewer persons than the count, whatever the batch sizes: the list is not whole (the
    // backup stores what came and is not complete; a deletion check proves no one gone).
    // More persons than the count, each once, is no whole list either: a count that
    // cannot be trusted cannot say that every person came. Every person that came is
    // kept.
    const QList<TReadReason> reasons = ListNotWholeReasons(total, decoded, shortRead, repeated, atBound);
    if (!reasons.isEmpty()) {
        LogStaffListNotWhole(form, job.Name, total, decoded, reasons);
    } else if (backup) {
        LogReadCounts(form, job.Name, "Msg18", QStringLiteral("备份人员资料完成，记录总数：%d ，读取成功：%d "),
                      total, decoded);
    } else {
        LogReadCounts(form, job.Name, "MsgStaffListRead",
                      QStringLiteral("读取终端的人员列表完成，人员总数：%d ，读取成功：%d "), total, decoded);
    }
    if (namesInCodePage > 0)
        LogLine(form, job.Name,
                FormatLangText(MessageText("MsgNamesInCodePage", QStringLiteral("姓名不是 UTF-8 编码、已按本机代码页读取：%d 人")),
                               {QString::number(namesInCodePage)}));
    read.Total = total;
    read.Whole = reasons.isEmpty();
    read.More = decoded > total;
    return true;
}

bool BackupStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format, TMemTable& memUser)
{
    TStaffListRead list;
    if (!ReadStaffList(form, job, format, memUser, list)) return false;
    if (list.Total == 0) return true;

    // Database phase. A person is committed only once their templates are saved: a
    // run that ends early (the stop button, a stop signal, a kill) leaves no stored
    // person without the fingers the terminal holds for them. The other way round is
    // harmless: a template file whose person was never committed is only a file, which
    // the next backup writes again. The persons whose templates are in are committed
    // StaffPerCommit to a transaction, between two exchanges, so none waits on the terminal.
    const int rows = memUser.RecordCount();
    form.SetProgressPosition(0);
    form.SetProgressMax(rows);
    LogMessage(form, job.Name, "Msg19", QStringLiteral("开始备份人员指纹..."));
    const QString fingerFailText = MessageText("Msg23", QStringLiteral("下载指纹 %d 失败"));
    const QString storeFailText = MessageText("MsgStaffStoreFailed", QStringLiteral(" 保存到数据库失败：%s"));
    const bool fingerprints = !ModelHasFeature(job.Model, mfNoFingerprints);
    // The temporaries of template files that a killed run left would lie there for good.
    if (fingerprints) RemoveTemplateLeftovers(job.AppPath);
    int stored = 0;
    // A person the database refused, or a template that could not be written, leaves
    // the backup going but never complete.
    bool incomplete = false;
    // The fingers the terminal reported but did not send (or whose file could not be
    // written): their persons are stored with what came, and the backup is not complete.
    int fingersFailed = 0;
    QList<TUserinfoFromTerminal> whole;   // templates saved, not yet committed
    const auto logStored = [&] {
        LogStaffStored(form, job.Name, stored, rows, list.Whole ? std::nullopt : std::optional(list.Total));
        if (fingersFailed > 0)
            LogLine(form, job.Name,
                    FormatLangText(MessageText("MsgFingersNotBackedUp", QStringLiteral("未能备份的指纹：%d 个")),
                                   {QString::number(fingersFailed)}));
    };
    const auto failed = [&] {
        logStored();
        LogMessage(form, job.Name, "Msg17", QStringLiteral("备份人员失败"));
        return false;
    };
    // Commits the persons gathered. False when the run must end.
    const auto commit = [&] {
        const QList<TUserinfoFromTerminal> persons = std::exchange(whole, {});
        if (persons.isEmpty()) return true;
        const TStaffBatchResult batch = StoreUsersFromTerminal(*job.Dm, persons, job.ClientNumber, job.AutoDisconnect);
        if (!batch.Error.isEmpty()) {
            // Nothing of this batch was kept: the database itself failed (the connection, the commit).
            LogLine(form, job.Name, batch.Error);
            return false;
        }
        stored += batch.Stored;
        for (const auto& [index, error] : batch.Refused) {
            incomplete = true;
            if (StepFailed(form, job, persons[index].Userid + FormatLangText(storeFailText, {error}))) return false;
        }
        return true;
    };
    // A run that ends before its last person keeps the persons that are whole.
    const auto endEarly = [&] {
        if (!commit()) return failed();
        logStored();
        return false;
    };
    // The persons whose fingers are asked together and proven in step together: a
    // person is whole once the answers of their group are proven theirs and written.
    std::vector<TPersonFingers> group;
    QList<TUserinfoFromTerminal> groupPersons;
    int groupFingers = 0;
    // Asks the group's fingers and writes them; a value when the run ends there.
    const auto askGroup = [&]() -> std::optional<bool> {
        QString doubt;
        const TFingersAsked asked = fingerprints ? AskFingers(form, job, group, &doubt) : TFingersAsked::Proven;
        // An exchange the program's end or the stop button gave up, or a connection that
        // ended: no person of the group is whole, and they stay out; the memo counts
        // those stored (the connection's end is told once, by whoever is done with it).
        const TPersonFingers* closedOn = nullptr;
        if (asked == TFingersAsked::Closed)
            if (const TFingerAnswer* finger = ClosedOnFinger(group, &closedOn)) {
                ++fingersFailed;
                LogLine(form, job.Name, WithReason(closedOn->Userid + FormatLangText(fingerFailText, {QString::number(finger->Finger)}),
                                                   finger->Reason));
            }
        if (asked == TFingersAsked::Stopped || asked == TFingersAsked::Closed) return endEarly();
        for (size_t i = 0; i < group.size(); ++i) {
            // The stop button ends the run between whole persons here too.
            if (!form.Busy()) return endEarly();
            const TPersonFingers& fingers = group[i];
            for (const TFingerAnswer& answer : fingers.Answers) {
                bool writeFailed = false;
                // Answers in doubt are written for no one.
                if (asked == TFingersAsked::Proven && WriteFingerAnswer(form, job, fingers, answer, &writeFailed))
                    continue;
                // The PC could not write the file (a full disk): told once, naming it, and
                // the run ends; the terminal did not fail.
                if (writeFailed) return endEarly();
                ++fingersFailed;
                const QString line = fingers.Userid + FormatLangText(fingerFailText, {QString::number(answer.Finger)});
                if (StepFailed(form, job, WithReason(line, asked == TFingersAsked::Doubt ? doubt : answer.Reason)))
                    return endEarly();   // this person is not whole and stays out
            }
            whole << groupPersons[int(i)];
            form.SetProgressPosition(form.ProgressPosition() + 1);
            if (whole.size() == StaffPerCommit && !commit()) return failed();
        }
        group.clear();
        groupPersons.clear();
        groupFingers = 0;
        return std::nullopt;
    };
    for (int row = 0; row < rows; ++row) {
        if (!form.Busy() || LinkGivenUp()) return endEarly();
        form.PumpEvents();
        TUserinfoFromTerminal person = PersonOf(memUser, row);
        quint16 mask = 0;
        if (fingerprints) {
            // A person not stored yet is stored with the value their fingers are written
            // under: if this run never stores them, no one ever carries it.
            person.TemplateKey = NewTemplateKey();
            // The terminal's finger mask decides, on every model: bit k-1 is finger k.
            mask = quint16(memUser.Value(row, "UFP1").toInt() << 8 | memUser.Value(row, "UFP2").toInt());
        }
        group.push_back({person.Userid, mask, person.TemplateKey, {}});
        groupPersons << person;
        groupFingers += std::popcount(quint16(mask & ((1u << MaxFingers) - 1)));
        if (groupFingers >= FingersPerProof)
            if (const std::optional<bool> end = askGroup()) return *end;
    }
    if (const std::optional<bool> end = askGroup()) return *end;
    if (!commit()) return failed();
    // Stored into a file removed or replaced meanwhile, the persons are nowhere anyone
    // looks: no count of them, and no backup.
    if (QString why; !job.Dm->StillWritesItsFile(&why, TDM::TStep::DatabaseOnly)) {
        LogLine(form, job.Name, why);
        LogMessage(form, job.Name, "Msg17", QStringLiteral("备份人员失败"));
        return false;
    }
    // Nobody stored is no backup, whatever the terminal sent.
    if (stored == 0) return failed();
    logStored();
    // The last line of a backup of a list not read whole says that it is not complete.
    if (list.More)
        LogMessage(form, job.Name, "MsgStaffBackupMore",
                   QStringLiteral("备份人员未完成：终端发送的人员多于它声明的人数，收到的人员均已保存"));
    else if (!list.Whole)
        LogMessage(form, job.Name, "MsgStaffBackupNotWhole",
                   QStringLiteral("备份人员未完成：未能完整读取终端的人员列表，只保存了收到的人员"));
    if (!list.Whole || incomplete || fingersFailed > 0) return false;
    LogMessage(form, job.Name, "Msg22", QStringLiteral("备份人员完成"));
    return true;
}

bool RestoreStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format)
{
    QString error;
    const auto rows = TerminalStaffRows(job.Db, job.ClientNumber, &error);
    if (!rows) {
        LogLine(form, job.Name, error);
        return false;
    }
    if (rows->isEmpty()) {
        LogMessage(form, job.Name, "Msg101", QStringLiteral(" 数据库中没有该机器的人员，无法恢复！"));
        return true;
    }
    // Only persons present share a number. A right whose person is gone still goes out
    // (an empty record under its number), but not under the number of a person present:
    // it would overwrite that person's record on the terminal.
    QStringList assigned;
    QSet<quint64> numbersOfPersons;
    for (const TUserClientRow& r : *rows)
        if (r.Present) {
            assigned << r.Userid;
            if (const auto number = StaffUserIdFromText(r.Userid)) numbersOfPersons.insert(*number);
        }
    QList<TUserClientRow> sent;
    for (const TUserClientRow& r : *rows) {
        const auto number = StaffUserIdFromText(r.Userid);
        if (r.Present || !number || !numbersOfPersons.contains(*number)) sent << r;
    }
    TStaffSender sender(form, job, format,
                        {"Msg120", QStringLiteral(" 恢复人员资料失败"), "Msg39", QStringLiteral("恢复人员完成")},
                        int(sent.size()));
    form.SetProgressPosition(0);
    form.SetProgressMax(sent.size() + sender.ProgressExtra());
    form.SetStatusText(MessageText("Msg102", QStringLiteral("恢复人员资料...")));
    TSharedNumbers shared(assigned);
    for (const TUserClientRow& r : sent) {
        if (!form.Busy()) return false;
        form.PumpEvents();
        // Sent for one of them, the number would be that person's on the terminal while the
        // database says every one of them is there.
        if (!shared.Sharing(r.Userid).value_or(QStringList()).isEmpty()) {
            if (!sender.SharesNumber(shared, r.Userid)) return sender.End(false);
            continue;
        }
        if (!sender.Add({r.Userid, r.Cardnum, r.Name, r.Pwd, r.MgFlag, r.Groupid, r.UserFlag})) return sender.End(false);
    }
    const bool throughAll = sender.Flush();
    return sender.End(throughAll);
}

bool UploadSelectedStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format,
                         const std::vector<TStaffRow>& selection)
{
    // Taken once: whatever the caller's list does while events are pumped changes nothing here.
    const std::vector<TStaffRow> selected = selection;
    TStaffSender sender(form, job, format,
                        {"Msg121", QStringLiteral(" 上传人员资料失败"), "Msg33", QStringLiteral("上传人员和指纹完成")},
                        int(selected.size()));
    form.SetProgressPosition(0);
    form.SetProgressMax(double(selected.size()) + sender.ProgressExtra());
    TSharedNumbers shared(job.Db, job.ClientNumber);
    for (const TStaffRow& row : selected) {
        if (!form.Busy()) return false;
        form.PumpEvents();
        // The assignment is looked up by the staff number as the database keeps it: the
        // rights of "0042" are those of "0042", not of "42".
        QString error;
        std::optional<bool> assigned = IsAssigned(job.Db, row.Userid, job.ClientNumber, &error);
        // A person whose number the terminal knows as another assigned person's too is sent
        // for neither: the terminal would keep one of them under the number, whichever
        // came last, and the other's assignment would say what the terminal does not hold.
        std::optional<QStringList> sharing;
        if (assigned && *assigned && !(sharing = shared.Sharing(row.Userid, &error))) assigned.reset();
        if (!assigned) {
            // The database cannot answer: no person after this one would fare better, and
            // the upload must not end as complete. Those looked up already still go out,
            // and the last line counts every selected person.
            LogLine(form, job.Name, row.Userid + u' ' + error);
            sender.NotLookedUp();
            sender.Flush();
            return sender.End(false);
        }
        if (!*assigned) {
            sender.NotAssigned();
            continue;
        }
        if (!sharing->isEmpty()) {
            if (!sender.SharesNumber(shared, row.Userid)) return sender.End(false);
            continue;
        }
        if (!sender.Add(row)) return sender.End(false);
    }
    const bool throughAll = sender.Flush();
    return sender.End(throughAll);
}
