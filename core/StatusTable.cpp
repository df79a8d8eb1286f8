#include "core/StatusTable.h"
#include "core/UnitDM.h"

std::array<TStatusItem, 16> StatusItems;

static QString DefaultStatusChar(int i, TStatusSeed seed)
{
    if (seed == TStatusSeed::Letters && i < 2) return i == 0 ? QStringLiteral("I") : QStringLiteral("O");
    return QString::number(i);
}

bool LoadStatusTable(TDM& dm, std::array<TStatusItem, 16>& items, QString* error, TStatusSeed seed)
{
    auto fail = [&](const QSqlQuery& q) {
        if (error) *error = q.lastError().text();
        return false;
    };
    if (!dm.IsOpen()) {
        if (error) *error = QStringLiteral("The database is not connected.");
        return false;
    }
    QSqlQuery& q = dm.Qry;
    q.finish();
    q.prepare("Select * from Status where Statusid=:Statusid");
    for (int i = 0; i < 16; ++i) {
        q.bindValue(":Statusid", i);
        if (!q.exec()) return fail(q);
        if (!q.next()) {
            q.finish();
            QSqlQuery ins(dm.ADOConnection1);
            ins.prepare("Insert into Status(Statusid,StatusChar,StatusText) values(:Statusid,:StatusChar,:StatusText)");
            ins.bindValue(":Statusid", i);
            ins.bindValue(":StatusChar", DefaultStatusChar(i, seed));
            ins.bindValue(":StatusText", QString::number(i));
            // The other program may have seeded the row in between: its row wins, read it.
            if (ExecInsert(ins) == InsertResult::Error) return fail(ins);
            q.bindValue(":Statusid", i);
            if (!q.exec()) return fail(q);
            if (!q.next()) return fail(q);
        }
        items[i].Statusid = QString::number(i);
        items[i].StatusChar = q.value("StatusChar").toString();
        items[i].StatusText = q.value("StatusText").toString();
    }
    q.finish();
    return true;
}

void LoadStatusTable()
{
    QString error;
    if (!LoadStatusTable(*DM, StatusItems, &error)) qWarning("Status table: %s", qPrintable(error));
}

int ApplyRecStatusRule(int recStatus, int status)
{
    if (recStatus == 1) return 0;
    if (recStatus == 2) return 1;
    return status;
}

QString StatusCharOf(const std::array<TStatusItem, 16>& items, int status)
{
    return status >= 0 && status < int(items.size()) ? items[size_t(status)].StatusChar : QString::number(status);
}

QString StatusTextOf(const std::array<TStatusItem, 16>& items, int status)
{
    return status >= 0 && status < int(items.size()) ? items[size_t(status)].StatusText : QString::number(status);
}
