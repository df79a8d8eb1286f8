#include "terminal/RecordStore.h"
#include "terminal/LinkLayer.h"
#include "terminal/formats/AttRecord.h"
#include "core/Language.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include <QFile>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace {

struct TNewRow {
    TAttRecord record;
    int status;
    QString time;
};

// FingerClient.RecStatus of the terminal: 1 stores every record as status 0, 2 as
// status 1, anything else keeps each record's status. Read once per batch.
int RecStatusRule(qint64 deviceId)
{
    QSqlQuery q(DM->ADOConnection1);
    q.prepare("Select RecStatus from FingerClient where Clientid=:Clientid");
    q.bindValue(0, QString::number(deviceId));
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

int ApplyStatusRule(int rule, int status)
{
    if (rule == 1) return 0;
    if (rule == 2) return 1;
    return status;
}

// A status above 15 has no entry in StatusItems: its number stands for both texts.
QString StatusChar(int status)
{
    return status < int(StatusItems.size()) ? StatusItems[size_t(status)].StatusChar : QString::number(status);
}
QString StatusText(int status)
{
    return status < int(StatusItems.size()) ? StatusItems[size_t(status)].StatusText : QString::number(status);
}

void ShowRealTime(WindowLink& form, const std::vector<TNewRow>& rows, int count)
{
    QSqlQuery person(DM->ADOConnection1);
    person.prepare("SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Deptid, Userinfo.Duty, Userinfo.IDCard, "
                   "Userinfo.Cardnum, Userinfo.Picture, Dept.DeptName "
                   "FROM Userinfo LEFT JOIN Dept ON Userinfo.Deptid=Dept.Deptid where Userid=:Userid");
    const bool popups = count < 10;
    const QString tempPic = AppPath + "TempPic.bmp";
    const QString noPhoto = AppPath + "NoPhoto.bmp";
    for (const TNewRow& row : rows) {
        const QString userId = QString::number(row.record.UserId);
        QString name, dept, duty;
        QByteArray picture;
        person.bindValue(0, userId);
        if (person.exec() && person.next()) {
            name = person.value(1).toString();
            duty = person.value(3).toString();
            picture = person.value(6).toByteArray();
            dept = person.value(7).toString();
        }
        person.finish();

        TRealTimeRecord rt;
        rt.Ucode = userId;
        rt.Uname = name;
        rt.Udept = dept;
        rt.Uduty = duty;
        rt.Udate = row.time;
        rt.UStatusChar = StatusChar(row.status);
        rt.UStatusText = StatusText(row.status);
        rt.UAttFlag = row.record.Flags;
        rt.UAttFlagName = AttFlagName(row.record.Flags);
        rt.UWorktype = int(row.record.WorkCode);
        rt.Sensorid = QString::number(CurMachine.ClientNumber);
        rt.SensorNumber = QString::number(CurMachine.DeviceId);
        rt.SensorName = CurMachine.ClientName;
        if (!form.AppendRealTimeRecord(rt)) continue;

        form.IncrementCounter(row.status == 0 ? CounterIn : row.status == 1 ? CounterOut : CounterOther);
        if (!popups) continue;
        TPopUpRequest popup;
        popup.AlignLeft = true;
        popup.Title = QString();
        popup.Width = 250;
        popup.Height = 150;
        popup.Text = ReadLangString("Resource", "StaffID", "编号：") + userId + "\r\n"
                   + ReadLangString("Resource", "StaffName", "姓名：") + name + "\r\n"
                   + ReadLangString("Resource", "StaffDept", "部门：") + dept + "\r\n"
                   + ReadLangString("Resource", "StaffDuty", "职务：") + duty;
        bool wroteTemp = false;
        if (!picture.isEmpty()) {
            QFile f(tempPic);
            wroteTemp = f.open(QIODevice::WriteOnly) && f.write(picture) == picture.size();
        }
        // Always a file name: when it does not exist the popup shows no picture rather
        // than the previous person's.
        popup.PictureFile = wroteTemp ? tempPic : noPhoto;
        form.ShowPopUp(popup);
        if (QFile::exists(tempPic)) QFile::remove(tempPic);
        if (SysParam.EnableTTS) form.SetSpeakText(dept + " " + name);
    }
}

}

int ReplyRecordCount(const TReplyFrame& reply)
{
    const int length = reply.DataLength();
    if (length < 1) return 0;
    return std::min<int>(reply.DataByte(0), (length - 1) / AttRecordSize);
}

TStoreResult StoreRecords(WindowLink& form, const TReplyFrame& reply, int count)
{
    TStoreResult result;
    result.Received = ReplyRecordCount(reply);
    if (result.Received == 0) return result;
    auto fail = [&](const QString& error) {
        result.Failed = true;
        result.Error = error;
        result.Inserted = 0;
        return result;
    };
    if (!DM->IsOpen()) return fail(QStringLiteral("The database is not connected."));

    const int rule = RecStatusRule(CurMachine.DeviceId);
    const QString sensorId = form.CurClientNumberText();
    const bool monitoring = form.MonitoringOn();
    std::vector<TNewRow> newRows;

    if (!DM->BeginTrans()) return fail(DM->ADOConnection1.lastError().text());
    {
        QSqlQuery insert(DM->ADOConnection1);
        if (!insert.prepare("Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) "
                            "values(:Userid,:Checktime,:Checktype,:Sensorid,:WorkType,:AttFlag)")) {
            const QString error = insert.lastError().text();
            DM->RollbackTrans();
            return fail(error);
        }
        const quint8* data = reply.Data() + 1;
        for (int i = 0; i < result.Received; ++i) {
            TNewRow row{DecodeAttRecord(data + i * AttRecordSize), 0, {}};
            if (!AttRecordTimeText(row.record.Seconds, CurMachine.NewTimeFormat, &row.time)) {
                ++result.Unreadable;
                continue;
            }
            row.status = ApplyStatusRule(rule, row.record.Status);
            // Text forms for both engines: the staff number in decimal, the time as text.
            insert.bindValue(0, QString::number(row.record.UserId));
            insert.bindValue(1, row.time);
            insert.bindValue(2, StatusChar(row.status));
            insert.bindValue(3, sensorId);
            insert.bindValue(4, qint64(row.record.WorkCode));
            insert.bindValue(5, int(row.record.Flags));
            QString error;
            switch (ExecInsert(insert, &error)) {
            case InsertResult::Inserted:
                ++result.Inserted;
                if (monitoring) newRows.push_back(std::move(row));
                break;
            case InsertResult::Duplicate: ++result.Duplicates; break;
            case InsertResult::Error:
                insert.finish();
                DM->RollbackTrans();
                return fail(error);
            }
        }
    }
    if (!DM->CommitTrans()) {
        const QString error = DM->ADOConnection1.lastError().text();
        DM->RollbackTrans();
        return fail(error);
    }
    if (!newRows.empty()) ShowRealTime(form, newRows, count);
    return result;
}
