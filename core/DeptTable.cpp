#include "core/DeptTable.h"
#include "core/UnitDM.h"

#include <QSqlQuery>
#include <QVariant>

bool TDeptTable::Rows(const QString& sql, QList<TDeptRow>* rows)
{
    rows->clear();
    QSqlQuery q(m_dm.Database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        m_error = q.lastError();
        return false;
    }
    while (q.next()) rows->append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    m_error = QSqlError();
    return true;
}

bool TDeptTable::TopLevel(const QString& companyName, QList<TDeptRow>* rows)
{
    const QString sql = QStringLiteral("Select Deptid, DeptName, SupDeptid From Dept where SupDeptid = 0");
    if (!Rows(sql, rows)) return false;
    if (!rows->isEmpty()) return true;
    QSqlQuery q(m_dm.Database());
    q.prepare(QStringLiteral("Insert into Dept (DeptName, SupDeptid) values (?, 0)"));
    q.addBindValue(companyName);
    if (!q.exec()) {
        m_error = q.lastError();
        return false;
    }
    return Rows(sql, rows);
}

bool TDeptTable::Children(QList<TDeptRow>* rows)
{
    return Rows(QStringLiteral("Select Deptid, DeptName, SupDeptid From Dept where SupDeptid <> 0 "
                               "order by SupDeptid, Deptid"),
                rows);
}

TDeptTable::TWrite TDeptTable::Write(QSqlQuery& q)
{
    if (q.exec()) {
        m_error = QSqlError();
        return TWrite::Done;
    }
    m_error = q.lastError();
    return IsDuplicateKeyError(m_error) ? TWrite::Duplicate : TWrite::Error;
}

TDeptTable::TWrite TDeptTable::Add(const QString& name, int parentId, int* newId)
{
    QSqlQuery q(m_dm.Database());
    q.prepare(QStringLiteral("Insert into Dept (DeptName, SupDeptid) values (?, ?)"));
    q.addBindValue(name);
    q.addBindValue(parentId);
    const TWrite result = Write(q);
    if (result == TWrite::Done) *newId = q.lastInsertId().toInt();
    return result;
}

TDeptTable::TWrite TDeptTable::Rename(int deptId, const QString& name)
{
    QSqlQuery q(m_dm.Database());
    q.prepare(QStringLiteral("Update Dept Set DeptName=? where Deptid=?"));
    q.addBindValue(name);
    q.addBindValue(deptId);
    return Write(q);
}

bool TDeptTable::Remove(int deptId, int parentId)
{
    QSqlDatabase db = m_dm.Database();
    if (!m_dm.BeginTrans()) {
        m_error = db.lastError();
        return false;
    }
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("delete from Dept where Deptid=?"));
    q.addBindValue(deptId);
    ok = ok && q.exec();
    if (ok) {
        ok = q.prepare(QStringLiteral("Update Userinfo Set Deptid=? where Deptid=?"));
        q.addBindValue(parentId);
        q.addBindValue(deptId);
        ok = ok && q.exec();
    }
    m_error = ok ? QSqlError() : q.lastError();
    q.finish();
    if (!ok || !m_dm.CommitTrans()) {
        if (ok) m_error = db.lastError();
        m_dm.RollbackTrans();
        return false;
    }
    return true;
}
