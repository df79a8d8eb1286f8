#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include <QSqlRecord>
#include <QVariant>

bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error)
{
    rows->clear();
    return ForEachRow(dm.Database(), QStringLiteral("Select Userid, CheckTime from Checkinout order by Logid"), {},
                      [&](const QSqlQuery& q) { rows->push_back({q.value(0).toString(), q.value(1).toString()}); },
                      error);
}

namespace {
QString TableName(TRecordTable table)
{
    return table == TRecordTable::Parked ? QStringLiteral("T_Checkinout") : QStringLiteral("Checkinout");
}
}

bool SelectTerminalRows(QSqlDatabase db, TRecordTable table, const QString& sensorid,
                        const std::optional<std::pair<QString, QString>>& between, std::vector<TCheckinoutRow>* rows,
                        QString* error)
{
    rows->clear();
    QString sql = QStringLiteral("Select Logid, Userid, CheckTime, CheckType, Sensorid, WorkType, AttFlag, Checked from %1 "
                                 "where Sensorid=?").arg(TableName(table));
    QVariantList values{sensorid};
    if (between) {
        sql += QStringLiteral(" and Checktime>? and Checktime<?");
        values << between->first << between->second;
    }
    const TSqlResult found = RunSql(db, sql + QStringLiteral(" order by Logid"), values);
    if (!found.Ok) {
        if (error) *error = found.Error();
        return false;
    }
    for (const QSqlRecord& r : found.Rows)
        rows->push_back({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                         r.value(4).toString(), r.value(5).toInt(), r.value(6).toInt(), r.value(7).toInt() != 0});
    return true;
}

InsertResult InsertRow(QSqlDatabase db, TRecordTable table, const TCheckinoutRow& row, const QString& checkTime,
                       QString* error)
{
    return RunInsert(db,
                     QStringLiteral("Insert into %1 (Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag,Checked) "
                                    "values(?,?,?,?,?,?,?)").arg(TableName(table)),
                     {row.Userid, checkTime, row.CheckType, row.Sensorid, row.WorkType, row.AttFlag, row.Checked ? 1 : 0},
                     error);
}

bool DeleteRow(QSqlDatabase db, TRecordTable table, qint64 logid, QString* error)
{
    const TSqlResult done = RunSql(db, QStringLiteral("Delete from %1 where Logid=?").arg(TableName(table)), {logid});
    if (!done.Ok && error) *error = done.Error();
    return done.Ok;
}

std::optional<bool> RecordStored(QSqlDatabase db, const QString& userid, const QString& checkTime, QString* error)
{
    const TSqlResult count = RunSql(db, QStringLiteral("select count(*) from Checkinout where Userid=? and CheckTime=?"),
                                    {userid, checkTime});
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    return count.Value().toInt() > 0;
}
