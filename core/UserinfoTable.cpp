#include "core/UserinfoTable.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
bool Fail(const QSqlQuery& q, QString* error)
{
    if (error) *error = q.lastError().text();
    return false;
}

// Texts go in as texts, empty ones too: a null QString would be bound as NULL.
QVariant Text(const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); }
}

bool StoreUserFromTerminal(QSqlDatabase db, const TUserinfoFromTerminal& p, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM Userinfo WHERE Userid=?"));
    q.addBindValue(p.Userid);
    if (!q.exec() || !q.next()) return Fail(q, error);
    const bool exists = q.value(0).toInt() > 0;
    q.finish();
    if (!exists) {
        q.prepare(QStringLiteral("INSERT INTO Userinfo (Userid, Name, Cardnum, Pwd, Groupid, MgFlag, UserFlag) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant& v : {Text(p.Userid), Text(p.Name), Text(p.Cardnum), Text(p.Pwd),
                                  QVariant(p.Groupid), QVariant(p.MgFlag), QVariant(p.UserFlag)})
            q.addBindValue(v);
    } else if (p.Cardnum.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE Userinfo SET Pwd=?, Groupid=?, MgFlag=?, UserFlag=? WHERE Userid=?"));
        for (const QVariant& v : {Text(p.Pwd), QVariant(p.Groupid), QVariant(p.MgFlag), QVariant(p.UserFlag),
                                  Text(p.Userid)})
            q.addBindValue(v);
    } else {
        q.prepare(QStringLiteral("UPDATE Userinfo SET Pwd=?, Groupid=?, MgFlag=?, UserFlag=?, Cardnum=? WHERE Userid=?"));
        for (const QVariant& v : {Text(p.Pwd), QVariant(p.Groupid), QVariant(p.MgFlag), QVariant(p.UserFlag),
                                  Text(p.Cardnum), Text(p.Userid)})
            q.addBindValue(v);
    }
    return q.exec() || Fail(q, error);
}

bool StaffNameAndDept(QSqlDatabase db, const QString& userid, QString* name, QString* dept, QString* error)
{
    name->clear();
    dept->clear();
    QSqlQuery q(db);
    const bool prepared = q.prepare("SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Deptid, Dept.DeptName FROM Userinfo "
              "Left JOIN Dept ON Userinfo.Deptid = Dept.Deptid where Userinfo.Userid=:Userid");
    q.bindValue(":Userid", userid);
    if (!prepared || !q.exec()) {
        if (error) *error = q.lastError().text();
        return false;
    }
    if (!q.next()) return true;
    const QString foundName = q.value(1).toString();
    const QString foundDept = q.value(3).toString();
    if (q.next()) return true;   // not exactly one row
    *name = foundName;
    *dept = foundDept;
    return true;
}

qint64 StaffCount(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select count(*) as Usercount from Userinfo")) && q.next() ? q.value(0).toLongLong() : 0;
}
