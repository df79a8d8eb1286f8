#pragma once
// The staff table Userinfo, as the terminal routines write and read it.
#include <QSqlDatabase>
#include <QString>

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
