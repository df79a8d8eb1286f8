#pragma once
// The departments table Dept: the rows of the department trees and their add, rename
// and delete. Every value is bound; a failed statement leaves its error in LastError
// and changes nothing.
#include <QList>
#include <QSqlError>
#include <QVariant>
#include <QString>

class TDM;

struct TDeptRow {
    int Deptid = 0;
    QString DeptName;
    int SupDeptid = 0;   // the parent's Deptid; 0 for a top-level department
};

class TDeptTable {
public:
    explicit TDeptTable(TDM& dm) : m_dm(dm) {}

    // The top-level departments in the order the table returns them. When there is
    // none, one named companyName is created first, so a tree always has its root.
    bool TopLevel(const QString& companyName, QList<TDeptRow>* rows);
    // Every other department, by parent and then by its own id (the order in which a
    // tree can place each one under a parent already placed).
    bool Children(QList<TDeptRow>* rows);

    enum class TWrite { Done, Duplicate, Error };
    // A name the database refuses as a second one of the same name is a Duplicate.
    TWrite Add(const QString& name, int parentId, int* newId);
    TWrite Rename(int deptId, const QString& name);
    // Deletes the department and hands its staff to the parent, together or not at all.
    bool Remove(int deptId, int parentId);

    QSqlError LastError() const { return m_error; }

private:
    bool Rows(const QString& sql, QList<TDeptRow>* rows);
    TWrite Write(const QString& sql, const QVariantList& values, QVariant* newId = nullptr);
    TDM& m_dm;
    QSqlError m_error;
};
