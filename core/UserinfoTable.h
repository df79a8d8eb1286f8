#pragma once
// The staff table Userinfo, as the terminal routines write and read it.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;

// A person as a terminal reports them.
struct TUserinfoFromTerminal {
    QString Userid;
    QString Name;
    QString Cardnum;     // empty when the terminal reports no card
    QString Pwd;
    int Groupid = 0;
    int MgFlag = 0;
    int UserFlag = 0;
};

// Stores a person read from a terminal. A new person gets the seven columns; a person
// already stored keeps name, department and everything else, and keeps a stored card
// when the terminal reports none. False with the database's message on any failure.
bool StoreUserFromTerminal(QSqlDatabase db, const TUserinfoFromTerminal& person, QString* error = nullptr);

// Name and department name of a member of staff: both empty unless exactly one row
// has this Userid (or the database could not answer, then false with its message).
bool StaffNameAndDept(QSqlDatabase db, const QString& userid, QString* name, QString* dept, QString* error = nullptr);

// How many staff the database holds; 0 on error.
qint64 StaffCount(QSqlDatabase db);

// ---- the staff register of the main window ------------------------------------------

// The Userinfo fields the staff grid shows, in its column order (the drawn columns apart).
extern const QStringList StaffGridFields;
// One person as the grid shows them: the texts of StaffGridFields (NULL reads as empty).
using TStaffGridRow = QStringList;

// Which staff the grid lists. Departments: only staff of these departments (none at
// all for an empty list); without, everybody (also staff whose department is missing).
// Each search field that is not empty narrows the list: the number and the name match
// whole values, the machine number lists the persons assigned to that terminal.
struct TStaffFilter {
    std::optional<QList<int>> Departments;
    QString Userid;
    QString Name;
    QString ClientNumber;
};

// The staff of the filter in the text order of their numbers.
bool SelectStaff(QSqlDatabase db, const TStaffFilter& filter, QList<TStaffGridRow>* rows, QString* error = nullptr);

// Moves the persons to the department, all of them or none. Numbers no longer stored
// are skipped.
bool MoveStaff(TDM& dm, const QStringList& userids, int deptId, QString* error = nullptr);

// Deletes a person with everything that belongs to them in the database: records,
// the other programs' rows, terminal assignments and the Userinfo row, together or
// not at all. A table the database does not have holds nothing of theirs.
bool DeletePerson(TDM& dm, const QString& userid, QString* error = nullptr);
