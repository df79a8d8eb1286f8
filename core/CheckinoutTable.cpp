#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <map>
#include <QVariant>

bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error)
{
    rows->clear();
    return ForEachRow(dm.Database(), QStringLiteral("Select Userid, CheckTime from Checkinout order by Logid"), {},
                      [&](const QSqlQuery& q) { rows->push_back({q.value(0).toString(), q.value(1).toString()}); },
                      error);
}

namespace {
QString TableName(TRecordTable table)
{
    return table == TRecordTable::Parked ? QStringLiteral("T_Checkinout") : QStringLiteral("Checkinout");
}
}

bool SelectTerminalRows(QSqlDatabase db, TRecordTable table, const QString& sensorid,
                        const std::optional<std::pair<QString, QString>>& between, std::vector<TStoredRecord>* rows,
                        QString* error)
{
    rows->clear();
    QString sql = QStringLiteral("Select Logid, Userid, CheckTime, CheckType, Sensorid, WorkType, AttFlag, Checked from %1 "
                                 "where Sensorid=?").arg(TableName(table));
    QVariantList values{sensorid};
    if (between) {
        sql += QStringLiteral(" and Checktime>? and Checktime<?");
        values << between->first << between->second;
    }
    const TSqlResult found = RunSql(db, sql + QStringLiteral(" order by Logid"), values);
    if (!found.Ok) {
        if (error) *error = found.Error();
        return false;
    }
    for (const QSqlRecord& r : found.Rows)
        rows->push_back({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                         r.value(4).toString(), r.value(5).toInt(), r.value(6).toInt(), r.value(7).toInt() != 0});
    return true;
}

InsertResult InsertRow(QSqlDatabase db, TRecordTable table, const TStoredRecord& row, const QString& checkTime,
                       QString* error)
{
    return RunInsert(db,
                     QStringLiteral("Insert into %1 (Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag,Checked) "
                                    "values(?,?,?,?,?,?,?)").arg(TableName(table)),
                     {row.Userid, checkTime, row.CheckType, row.Sensorid, row.WorkType, row.AttFlag, row.Checked ? 1 : 0},
                     error);
}

bool DeleteRow(QSqlDatabase db, TRecordTable table, qint64 logid, QString* error)
{
    const TSqlResult done = RunSql(db, QStringLiteral("Delete from %1 where Logid=?").arg(TableName(table)), {logid});
    if (!done.Ok && error) *error = done.Error();
    return done.Ok;
}

std::optional<bool> RecordStored(QSqlDatabase db, const QString& userid, const QString& checkTime, QString* error)
{
    const TSqlResult count = RunSql(db, QStringLiteral("select count(*) from Checkinout where Userid=? and CheckTime=?"),
                                    {userid, checkTime});
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    return count.Value().toInt() > 0;
}

namespace {

// A row whose key is stored already is skipped, as a duplicate; any other refusal
// (a null, a check) fails the statement. The rows stored come back by their key.
QString InsertSql(int rows)
{
    QString sql = QStringLiteral("Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) values");
    for (int i = 0; i < rows; ++i) sql += i ? QStringLiteral(",(?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?)");
    return sql + QStringLiteral(" on conflict do nothing returning Userid,CheckTime");
}

bool Mark(QSqlDatabase db, const char* sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(QString::fromLatin1(sql))) return true;
    if (error) *error = q.lastError().text();
    return false;
}

} // namespace

struct TCheckinoutInserter::Impl {
    TDM& dm;
    std::map<int, QSqlQuery> statements{};   // by the number of rows
};

TCheckinoutInserter::TCheckinoutInserter(TDM& dm) : d(new Impl{dm}) {}

TCheckinoutInserter::~TCheckinoutInserter() = default;

int TCheckinoutInserter::Insert(const std::vector<TCheckinoutRow>& rows, std::vector<int>* newRows, QString* error)
{
    if (newRows) newRows->clear();
    if (rows.empty()) return 0;
    QSqlDatabase db = d->dm.ADOConnection1;
    if (!Mark(db, "SAVEPOINT checkinout_batch", error)) return -1;
    auto undo = [&] {
        Mark(db, "ROLLBACK TO SAVEPOINT checkinout_batch", nullptr);
        Mark(db, "RELEASE SAVEPOINT checkinout_batch", nullptr);
        if (newRows) newRows->clear();
        return -1;
    };
    int inserted = 0;
    QSet<QByteArray> keys;
    for (size_t start = 0; start < rows.size(); start += RowsPerStatement) {
        const int count = int(std::min<size_t>(RowsPerStatement, rows.size() - start));
        auto [entry, added] = d->statements.try_emplace(count, db);
        QSqlQuery& q = entry->second;
        if (added && !q.prepare(InsertSql(count))) {
            if (error) *error = q.lastError().text();
            d->statements.erase(entry);
            return undo();
        }
        for (int i = 0; i < count; ++i) {
            const TCheckinoutRow& row = rows[start + size_t(i)];
            const int first = i * 6;
            q.bindValue(first, QString::fromUtf8(row.Userid));
            q.bindValue(first + 1, QString::fromUtf8(row.CheckTime));
            q.bindValue(first + 2, QString::fromUtf8(row.CheckType));
            q.bindValue(first + 3, QString::fromUtf8(row.Sensorid));
            q.bindValue(first + 4, row.WorkType);
            q.bindValue(first + 5, row.AttFlag);
        }
        if (!q.exec()) {
            if (error) *error = q.lastError().text();
            q.finish();
            return undo();
        }
        keys.clear();
        while (q.next()) keys.insert(q.value(0).toString().toUtf8() + '\t' + q.value(1).toString().toUtf8());
        q.finish();
        inserted += int(keys.size());
        // Each new key names the first row of the statement that has it: a second one
        // was skipped as stored.
        if (newRows)
            for (int i = 0; i < count; ++i) {
                const TCheckinoutRow& row = rows[start + size_t(i)];
                if (keys.remove(row.Userid + '\t' + row.CheckTime)) newRows->push_back(int(start) + i);
            }
    }
    if (!Mark(db, "RELEASE SAVEPOINT checkinout_batch", error)) return undo();
    return inserted;
}
