#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include <QSqlQuery>
#include <QVariant>

bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error)
{
    rows->clear();
    QSqlQuery q(dm.ADOConnection1);
    q.setForwardOnly(true);
    if (!q.exec("Select Userid, CheckTime from Checkinout order by Logid")) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) rows->push_back({q.value(0).toString(), q.value(1).toString()});
    return true;
}
