/*
 * Reads and changes the Dept table through the TDM's connection. Rows and Write run each statement
 * with RunSql and store its failure in m_error, so LastError reports the latest statement.
 * TopLevel creates a root row when none exists. Remove wraps its two writes in a TDM transaction.
 */
#include "core/DeptTable.h"
#include "core/UnitDM.h"

#include <QSqlRecord>
#include <QVariant>

bool TDeptTable::Rows(const QString& sql, QList<TDeptRow>* rows)
{
    rows->clear();
    const TSqlResult found = RunSql(m_dm.Database(), sql);
    m_error = found.Failure;
    // Columns are read by position, so every select must list Deptid, DeptName, SupDeptid in that
    // order.
    for (const QSqlRecord& r : found.Rows) rows->append({r.value(0).toInt(), r.value(1).toString(), r.value(2).toInt()});
    return found.Ok;
}

bool TDeptTable::TopLevel(const QString& companyName, QList<TDeptRow>* rows)
{
    const QString sql = QStringLiteral("Select Deptid, DeptName, SupDeptid From Dept where SupDeptid = 0");
    if (!Rows(sql, rows)) return false;
    if (!rows->isEmpty()) return true;
    // With no top-level row yet, companyName is inserted with SupDeptid 0 and read back; a failed
    // insert returns false, with Write's error kept.
    if (Write(QStringLiteral("Insert into Dept (DeptName, SupDeptid) values (?, 0)"), {companyName}) != TWrite::Done)
        return false;
    return Rows(sql, rows);
}

bool TDeptTable::Children(QList<TDeptRow>* rows)
{
    return Rows(QStringLiteral("Select Deptid, DeptName, SupDeptid From Dept where SupDeptid <> 0 "
                               "order by SupDeptid, Deptid"),
                rows);
}

TDeptTable::TWrite TDeptTable::Write(const QString& sql, const QVariantList& values, QVariant* newId)
{
    const TSqlResult done = RunSql(m_dm.Database(), sql, values);
    m_error = done.Failure;
    if (done.Ok) {
        if (newId) *newId = done.Value();
        return TWrite::Done;
    }
    // A failure the database reports as a duplicate key becomes Duplicate; any other failure is
    // Error.
    return IsDuplicateKeyError(m_error) ? TWrite::Duplicate : TWrite::Error;
}

TDeptTable::TWrite TDeptTable::Add(const QString& name, int parentId, int* newId)
{
    QVariant id;
    const TWrite result = Write(QStringLiteral("Insert into Dept (DeptName, SupDeptid) values (?, ?) returning Deptid"),
                                {name, parentId}, &id);
    // *newId is written only on Done and is left as it was otherwise.
    if (result == TWrite::Done) *newId = id.toInt();
    return result;
}

TDeptTable::TWrite TDeptTable::Rename(int deptId, const QString& name)
{
    return Write(QStringLiteral("Update Dept Set DeptName=? where Deptid=?"), {name, deptId});
}

bool TDeptTable::Remove(int deptId, int parentId)
{
    QSqlDatabase db = m_dm.Database();
    if (!m_dm.BeginTrans()) {
        m_error = db.lastError();
        return false;
    }
    // The && skips the update when the delete fails. Removing department 7 under parent 3 moves
    // every Userinfo row with Deptid 7 to 3.
    const bool ok = Write(QStringLiteral("delete from Dept where Deptid=?"), {deptId}) == TWrite::Done
                 && Write(QStringLiteral("Update Userinfo Set Deptid=? where Deptid=?"), {parentId, deptId}) == TWrite::Done;
    if (!ok || !m_dm.CommitTrans()) {
        // When both writes succeeded, the failure was the commit, so its error comes from the
        // connection; otherwise Write already set m_error.
        if (ok) m_error = db.lastError();
        m_dm.RollbackTrans();
        return false;
    }
    return true;
}
