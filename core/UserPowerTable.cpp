#include "core/UserPowerTable.h"
#include "core/UnitDM.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
bool Fail(const QSqlQuery& q, QString* error)
{
    if (error) *error = q.lastError().text();
    return false;
}

std::optional<int> IntOrNone(const QVariant& v)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isNull() || !ok ? std::nullopt : std::optional<int>(n);
}
}

const char* const InsertAssignmentSql = "Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, ?)";

bool StorePowerFlag(QSqlDatabase db, const QString& userid, const QString& clientNumber, int powerFlag, QString* error)
{
    const auto assigned = IsAssigned(db, userid, clientNumber, error);
    if (!assigned) return false;
    const TSqlResult stored =
        *assigned ? RunSql(db, QStringLiteral("UPDATE UserPower SET PowerFlag=? WHERE Userid=? AND ClientNumber=?"),
                           {powerFlag, userid, clientNumber})
                  : RunSql(db, QString::fromLatin1(InsertAssignmentSql), {userid, clientNumber, powerFlag});
    if (!stored.Ok && error) *error = stored.Error();
    return stored.Ok;
}

int AddAssignments(QSqlDatabase db, const QString& userid, const QStringList& clientNumbers, int powerFlag)
{
    QSqlQuery q(db);
    // The table has no key on the pair: a row left from an earlier person of this
    // number must not be doubled.
    q.prepare(QStringLiteral("INSERT INTO UserPower (Userid, ClientNumber, PowerFlag) SELECT ?, ?, ? WHERE NOT EXISTS "
                             "(SELECT 1 FROM UserPower WHERE Userid=? AND ClientNumber=?)"));
    int added = 0;
    for (const QString& clientNumber : clientNumbers) {
        for (const QVariant& v : {QVariant(userid), QVariant(clientNumber), QVariant(powerFlag), QVariant(userid),
                                  QVariant(clientNumber)})
            q.addBindValue(v);
        if (q.exec() && q.numRowsAffected() > 0) ++added;
    }
    return added;
}

std::optional<bool> IsAssigned(QSqlDatabase db, const QString& userid, const QString& clientNumber, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM UserPower WHERE Userid=? AND ClientNumber=?"));
    q.addBindValue(userid);
    q.addBindValue(clientNumber);
    if (!q.exec() || !q.next()) {
        Fail(q, error);
        return std::nullopt;
    }
    return q.value(0).toInt() > 0;
}

bool RemoveAssignment(QSqlDatabase db, const QString& userid, const QString& clientNumber, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM UserPower WHERE Userid=? AND ClientNumber=?"));
    q.addBindValue(userid);
    q.addBindValue(clientNumber);
    return q.exec() || Fail(q, error);
}

std::optional<QList<TUserClientRow>> TerminalStaffRows(QSqlDatabase db, const QString& clientNumber, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Userid, Name, Pwd, Cardnum, Groupid, UserFlag, MgFlag FROM V_UserClient "
                             "WHERE ClientNumber=? ORDER BY Userid"));
    q.addBindValue(clientNumber);
    if (!q.exec()) {
        Fail(q, error);
        return std::nullopt;
    }
    QList<TUserClientRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     IntOrNone(q.value(4)), IntOrNone(q.value(5)), IntOrNone(q.value(6))});
    if (q.lastError().isValid()) {
        Fail(q, error);
        return std::nullopt;
    }
    return rows;
}

std::optional<QHash<QString, QString>> UserTerminals(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("Select Userid, ClientNumber from UserPower order by Userid, ClientNumber"))) {
        Fail(q, error);
        return std::nullopt;
    }
    QHash<QString, QString> terminals;
    while (q.next()) {
        QString& list = terminals[q.value(0).toString()];
        if (!list.isEmpty()) list += u',';
        list += q.value(1).toString();
    }
    return terminals;
}
