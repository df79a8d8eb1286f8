#include "core/StaffRightsTable.h"
#include "core/FingerClientTable.h"
#include "core/UnitDM.h"

#include "core/UserPowerTable.h"

#include "core/WriteGroups.h"

#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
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

QString InsertRightsSql(qsizetype rows)
{
    return QStringLiteral("Insert into UserPower (Userid, ClientNumber, PowerFlag) values %1").arg(SqlMarks("(?,?,?)", rows));
}

// The first column of a read's rows, or nullopt with the message.
std::optional<QStringList> ForEachRowList(TDM& dm, const QString& sql, const QVariantList& values, QString* error)
{
    QStringList found;
    if (!ForEachRow(dm.Database(), sql, values, [&](const QSqlQuery& q) { found << q.value(0).toString(); }, error))
        return std::nullopt;
    return found;
}

// What every person is to hold on the shown terminals, the condition that a UserPower
// row is one of those, and the condition that its terminal is one of theirs (with their
// values, bound before any other).
struct TWantedRight {
    QString ClientNumber;
    int PowerFlag = 0;
};
struct TWantedRights {
    QList<TWantedRight> Rows;
    QString MatchSql, TerminalSql;
    QVariantList MatchValues, TerminalValues;
    QMap<int, QStringList> NumbersOfFlag;
};

TWantedRights Wanted(const QList<TWantedRight>& rows)
{
    TWantedRights wanted;
    wanted.Rows = rows;
    for (const TWantedRight& right : rows) wanted.NumbersOfFlag[right.PowerFlag] << right.ClientNumber;
    QStringList conditions;
    for (auto it = wanted.NumbersOfFlag.cbegin(); it != wanted.NumbersOfFlag.cend(); ++it) {
        conditions << QStringLiteral("(PowerFlag=? and ClientNumber in (%1))").arg(SqlMarks("?", it.value().size()));
        wanted.MatchValues << it.key();
        for (const QString& number : it.value()) wanted.MatchValues << number;
    }
    wanted.MatchSql = conditions.isEmpty() ? QStringLiteral("0=1") : '(' + conditions.join(QStringLiteral(" or ")) + ')';
    wanted.TerminalSql = rows.isEmpty() ? QStringLiteral("0=1") : QStringLiteral("ClientNumber in (%1)").arg(SqlMarks("?", rows.size()));
    for (const TWantedRight& right : rows) wanted.TerminalValues << right.ClientNumber;
    return wanted;
}

// Where the persons stand against the wanted rows on the shown terminals. Holding:
// exactly the wanted rows, one a terminal, each with its flag. Reflagged: exactly the
// wanted terminals, one row each, some with another flag (the flags are all that changes).
// Anyone else holds other terminals, or some twice, or lacks some.
struct TStanding {
    QSet<QString> Holding, Reflagged;
};
std::optional<TStanding> StandingOf(TDM& dm, const QStringList& persons, const TWantedRights& wanted, QString* error)
{
    TStanding standing;
    if (wanted.Rows.isEmpty()) standing.Holding = QSet<QString>(persons.begin(), persons.end());
    QVariantList values = wanted.MatchValues + wanted.TerminalValues;
    for (const QString& id : persons) values << id;
    const qsizetype n = wanted.Rows.size();
    const bool read = ForEachRow(
        dm.Database(),
        QStringLiteral("Select Userid, count(*), count(distinct ClientNumber), sum(case when %1 then 1 else 0 end), "
                       "sum(case when %2 then 1 else 0 end) "
                       "from UserPower where Userid in (%3) and ClientNumber in "
                       "(Select ClientNumber from FingerClient where Floorid in (0,1,2,3,4)) group by Userid")
            .arg(wanted.MatchSql, wanted.TerminalSql, SqlMarks("?", persons.size())),
        values,
        [&](const QSqlQuery& q) {
            const QString id = q.value(0).toString();
            standing.Holding.remove(id);
            const bool wantedTerminals =
                q.value(1).toLongLong() == n && q.value(2).toLongLong() == n && q.value(4).toLongLong() == n;
            if (!wantedTerminals) return;
            if (q.value(3).toLongLong() == n) standing.Holding.insert(id);
            else standing.Reflagged.insert(id);
        },
        error);
    if (!read) return std::nullopt;
    return standing;
}

// Of the persons, those whose group or attendance flag differ from values.
std::optional<QStringList> DifferingFrom(TDM& dm, const QStringList& persons, const TRightsSource& values, QString* error)
{
    QVariantList binds;
    for (const QString& id : persons) binds << id;
    binds << values.Groupid << values.UserFlag;
    return ForEachRowList(dm,
                          QStringLiteral("Select Userid from Userinfo where Userid in (%1) and (Groupid is null "
                                         "or Groupid<>? or UserFlag is null or UserFlag<>?)")
                              .arg(SqlMarks("?", persons.size())),
                          binds, error);
}

