#pragma once
// UserPower: which person is assigned to which terminal (by machine number), with the
// privilege there; and V_UserClient, those rows with the person's data.
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

// The one insert of an assignment: Userid, ClientNumber, PowerFlag.
extern const char* const InsertAssignmentSql;

// Inserts the assignment or updates its PowerFlag.
bool StorePowerFlag(QSqlDatabase db, const QString& userid, const QString& clientNumber, int powerFlag,
                    QString* error = nullptr);
// True when the person has a row for the terminal; nullopt (with the message) on a database failure.
std::optional<bool> IsAssigned(QSqlDatabase db, const QString& userid, const QString& clientNumber,
                               QString* error = nullptr);
// Assigns a new person to each terminal with PowerFlag powerFlag; a terminal the
// person has a row for already is passed over. How many rows were added; nullopt with
// the reason at the first insert the database refuses.
std::optional<int> AddAssignments(QSqlDatabase db, const QString& userid, const QStringList& clientNumbers,
                                  int powerFlag, QString* error = nullptr);
bool RemoveAssignment(QSqlDatabase db, const QString& userid, const QString& clientNumber, QString* error = nullptr);
// The staff numbers of the persons assigned to a terminal, as the database keeps them, in
// Userid order; nullopt (with the message) on a database failure. A right whose person is
// gone (deleted by another program) names no one: it is not among them.
std::optional<QStringList> AssignedPersons(QSqlDatabase db, const QString& clientNumber, QString* error = nullptr);

// One row of V_UserClient. A person without a Userinfo row has empty texts and no numbers.
struct TUserClientRow {
    QString Userid;
    QString Name;
    QString Pwd;
    QString Cardnum;
    std::optional<int> Groupid;
    std::optional<int> UserFlag;
    std::optional<int> MgFlag;
    bool Present = true;   // false: the row is a right whose person has no Userinfo row
};
// The persons assigned to a terminal, in Userid order; nullopt on a database failure.
std::optional<QList<TUserClientRow>> TerminalStaffRows(QSqlDatabase db, const QString& clientNumber,
                                                       QString* error = nullptr);

// The terminals of the persons given: Userid -> their machine numbers joined with ",", in
// the text order of the machine numbers (the staff grid's terminal column); a person
// with none is not among them. Their rows are found along the index on Userid, so the
// cost is that of the persons asked about, not of every assignment of the site.
std::optional<QHash<QString, QString>> UserTerminals(QSqlDatabase db, const QStringList& userids,
                                                     QString* error = nullptr);
