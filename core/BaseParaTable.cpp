#include "core/BaseParaTable.h"
#include "core/UnitDM.h"

#include <QSqlRecord>

bool TBaseParaTable::ReadSchedule(TDownloadSchedule* schedule)
{
    m_error.clear();
    if (!m_dm.IsOpen()) return false;
    const TSqlResult found = RunSql(m_dm.Database(), QStringLiteral("Select IsAutoDownRec, DownRecTime from BasePara"));
    if (!found.Ok) m_error = found.Error();
    if (found.Rows.isEmpty()) return false;
    schedule->On = found.Rows.first().value(0).toInt() != 0;
    schedule->Times = found.Rows.first().value(1).toString();
    return true;
}

bool TBaseParaTable::SaveSchedule(const TDownloadSchedule& schedule, const QString& company)
{
    TSqlResult done = RunSql(m_dm.Database(), QStringLiteral("Select count(*) from BasePara"));
    if (done.Ok && done.Value().toInt() > 0)
        done = RunSql(m_dm.Database(), QStringLiteral("Update BasePara set IsAutoDownRec=?, DownRecTime=?"),
                      {schedule.On ? 1 : 0, schedule.Times});
    else if (done.Ok)
        done = RunSql(m_dm.Database(), QStringLiteral("Insert into BasePara (IsAutoDownRec, DownRecTime, Company) values (?,?,?)"),
                      {schedule.On ? 1 : 0, schedule.Times, company});
    m_error = done.Ok ? QString() : done.Error();
    return done.Ok;
}
