/*
 * Reads and writes the UserPower rows that tie a person's Userid to a terminal's ClientNumber with
 * a PowerFlag. Each function runs its statements through RunSql or ForEachRow on the connection it
 * is given, and reports a database failure as false or nullopt, with the message in the optional
 * error text. The writes open no transaction of their own, so a caller that needs several of them
 * to stand or fall together must wrap them, as the staff storing does with savepoints. The reads
 * check one pair, list a terminal's persons against Userinfo or V_UserClient, or gather many
 * persons' terminals in batches of PersonsPerStatement.
 */
#include "core/UserPowerTable.h"
#include "core/UnitDM.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// NULL is tested apart from the conversion flag, so a NULL column comes back as nullopt rather
// than as 0.
std::optional<int> IntOrNone(const QVariant& v)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isNull() || !ok ? std::nullopt : std::optional<int>(n);
}
}

// The placeholders take Userid, ClientNumber and PowerFlag in that order, and StorePowerFlag binds
// its values in the same order.
const char* const InsertAssignmentSql = "Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, ?)";

// The update runs first and the insert only when it matched no row. For example, a first call for
// person 17 on terminal "3" inserts the row, and a second call with flag 1 only updates it.
bool StorePowerFlag(QSqlDatabase db, const QString& userid, const QString& clientNumber, int powerFlag, QString* error)
{
    // Mostly the person is assigned already: one statement then.
    TSqlResult stored = RunSql(db, QStringLiteral("UPDATE UserPower SET PowerFlag=? WHERE Userid=? AND ClientNumber=?"),
                               {powerFlag, userid, clientNumber});
    // A successful update with 0 rows affected means the pair is absent. A failed update tries no
    // insert and returns that statement's error.
    if (stored.Ok && stored.RowsAffected == 0)
        stored = RunSql(db, QString::fromLatin1(InsertAssignmentSql), {userid, clientNumber, powerFlag});
    if (!stored.Ok && error) *error = stored.Error();
    return stored.Ok;
}

// Each terminal gets its own statement and no transaction is taken here, so rows inserted before a
// refusal stay. Given {"1","2","1"} where none exists, "1" and "2" are inserted and the second "1"
// is passed over by NOT EXISTS, giving 2.
std::optional<int> AddAssignments(QSqlDatabase db, const QString& userid, const QStringList& clientNumbers,
                                  int powerFlag, QString* error)
{
    int added = 0;
    for (const QString& clientNumber : clientNumbers) {
        // The table has no key on the pair: a row left from an earlier person of this
        // number must not be doubled.
        const TSqlResult r = RunSql(db, QStringLiteral("INSERT INTO UserPower (Userid, ClientNumber, PowerFlag) SELECT ?, ?, ? "
                                                       "WHERE NOT EXISTS (SELECT 1 FROM UserPower WHERE Userid=? AND ClientNumber=?)"),
                                    {userid, clientNumber, powerFlag, userid, clientNumber});
        if (!r.Ok) {
            if (error) *error = r.Error();
            return std::nullopt;
        }
        // The comparison gives 0 or 1, so only rows the insert really added are counted.
        added += r.RowsAffected > 0;
    }
    return added;
}

std::optional<bool> IsAssigned(QSqlDatabase db, const QString& userid, const QString& clientNumber, QString* error)
{
    const TSqlResult count =
        RunSql(db, QStringLiteral("SELECT COUNT(*) FROM UserPower WHERE Userid=? AND ClientNumber=?"), {userid, clientNumber});
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    // The test is > 0 rather than == 1, so a pair stored twice still counts as assigned.
    return count.Value().toInt() > 0;
}

bool RemoveAssignment(QSqlDatabase db, const QString& userid, const QString& clientNumber, QString* error)
{
    const TSqlResult removed =
        RunSql(db, QStringLiteral("DELETE FROM UserPower WHERE Userid=? AND ClientNumber=?"), {userid, clientNumber});
    if (!removed.Ok && error) *error = removed.Error();
    return removed.Ok;
}

std::optional<QStringList> AssignedPersons(QSqlDatabase db, const QString& clientNumber, QString* error)
{
    QStringList userids;
    const bool ok = ForEachRow(db,
                               QStringLiteral("SELECT p.Userid FROM UserPower p WHERE p.ClientNumber=? AND EXISTS "
                                              "(SELECT 1 FROM Userinfo u WHERE u.Userid=p.Userid) ORDER BY p.Userid"),
                               {clientNumber}, [&](const QSqlQuery& q) { userids << q.value(0).toString(); }, error);
    // When a read fails, any staff numbers already gathered are dropped, and only nullopt comes
    // back.
    return ok ? std::optional(userids) : std::nullopt;
}

std::optional<QList<TUserClientRow>> TerminalStaffRows(QSqlDatabase db, const QString& clientNumber, QString* error)
{
    QList<TUserClientRow> rows;
    const bool ok = ForEachRow(
        db, QStringLiteral("SELECT Userid, Name, Pwd, Cardnum, Groupid, UserFlag, MgFlag, CASE WHEN EXISTS "
                           "(SELECT 1 FROM Userinfo u WHERE u.Userid=V_UserClient.Userid) THEN 1 ELSE 0 END "
                           "FROM V_UserClient WHERE ClientNumber=? ORDER BY Userid"),
        {clientNumber},
        [&](const QSqlQuery& q) {
            // Column 7 is the CASE result and becomes Present. Groupid, UserFlag and MgFlag go
            // through IntOrNone, so a person with no Userinfo row gets nullopt for each of them
            // rather than 0.
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         IntOrNone(q.value(4)), IntOrNone(q.value(5)), IntOrNone(q.value(6)), q.value(7).toInt() != 0});
        },
        error);
    return ok ? std::optional(rows) : std::nullopt;
}

// An empty list runs no statement and gives an empty hash. Each batch appends to the hash, so the
// rows (5,"1") and (5,"3") give terminals["5"] = "1,3".
std::optional<QHash<QString, QString>> UserTerminals(QSqlDatabase db, const QStringList& userids, QString* error)
{
    QHash<QString, QString> terminals;
    for (qsizetype first = 0; first < userids.size(); first += PersonsPerStatement) {
        const QStringList part = userids.mid(first, PersonsPerStatement);
        const bool ok = ForEachRow(db,
                                   QStringLiteral("Select Userid, ClientNumber from UserPower where Userid in (%1)"
                                                  " order by Userid, ClientNumber")
                                       .arg(SqlMarks("?", part.size())),
                                   QVariantList(part.begin(), part.end()),
                                   [&](const QSqlQuery& q) {
                                       // operator[] creates the entry the first time a Userid is
                                       // met, so only persons with at least one row appear in the
                                       // hash.
                                       QString& list = terminals[q.value(0).toString()];
                                       if (!list.isEmpty()) list += u',';
                                       list += q.value(1).toString();
                                   },
                                   error);
        // A failed batch discards what earlier batches gathered.
        if (!ok) return std::nullopt;
    }
    return terminals;
}
