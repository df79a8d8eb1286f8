#include "core/StaffRightsTable.h"
#include "core/FingerClientTable.h"
#include "core/UnitDM.h"

#include "core/UserPowerTable.h"

#include "platform/Clock.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>

namespace {

// The UserPower rows of count persons on the shown terminals.
QByteArray DeleteShownSql(qsizetype count)
{
    return QStringLiteral("Delete from UserPower where Userid in (%1) and ClientNumber in "
                          "(Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4))")
        .arg(SqlMarks("?", count))
        .toLatin1();
}

// Runs work in a transaction of the data module; work's statements go through run,
// and the first that fails rolls everything back.
using TRun = std::function<std::optional<TSqlResult>(const char* sql, const QVariantList& values)>;
bool InTransaction(TDM& dm, QString* error, const std::function<bool(const TRun&)>& work)
{
    if (!dm.BeginTrans(error)) return false;
    QString failure;
    const TRun run = [&](const char* sql, const QVariantList& values) -> std::optional<TSqlResult> {
        TSqlResult r = RunSql(dm.Database(), QString::fromLatin1(sql), values);
        if (r.Ok) return r;
        failure = r.Error();
        return std::nullopt;
    };
    const bool ok = work(run);
    if (ok && dm.CommitTrans()) return true;
    if (error) *error = ok ? dm.LastErrorText() : failure;
    dm.RollbackTrans();
    return false;
}

// A group of persons is written in a transaction of its own: on a site's data (20,000
// persons, 60 terminals) one transaction held the database for twenty seconds, and every
// other program's write waited out its busy time-out behind it. A group holds about this
// many rows, each person whole in one group.
constexpr qsizetype RowsPerGroup = 25000;
qsizetype PersonsPerGroup(qsizetype rowsPerPerson)
{
    return std::clamp<qsizetype>(RowsPerGroup / std::max<qsizetype>(rowsPerPerson, 1), 1, PersonsPerStatement);
}

// Runs writeGroup(first, count) for the persons in groups, each in its own transaction,
// and tells each commit. False at the first group that fails.
bool InGroups(TDM& dm, qsizetype persons, qsizetype groupSize, const TRightsProgress& progress, QString* error,
              const std::function<bool(const TRun&, qsizetype first, qsizetype count)>& writeGroup)
{
    for (qsizetype first = 0; first < persons; first += groupSize) {
        const qsizetype count = std::min(groupSize, persons - first);
        const std::int64_t started = currentClock().tickMs();
        if (!InTransaction(dm, error, [&](const TRun& run) { return writeGroup(run, first, count); })) return false;
        if (progress.Committed) progress.Committed(first + count, currentClock().tickMs() - started);
    }
    return true;
}

// A read outside a transaction: its rows, or nullopt with the message.
std::optional<QList<QSqlRecord>> Read(TDM& dm, const char* sql, const QVariantList& values, QString* error)
{
    TSqlResult r = RunSql(dm.Database(), QString::fromLatin1(sql), values);
    if (r.Ok) return r.Rows;
    if (error) *error = r.Error();
    return std::nullopt;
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
    const auto found = Read(dm, "Select ClientNumber, ClientName from FingerClient where Floorid=? order by ClientNumber",
                            {floor}, error);
    if (!found) return std::nullopt;
    QList<TRightsTerminal> rows;
    for (const QSqlRecord& r : *found) rows.append({r.value(0).toString(), r.value(1).toString()});
    // In the terminal list's order (a text column sorts "10" before "9").
    std::stable_sort(rows.begin(), rows.end(), [](const TRightsTerminal& a, const TRightsTerminal& b) {
        return MachineNumberBefore(a.ClientNumber, b.ClientNumber);
    });
    return rows;
}

std::optional<QStringList> RightsOf(TDM& dm, const QString& userid, QString* error)
{
    const auto found = Read(dm, "Select ClientNumber from UserPower where Userid=? order by ClientNumber", {userid}, error);
    if (!found) return std::nullopt;
    QStringList numbers;
    for (const QSqlRecord& r : *found) numbers << r.value(0).toString();
    return numbers;
}

bool ReplaceRights(TDM& dm, const QStringList& userids, const QStringList& checked, QString* error,
                   const TRightsProgress& progress)
{
    // Many persons to a statement and many rows to an insert: 20,000 persons with 60
    // terminals each would otherwise be 1,200,000 statements, each a round trip to a server.
    constexpr qsizetype RowsPerInsert = 300;   // 900 bound values, below either engine's bound
    QStringList persons = userids;
    persons.removeDuplicates();   // each once: a person's rows are deleted before theirs are inserted
    const qsizetype total = persons.size();
    qsizetype done = 0;
    return InGroups(dm, total, PersonsPerGroup(checked.size()), progress, error,
                    [&](const TRun& run, qsizetype group, qsizetype groupSize) {
        QVariantList values;
        auto insert = [&] {
            const qsizetype rows = values.size() / 3;
            if (rows == 0) return true;
            const QByteArray sql = QStringLiteral("Insert into UserPower (Userid, ClientNumber, PowerFlag) values %1")
                                       .arg(SqlMarks("(?,?,?)", rows))
                                       .toLatin1();
            const bool ok = run(sql.constData(), values).has_value();
            values.clear();
            return ok;
        };
        // A part's rights go, then theirs come, part after part: the first persons are
        // done (and told) at once, not after the rights of every person were deleted. The
        // parts are apart, so rows still waiting for their insert are never deleted.
        for (qsizetype first = group; first < group + groupSize; first += PersonsPerStatement) {
            const QStringList part = persons.mid(first, std::min(PersonsPerStatement, group + groupSize - first));
            QVariantList ids;
            for (const QString& userid : part) ids << userid;
            if (!run(DeleteShownSql(part.size()).constData(), ids)) return false;
            for (const QString& userid : part) {
                for (const QString& number : checked) {
                    values << userid << number << 0;
                    if (values.size() / 3 == RowsPerInsert && !insert()) return false;
                }
                if (progress.Step) progress.Step(++done, total);
            }
        }
        return insert();
    });
}

std::optional<TRightsSource> FindRightsSource(TDM& dm, const QString& userid, QString* error)
{
    if (error) error->clear();
    const auto found = Read(dm, "Select Groupid, UserFlag from Userinfo where Userid=?", {userid}, error);
    if (!found || found->isEmpty()) return std::nullopt;
    return TRightsSource{IntOrZero(found->first().value(0)), IntOrZero(found->first().value(1))};
}

bool CopyRights(TDM& dm, const QString& source, const TRightsSource& values, const QStringList& targets,
                const TRightsProgress& progress, QString* error)
{
    const auto rights = Read(dm,
                             "Select ClientNumber, PowerFlag from UserPower where Userid=? and ClientNumber in "
                             "(Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4)) order by ClientNumber",
                             {source}, error);
    if (!rights) return false;
    qsizetype done = 0;
    const QByteArray deleteOne = DeleteShownSql(1);
    // A person's statements: the update, the deletion and an insert for each right.
    return InGroups(dm, targets.size(), PersonsPerGroup(2 + rights->size()), progress, error,
                    [&](const TRun& run, qsizetype first, qsizetype count) {
        for (const QString& target : targets.mid(first, count)) {
            if (target != source) {
                if (!run("Update Userinfo set Groupid=?, UserFlag=? where Userid=?", {values.Groupid, values.UserFlag, target})
                    || !run(deleteOne.constData(), {target}))
                    return false;
                for (const QSqlRecord& right : *rights)
                    if (!run(InsertAssignmentSql, {target, right.value(0).toString(), IntOrZero(right.value(1))}))
                        return false;
            }
            if (progress.Step) progress.Step(++done, targets.size());
        }
        return true;
    });
}
