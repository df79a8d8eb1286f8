#include "core/FingerClientTable.h"
#include "core/UnitDM.h"

#include <QSqlQuery>
#include <QSqlRecord>

bool TFingerClientTable::Rows(const QString& sql, const QVariantList& values, QList<TFingerClient>* rows)
{
    rows->clear();
    QSqlQuery q(m_dm.Database());
    if (!q.prepare(sql)) {
        m_error = q.lastError();
        return false;
    }
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError();
        return false;
    }
    const QSqlRecord rec = q.record();
    auto column = [&](const char* field) { return rec.indexOf(QLatin1String(field)); };
    const int number = column("ClientNumber"), name = column("ClientName"), id = column("Clientid"),
              mode = column("Linkmode"), address = column("IPAddress"), baud = column("Baudrate"),
              status = column("RecStatus"), floor = column("FloorID");
    while (q.next()) {
        auto text = [&](int i) { return q.value(i).toString(); };
        rows->append({text(number), text(name), text(id), text(mode), text(address), text(baud), text(status),
                      text(floor)});
    }
    m_error = QSqlError();
    return true;
}

bool TFingerClientTable::Select(int floor, QList<TFingerClient>* rows)
{
    if (floor < 0) return Rows(QStringLiteral("Select * from FingerClient order by Clientnumber"), {}, rows);
    return Rows(QStringLiteral("Select * from FingerClient where floorid=? order by Clientnumber"), {floor}, rows);
}

bool TFingerClientTable::SelectNumber(const QString& clientNumber, QList<TFingerClient>* rows)
{
    return Rows(QStringLiteral("Select * from FingerClient where ClientNumber=?"), {clientNumber}, rows);
}

bool TFingerClientTable::NumbersWith(qint64 clientid, const QString& clientNumber, QStringList* numbers)
{
    numbers->clear();
    QSqlQuery q(m_dm.Database());
    q.prepare(QStringLiteral("Select ClientNumber from FingerClient where Clientid=? or ClientNumber=?"));
    q.addBindValue(clientid);
    q.addBindValue(clientNumber);
    if (!q.exec()) {
        m_error = q.lastError();
        return false;
    }
    while (q.next()) *numbers << q.value(0).toString();
    m_error = QSqlError();
    return true;
}

namespace {

// The columns and values a write sets, the machine number apart.
std::pair<QStringList, QVariantList> WrittenColumns(const TFingerClientWrite& row)
{
    QStringList columns{"Clientid", "ClientName", "RecStatus", "FloorID", "MachineType", "Linkmode"};
    QVariantList values{row.Clientid, row.ClientName, row.RecStatus, row.FloorID, row.MachineType, row.Linkmode};
    if (row.IPAddress) {
        columns << "IPAddress";
        values << *row.IPAddress;
    }
    if (row.Baudrate) {
        columns << "Baudrate";
        values << *row.Baudrate;
    }
    return {columns, values};
}

} // namespace

bool TFingerClientTable::Insert(const TFingerClientWrite& row)
{
    auto [columns, values] = WrittenColumns(row);
    columns.prepend("ClientNumber");
    values.prepend(row.ClientNumber);
    QSqlQuery q(m_dm.Database());
    const bool ok = q.prepare("Insert into FingerClient (" + columns.join(',') + ") values (" +
                              QStringList(columns.size(), "?").join(',') + ")");
    for (const QVariant& v : values) q.addBindValue(v);
    m_error = ok && q.exec() ? QSqlError() : q.lastError();
    return !m_error.isValid();
}

bool TFingerClientTable::Update(const TFingerClientWrite& row)
{
    auto [columns, values] = WrittenColumns(row);
    QStringList sets;
    for (const QString& c : columns) sets << c + "=?";
    values << row.ClientNumber;
    QSqlQuery q(m_dm.Database());
    const bool ok = q.prepare("Update FingerClient set " + sets.join(',') + " where ClientNumber=?");
    for (const QVariant& v : values) q.addBindValue(v);
    m_error = ok && q.exec() ? QSqlError() : q.lastError();
    return !m_error.isValid();
}

bool TFingerClientTable::UpdateAddress(qint64 clientid, const QString& address)
{
    QSqlQuery q(m_dm.Database());
    const bool ok = q.prepare("Update FingerClient set IPAddress=:IPAddress where Clientid=:Clientid");
    q.bindValue(":IPAddress", address);
    q.bindValue(":Clientid", clientid);
    m_error = ok && q.exec() ? QSqlError() : q.lastError();
    return !m_error.isValid();
}

bool TFingerClientTable::Remove(const QString& clientNumber)
{
    QSqlDatabase db = m_dm.Database();
    QSqlQuery q(db);
    bool ok = m_dm.BeginTrans();
    for (const char* sql : {"Delete from FingerClient where ClientNumber=?", "Delete from UserPower where ClientNumber=?"}) {
        if (!ok) break;
        ok = q.prepare(QString::fromLatin1(sql));
        q.addBindValue(clientNumber);
        ok = ok && q.exec();
    }
    const QSqlError error = ok ? QSqlError() : q.lastError().isValid() ? q.lastError() : db.lastError();
    q.finish();
    if (!ok || !m_dm.CommitTrans()) {
        m_dm.RollbackTrans();
        m_error = ok ? db.lastError() : error;
        return false;
    }
    m_error = QSqlError();
    return true;
}

int TerminalRecStatus(QSqlDatabase db, qint64 clientid)
{
    return RunSql(db, QStringLiteral("Select RecStatus from FingerClient where Clientid=?"), {QString::number(clientid)})
        .Value()
        .toInt();
}
