/*
 * Reads and writes the scheduled record download in the BasePara table through RunSql on the data
 * module's database. ReadSchedule answers with the connection's error when it is closed.
 * SaveSchedule first counts the rows, then updates every row or inserts one carrying the company,
 * and keeps any failure text in m_error for LastError.
 */
#include "core/BaseParaTable.h"
#include "core/UnitDM.h"

#include <QSqlRecord>

TLookup<TDownloadSchedule> TBaseParaTable::ReadSchedule()
{
    TLookup<TDownloadSchedule> answer;
    if (!m_dm.IsOpen()) {
        answer.Error = m_dm.LastErrorText();
        return answer;
    }
    const TSqlResult found = RunSql(m_dm.Database(), QStringLiteral("Select IsAutoDownRec, DownRecTime from BasePara"));
    // A failed select sets Error; a table with no rows leaves Value unset, which callers read as
    // not found.
    if (!found.Ok) answer.Error = found.Error();
    if (found.Ok && !found.Rows.isEmpty())
        answer.Value = TDownloadSchedule{found.Rows.first().value(0).toInt() != 0, found.Rows.first().value(1).toString()};
    return answer;
}

bool TBaseParaTable::SaveSchedule(const TDownloadSchedule& schedule, const QString& company)
{
    TSqlResult done = RunSql(m_dm.Database(), QStringLiteral("Select count(*) from BasePara"));
    // If the count itself fails, neither statement runs and the count's error becomes m_error. The
    // update has no where clause, so every row gets the schedule.
    if (done.Ok && done.Value().toInt() > 0)
        done = RunSql(m_dm.Database(), QStringLiteral("Update BasePara set IsAutoDownRec=?, DownRecTime=?"),
                      {schedule.On ? 1 : 0, schedule.Times});
    else if (done.Ok)
        done = RunSql(m_dm.Database(), QStringLiteral("Insert into BasePara (IsAutoDownRec, DownRecTime, Company) values (?,?,?)"),
                      {schedule.On ? 1 : 0, schedule.Times, company});
    m_error = done.Ok ? QString() : done.Error();
    return done.Ok;
}
