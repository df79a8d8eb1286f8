#include "terminal/RecordRepair.h"
#include "platform/DateText.h"
#include "terminal/LinkLayer.h"
#include "core/UnitDM.h"
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <vector>

namespace {

struct TMovedRow {
    qint64 Logid = 0;
    QString Userid, CheckTime, CheckType, Sensorid;
    int WorkType = 0, AttFlag = 0;
    bool Checked = false;
};

QString MachineKey(const WindowLink& form)
{
    const QString text = form.CurClientNumberText();
    return text.isEmpty() ? QString::number(CurMachine.ClientNumber) : text;
}

bool Fail(WindowLink& form, const QString& error, bool rollback)
{
    if (rollback) DM->RollbackTrans();
    LogLine(form, CurMachine.Caption.isEmpty() ? CurMachine.ClientName : CurMachine.Caption, error);
    return false;
}

// Reads the rows of a select whose columns include those of Checkinout.
bool ReadRows(QSqlQuery& q, std::vector<TMovedRow>* rows)
{
    if (!q.exec()) return false;
    const QSqlRecord rec = q.record();
    const int logid = rec.indexOf("Logid"), user = rec.indexOf("Userid"), time = rec.indexOf("CheckTime"),
              type = rec.indexOf("CheckType"), sensor = rec.indexOf("Sensorid"), work = rec.indexOf("WorkType"),
              flag = rec.indexOf("AttFlag"), checked = rec.indexOf("Checked");
    while (q.next()) {
        TMovedRow r;
        r.Logid = q.value(logid).toLongLong();
        r.Userid = q.value(user).toString();
        r.CheckTime = q.value(time).toString();
        r.CheckType = q.value(type).toString();
        r.Sensorid = q.value(sensor).toString();
        r.WorkType = q.value(work).toInt();
        r.AttFlag = q.value(flag).toInt();
        r.Checked = q.value(checked).toInt() != 0;
        rows->push_back(r);
    }
    q.finish();
    return true;
}

void BindRow(QSqlQuery& q, const TMovedRow& r, const QString& checkTime)
{
    q.bindValue(0, r.Userid);
    q.bindValue(1, checkTime);
    q.bindValue(2, r.CheckType);
    q.bindValue(3, r.Sensorid);
    q.bindValue(4, r.WorkType);
    q.bindValue(5, r.AttFlag);
    q.bindValue(6, r.Checked ? 1 : 0);
}

// The same time of day one calendar day earlier (2012-03-01 08:00:00 -> 2012-02-29 08:00:00).
QString DayEarlier(const QString& checkTime)
{
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(checkTime, format);
        if (t.isValid()) {
            const QDateTime earlier(t.date().addDays(-1), t.time(), Qt::UTC);
            return DbDateTimeText(earlier);
        }
    }
    return checkTime;
}

constexpr char InsertMovedSql[] =
    "(Userid,checktime,checktype,sensorid,worktype,attflag,checked) "
    "values(:Userid,:checktime,:checktype,:sensorid,:worktype,:attflag,:checked)";

}

bool MoveRecordsForRepair(WindowLink& form)
{
    if (CurMachine.NewTimeFormat) {
        CurMachine.RepairDone = true;
        return true;
    }
    const QString key = MachineKey(form);
    QSqlQuery q(DM->ADOConnection1);
    q.prepare("Select count(*) from T_UpdateClient where Clientid=:Clientid");
    q.bindValue(0, key);
    if (!q.exec() || !q.next()) return Fail(form, q.lastError().text(), false);
    CurMachine.RepairDone = q.value(0).toInt() == 1;
    q.finish();
    if (CurMachine.RepairDone) return true;

    if (!DM->BeginTrans()) return Fail(form, DM->ADOConnection1.lastError().text(), false);
    std::vector<TMovedRow> rows;
    q.prepare("Select * from Checkinout where Sensorid=:Sensorid and Checktime>:Checktime1 and Checktime<:Checktime2 "
              "order by Logid");
    q.bindValue(0, key);
    // Full timestamps: the bounds themselves are not moved.
    q.bindValue(1, QStringLiteral("2011-01-01 00:00:00"));
    q.bindValue(2, QStringLiteral("2013-01-01 00:00:00"));
    if (!ReadRows(q, &rows)) return Fail(form, q.lastError().text(), true);

    QSqlQuery copy(DM->ADOConnection1), remove(DM->ADOConnection1);
    copy.prepare(QStringLiteral("Insert into T_Checkinout") + InsertMovedSql);
    remove.prepare("Delete from Checkinout where Logid=:Logid");
    for (const TMovedRow& r : rows) {
        BindRow(copy, r, r.CheckTime);
        // A row that cannot be copied stays where it is (and, on a server, the
        // transaction goes on without it).
        if (ExecInsert(copy) != InsertResult::Inserted) continue;
        remove.bindValue(0, r.Logid);
        if (!remove.exec()) return Fail(form, remove.lastError().text(), true);
    }
    copy.finish();
    remove.finish();
    if (!DM->CommitTrans()) return Fail(form, DM->ADOConnection1.lastError().text(), true);
    return true;
}

bool RestoreRepairedRecords(WindowLink& form, bool hadRecords)
{
    form.AddInfoLine("...");
    const QString key = MachineKey(form);
    if (!DM->BeginTrans()) return Fail(form, DM->ADOConnection1.lastError().text(), false);
    QSqlQuery q(DM->ADOConnection1);
    std::vector<TMovedRow> rows;
    q.prepare("Select * from T_Checkinout where Sensorid=:Sensorid order by Logid");
    q.bindValue(0, key);
    if (!ReadRows(q, &rows)) return Fail(form, q.lastError().text(), true);

    if (!rows.empty()) {
        int missing = 3;
        if (hadRecords) {
            missing = 0;
            const TMovedRow* samples[3] = {&rows.front(), &rows[std::min<size_t>(1, rows.size() - 1)], &rows.back()};
            q.prepare("select count(*) from Checkinout where userid=:userid and checktime=:checktime");
            for (const TMovedRow* s : samples) {
                q.bindValue(0, s->Userid);
                q.bindValue(1, s->CheckTime);
                if (!q.exec() || !q.next()) return Fail(form, q.lastError().text(), true);
                if (q.value(0).toInt() == 0) ++missing;
                q.finish();
            }
        }
        // Two or three samples missing: the moved rows were the day-late ones.
        const bool shift = missing >= 2;
        QSqlQuery back(DM->ADOConnection1), remove(DM->ADOConnection1);
        back.prepare(QStringLiteral("Insert into Checkinout") + InsertMovedSql);
        remove.prepare("Delete from T_Checkinout where Logid=:Logid");
        for (const TMovedRow& r : rows) {
            BindRow(back, r, shift ? DayEarlier(r.CheckTime) : r.CheckTime);
            QString error;
            // A duplicate is a record the download stored again: dropped, as intended.
            if (ExecInsert(back, &error) == InsertResult::Error) return Fail(form, error, true);
            remove.bindValue(0, r.Logid);
            if (!remove.exec()) return Fail(form, remove.lastError().text(), true);
        }
    }
    q.prepare("Insert into T_UpdateClient(Clientid) values(:Clientid)");
    q.bindValue(0, key);
    QString error;
    if (ExecInsert(q, &error) == InsertResult::Error) return Fail(form, error, true);
    q.finish();
    if (!DM->CommitTrans()) return Fail(form, DM->ADOConnection1.lastError().text(), true);
    return true;
}