// Gives the persons the wanted rights (and, with personValues, the group and flag), in
// groups of the data module that each hold the lock a bounded time. A person who holds
// them already costs no write. The persons go in parts small enough that a part ends
// soon after its group is due; a step is told for each person, skip included, who is
// left as they are.
bool WriteRights(TDM& dm, const QStringList& persons, const TWantedRights& wanted,
                 const std::optional<TRightsSource>& personValues, const TRightsProgress& progress, QString* error,
                 const QString& skip = {})
{
    // Many persons to a statement and many rows to an insert: 20,000 persons with 60
    // terminals each would otherwise be 1,200,000 statements, each a round trip to a server.
    constexpr qsizetype RowsPerInsert = 300;   // 900 bound values, below either engine's bound
    constexpr qsizetype RowsPerPart = 3000;
    const qsizetype partSize =
        std::clamp<qsizetype>(RowsPerPart / std::max<qsizetype>(wanted.Rows.size(), 1), 1, PersonsPerStatement);
    const qsizetype total = persons.size();
    TWriteGroups groups(dm);
    QString why;
    auto fail = [&](const QString& reason) {
        groups.Rollback();
        if (error) *error = reason;
        return false;
    };
    auto run = [&](const QString& sql, const QVariantList& values) {
        const TSqlResult r = RunSql(dm.Database(), sql, values);
        if (!r.Ok) why = r.Error();
        return r.Ok;
    };
    TRepeatedStatement fullInsert(dm.Database(), InsertRightsSql(RowsPerInsert));
    QVariantList rows;
    auto insert = [&] {
        const qsizetype count = rows.size() / 3;
        if (count == 0) return true;
        const bool ok = count == RowsPerInsert ? fullInsert.Run(rows, &why) : run(InsertRightsSql(count), rows);
        rows.clear();
        return ok;
    };
    qsizetype done = 0;
    for (qsizetype first = 0; first < total; first += partSize) {
        const QStringList part = persons.mid(first, partSize);
        QStringList written = part;
        if (!skip.isEmpty()) written.removeAll(skip);
        QStringList changed, reflagged, relabelled;
        if (!written.isEmpty()) {
            const auto standing = StandingOf(dm, written, wanted, &why);
            if (!standing) return fail(why);
            for (const QString& id : written) {
                if (standing->Reflagged.contains(id)) reflagged << id;
                else if (!standing->Holding.contains(id)) changed << id;
            }
            if (personValues) {
                const auto differing = DifferingFrom(dm, written, *personValues, &why);
                if (!differing) return fail(why);
                relabelled = *differing;
            }
        }
        if (!changed.isEmpty() || !reflagged.isEmpty() || !relabelled.isEmpty()) {
            if (!groups.Begin(&why)) return fail(why);
            // Rows that keep their terminal change their flag in place: no row deleted
            // and written again, no key of theirs touched.
            for (auto it = wanted.NumbersOfFlag.cbegin(); !reflagged.isEmpty() && it != wanted.NumbersOfFlag.cend(); ++it) {
                QVariantList values{it.key()};
                for (const QString& id : reflagged) values << id;
                for (const QString& number : it.value()) values << number;
                values << it.key();
                if (!run(QStringLiteral("Update UserPower set PowerFlag=? where Userid in (%1) and ClientNumber in (%2) "
                                        "and PowerFlag<>?")
                             .arg(SqlMarks("?", reflagged.size()), SqlMarks("?", it.value().size())),
                         values))
                    return fail(why);
            }
            if (!relabelled.isEmpty()) {
                QVariantList values{personValues->Groupid, personValues->UserFlag};
                for (const QString& id : relabelled) values << id;
                if (!run(QStringLiteral("Update Userinfo set Groupid=?, UserFlag=? where Userid in (%1)")
                             .arg(SqlMarks("?", relabelled.size())),
                         values))
                    return fail(why);
            }
            if (!changed.isEmpty()) {
                QVariantList ids;
                for (const QString& id : changed) ids << id;
                if (!run(QString::fromLatin1(DeleteShownSql(changed.size())), ids)) return fail(why);
                for (const QString& id : changed)
                    for (const TWantedRight& right : wanted.Rows) {
                        rows << id << right.ClientNumber << right.PowerFlag;
                        if (rows.size() / 3 == RowsPerInsert && !insert()) return fail(why);
                    }
                if (!insert()) return fail(why);
            }
        }
        for (qsizetype i = 0; i < part.size(); ++i)
            if (progress.Step) progress.Step(++done, total);
        bool failed = false;
        if (groups.CommitWhenDue(&failed, &why)) {
            if (progress.Committed) progress.Committed(done);
        } else if (failed) {
            return fail(why);
        }
    }
    if (!groups.Commit(&why)) return fail(why);
    if (progress.Committed) progress.Committed(total);
    return true;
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
    QStringList persons = userids;
    persons.removeDuplicates();   // each once: a person's rows are deleted before theirs are inserted
    QList<TWantedRight> rows;
    rows.reserve(checked.size());
    for (const QString& number : checked) rows.append({number, 0});
    return WriteRights(dm, persons, Wanted(rows), std::nullopt, progress, error);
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
    QList<TWantedRight> wanted;
    for (const QSqlRecord& right : *rights) wanted.append({right.value(0).toString(), IntOrZero(right.value(1))});
    QStringList persons = targets;
    persons.removeDuplicates();
    // The source keeps what it has; a step is told for it all the same.
    return WriteRights(dm, persons, Wanted(wanted), values, progress, error, source);
}
