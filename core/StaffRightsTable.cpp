#include "core/StaffRightsTable.h"
#include "core/UnitDM.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The UserPower rows of a person on the shown terminals.
const char* const kDeleteShown =
    "Delete from UserPower where Userid=? and ClientNumber in "
    "(Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4))";

bool Run(QSqlQuery& q, const char* sql, const QVariantList& values)
{
    if (!q.prepare(QString::fromLatin1(sql))) return false;
    for (const QVariant& v : values) q.addBindValue(v);
    return q.exec();
}

// Runs work in a transaction; anything it leaves failed is rolled back.
bool InTransaction(TDM& dm, QString* error, const std::function<bool(QSqlQuery&)>& work)
{
    QSqlDatabase db = dm.Database();
    if (!db.transaction()) {
        if (error) *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    const bool ok = work(q);
    const QString failure = q.lastError().text();
    q.finish();
    if (ok && db.commit()) return true;
    if (error) *error = ok ? db.lastError().text() : failure;
    db.rollback();
    return false;
}

int IntOrZero(const QVariant& v)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

std::optional<QList<TRightsTerminal>> RightsTerminals(TDM& dm, int floor, QString* error)
{
    QSqlQuery q(dm.Database());
    if (!Run(q, "Select ClientNumber, ClientName from FingerClient where Floorid=? order by ClientNumber", {floor})) {
        if (error) *error = q.lastError().text();
        return std::nullopt;
    }
    QList<TRightsTerminal> rows;
    while (q.next()) rows.append({q.value(0).toString(), q.value(1).toString()});
    return rows;
}

std::optional<QStringList> RightsOf(TDM& dm, const QString& userid, QString* error)
{
    QSqlQuery q(dm.Database());
    if (!Run(q, "Select ClientNumber from UserPower where Userid=? order by ClientNumber", {userid})) {
        if (error) *error = q.lastError().text();
        return std::nullopt;
    }
    QStringList numbers;
    while (q.next()) numbers << q.value(0).toString();
    return numbers;
}

bool ReplaceRights(TDM& dm, const QStringList& userids, const QStringList& checked, QString* error)
{
    return InTransaction(dm, error, [&](QSqlQuery& q) {
        for (const QString& userid : userids) {
            if (!Run(q, kDeleteShown, {userid})) return false;
            for (const QString& number : checked)
                if (!Run(q, "Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, 0)", {userid, number}))
                    return false;
        }
        return true;
    });
}

std::optional<TRightsSource> FindRightsSource(TDM& dm, const QString& userid, QString* error)
{
    if (error) error->clear();
    QSqlQuery q(dm.Database());
    if (!Run(q, "Select Groupid, UserFlag from Userinfo where Userid=?", {userid})) {
        if (error) *error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next()) return std::nullopt;
    return TRightsSource{IntOrZero(q.value(0)), IntOrZero(q.value(1))};
}

bool CopyRights(TDM& dm, const QString& source, const TRightsSource& values, const QStringList& targets,
                const std::function<void()>& step, QString* error)
{
    return InTransaction(dm, error, [&](QSqlQuery& q) {
        QList<std::pair<QString, int>> rights;
        if (!Run(q,
                 "Select ClientNumber, PowerFlag from UserPower where Userid=? and ClientNumber in "
                 "(Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4)) order by ClientNumber",
                 {source}))
            return false;
        while (q.next()) rights.append({q.value(0).toString(), IntOrZero(q.value(1))});
        for (const QString& target : targets) {
            if (target != source) {
                if (!Run(q, "Update Userinfo set Groupid=?, UserFlag=? where Userid=?",
                         {values.Groupid, values.UserFlag, target}) ||
                    !Run(q, kDeleteShown, {target}))
                    return false;
                for (const auto& [number, flag] : rights)
                    if (!Run(q, "Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?, ?, ?)",
                             {target, number, flag}))
                        return false;
            }
            if (step) step();
        }
        return true;
    });
}
