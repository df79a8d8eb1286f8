#include "core/BaseParaTable.h"
#include "core/UnitDM.h"

#include <QSqlQuery>
#include <QSqlRecord>

bool TBaseParaTable::ReadSchedule(TDownloadSchedule* schedule)
{
    m_error.clear();
    if (!m_dm.IsOpen()) return false;
    QSqlQuery q(m_dm.Database());
    if (!q.exec(QStringLiteral("Select * from BasePara"))) {
        m_error = q.lastError().text();
        return false;
    }
    if (!q.next()) return false;
    schedule->On = q.value(q.record().indexOf("IsAutoDownRec")).toInt() != 0;
    schedule->Times = q.value(q.record().indexOf("DownRecTime")).toString();
    return true;
}

bool TBaseParaTable::SaveSchedule(const TDownloadSchedule& schedule, const QString& company)
{
    QSqlQuery q(m_dm.Database());
    bool ok = q.exec(QStringLiteral("Select count(*) from BasePara")) && q.next();
    const bool hasRow = ok && q.value(0).toInt() > 0;
    q.finish();
    if (ok && hasRow)
        ok = q.prepare(QStringLiteral("Update BasePara set IsAutoDownRec=?, DownRecTime=?"));
    else if (ok)
        ok = q.prepare(QStringLiteral("Insert into BasePara (IsAutoDownRec, DownRecTime, Company) values (?,?,?)"));
    if (ok) {
        q.addBindValue(schedule.On ? 1 : 0);
        q.addBindValue(schedule.Times);
        if (!hasRow) q.addBindValue(company);
        ok = q.exec();
    }
    m_error = ok ? QString() : q.lastError().text();
    return ok;
}
