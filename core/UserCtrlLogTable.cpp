#include "core/UserCtrlLogTable.h"
#include "core/UnitDM.h"
#include <QSqlQuery>
#include <QVariant>

bool NewestUserCtrlLogTime(TDM& dm, const QString& clientId, QString* time, QString* error)
{
    QSqlQuery q(dm.ADOConnection1);
    if (!q.prepare("select max(CheckTime) from UserCtrlLog where Clientid=:A1")) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(":A1", clientId);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    const QVariant newest = q.next() ? q.value(0) : QVariant();
    *time = newest.isNull() ? NoUserCtrlLogTime : newest.toString();
    return true;
}

bool InsertUserCtrlLog(TDM& dm, const std::vector<TUserCtrlLogRow>& rows, QString* error)
{
    if (rows.empty()) return true;
    if (!dm.BeginTrans()) {
        *error = dm.ADOConnection1.lastError().text();
        return false;
    }
    QSqlQuery q(dm.ADOConnection1);
    if (!q.prepare("Insert into UserCtrlLog(Clientid,Userid,Checktime,ULog) values(:A1,:A2,:A3,:A4)")) {
        *error = q.lastError().text();
        dm.RollbackTrans();
        return false;
    }
    for (const TUserCtrlLogRow& row : rows) {
        q.bindValue(":A1", row.Clientid);
        q.bindValue(":A2", row.Userid);
        q.bindValue(":A3", row.CheckTime);
        q.bindValue(":A4", row.ULog);
        if (!q.exec()) {
            *error = q.lastError().text();
            q.finish();
            dm.RollbackTrans();
            return false;
        }
    }
    q.finish();
    if (!dm.CommitTrans()) {
        *error = dm.ADOConnection1.lastError().text();
        dm.RollbackTrans();
        return false;
    }
    return true;
}

bool ReadUserCtrlLog(TDM& dm, const QString& clientId, const QString& first, const QString& last,
                     std::vector<TUserCtrlLogEntry>* entries, QString* error)
{
    entries->clear();
    QSqlQuery q(dm.ADOConnection1);
    const bool prepared =
        q.prepare("SELECT UserCtrlLog.Logid, UserCtrlLog.Clientid, UserCtrlLog.Userid, Userinfo.Name, "
                  "UserCtrlLog.CheckTime, UserCtrlLog.ULog FROM UserCtrlLog LEFT JOIN Userinfo ON "
                  "UserCtrlLog.Userid = Userinfo.Userid where Clientid=:A1 AND (Checktime >=:A2 AND Checktime <=:A3) "
                  "ORDER BY Checktime DESC, Logid DESC");
    q.bindValue(":A1", clientId);
    q.bindValue(":A2", first);
    q.bindValue(":A3", last);
    if (!prepared || !q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        entries->push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
    return true;
}
