#include "core/StatusTable.h"
#include "core/UnitDM.h"

std::array<TStatusItem, 16> StatusItems;

static QString DefaultStatusChar(int i)
{
    return i == 0 ? QStringLiteral("I") : i == 1 ? QStringLiteral("O") : QString::number(i);
}

bool LoadStatusTable(TDM& dm, std::array<TStatusItem, 16>& items, QString* error)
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
            ins.bindValue(":StatusChar", DefaultStatusChar(i));
            ins.bindValue(":StatusText", QString::number(i));
            // The USB tool may have seeded the row in between: its row wins, read it.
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
