/*
 * Reads and stores one terminal's UserCtrlLog rows: its newest check time, a batch insert inside
 * one transaction, and a time-range read with each person's name. Failures return false with the
 * database's reason in *error, which the first two functions always write.
 */
#include "core/UserCtrlLogTable.h"
#include "core/UnitDM.h"
#include <QSqlQuery>
#include <QVariant>

bool NewestUserCtrlLogTime(TDM& dm, const QString& clientId, QString* time, QString* error)
{
    const TSqlResult newest = RunSql(dm.Database(), QStringLiteral("select max(CheckTime) from UserCtrlLog where Clientid=?"),
                                     {clientId});
    if (!newest.Ok) {
        *error = newest.Error();
        return false;
    }
    *time = newest.Value().isNull() ? NoUserCtrlLogTime : newest.Value().toString();
    return true;
}

bool InsertUserCtrlLog(TDM& dm, const std::vector<TUserCtrlLogRow>& rows, QString* error)
{
    // An empty batch succeeds without opening a transaction.
    if (rows.empty()) return true;
    if (!dm.BeginTrans(error)) return false;
    for (const TUserCtrlLogRow& row : rows) {
        const TSqlResult stored =
            RunSql(dm.Database(), QStringLiteral("Insert into UserCtrlLog(Clientid,Userid,Checktime,ULog) values(?,?,?,?)"),
                   {row.Clientid, row.Userid, row.CheckTime, row.ULog});
        if (!stored.Ok) {
            *error = stored.Error();
            // One refused row rolls back the whole batch, so none of it is stored.
            dm.RollbackTrans();
            return false;
        }
    }
    if (!dm.CommitTrans(error)) {
        dm.RollbackTrans();
        return false;
    }
    return true;
}

bool ReadUserCtrlLog(TDM& dm, const QString& clientId, const QString& first, const QString& last,
                     std::vector<TUserCtrlLogEntry>* entries, QString* error)
{
    // Cleared first, so a failed read leaves no stale entries; rows come newest first, Logid
    // breaking ties, and the LEFT JOIN keeps entries without a person, with an empty name.
    entries->clear();
    return ForEachRow(dm.Database(),
                      QStringLiteral("SELECT UserCtrlLog.Logid, UserCtrlLog.Clientid, UserCtrlLog.Userid, Userinfo.Name, "
                                     "UserCtrlLog.CheckTime, UserCtrlLog.ULog FROM UserCtrlLog LEFT JOIN Userinfo ON "
                                     "UserCtrlLog.Userid = Userinfo.Userid where Clientid=? AND (Checktime >=? AND "
                                     "Checktime <=?) ORDER BY Checktime DESC, Logid DESC"),
                      {clientId, first, last},
                      [&](const QSqlQuery& q) {
                          entries->push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                                              q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
                      },
                      error);
}
