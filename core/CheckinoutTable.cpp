/*
 * Stores attendance records in batches and moves single records for the repair. Insert cuts the
 * rows into statements of at most RowsPerStatement, wraps the whole call in one savepoint when
 * Impl::savepoints is set, and passes each chunk to InsertRows. InsertRows takes raw SQLite
 * statements when the connection has a SQLite handle and cached QSqlQuery objects otherwise; both
 * caches are keyed by (row count, returning). The keys a statement returns are matched back to
 * input indexes. The free functions below run single statements on Checkinout or T_Checkinout.
 */
#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <sqlite3.h>
#include <algorithm>
#include <map>
#include <utility>

namespace {

// A row already stored (the unique key of CheckTime and Userid) is skipped; any other
// refusal still fails the statement, where "or ignore" would skip the row silently.
QByteArray InsertSql(int rows, bool returning)
{
    // For rows=2 with returning: "... values(?,?,?,?,?,?),(?,?,?,?,?,?) on conflict do nothing
    // returning Userid,CheckTime", twelve parameters in all.
    QByteArray sql = "Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) values";
    for (int i = 0; i < rows; ++i) sql += i ? ",(?,?,?,?,?,?)" : "(?,?,?,?,?,?)";
    sql += " on conflict do nothing";
    if (returning) sql += " returning Userid,CheckTime";
    return sql;
}

// The enumerators index both MarkSql and Impl::marks, so the three must stay in the same order.
enum TMark { Savepoint, Release, RollbackTo };
constexpr const char* MarkSql[] = {"SAVEPOINT checkinout_batch", "RELEASE SAVEPOINT checkinout_batch",
                                   "ROLLBACK TO SAVEPOINT checkinout_batch"};

using TKey = std::pair<QByteArray, QByteArray>;   // Userid, CheckTime

}

struct TCheckinoutInserter::Impl {
    TDM& dm;
    TRefusedBatch refused;
    // The members are initialised in declaration order, so dm and refused must stay above db and
    // savepoints, which read them. A null db sends every statement through QSqlQuery.
    sqlite3* db = SqliteHandle(dm.ADOConnection1);   // SQLite: the statements run on its handle
    // SQLite's savepoints are statements on the handle, with no round trip to pay.
    bool savepoints = db || refused == TRefusedBatch::KeepsEarlierRows;
    // Both caches keep prepared statements for the life of the inserter; the destructor finalises
    // the raw ones, so it must run before the connection closes.
    std::map<std::pair<int, bool>, sqlite3_stmt*> raw{};
    std::map<std::pair<int, bool>, QSqlQuery> queries{};
    sqlite3_stmt* marks[3] = {nullptr, nullptr, nullptr};

    ~Impl()
    {
        for (const auto& entry : raw) sqlite3_finalize(entry.second);
        for (sqlite3_stmt* mark : marks) sqlite3_finalize(mark);
    }
    bool Mark(TMark mark, QString* error);
    // Up to RowsPerStatement rows in one statement: the number inserted, -1 on failure;
    // with keys, the keys of the new rows.
    int InsertRows(const TCheckinoutRow* rows, int count, std::vector<TKey>* keys, QString* error);
    int InsertRaw(const TCheckinoutRow* rows, int count, std::vector<TKey>* keys, QString* error);
};

bool TCheckinoutInserter::Impl::Mark(TMark mark, QString* error)
{
    if (db) {
        sqlite3_stmt*& statement = marks[mark];
        // Each savepoint statement is prepared on first use and kept; a failed prepare leaves the
        // slot null, so the next call tries again. The reset lets the statement be stepped again.
        int rc = statement ? SQLITE_OK : sqlite3_prepare_v2(db, MarkSql[mark], -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            sqlite3_reset(statement);
        }
        if (rc == SQLITE_DONE) return true;
        if (error) *error = SqliteErrorText(db);
        return false;
    }
    // Off SQLite a new query runs every time.
    QSqlQuery q(dm.ADOConnection1);
    if (q.exec(QString::fromLatin1(MarkSql[mark]))) return true;
    if (error) *error = DbErrorText(q.lastError());
    return false;
}

int TCheckinoutInserter::Impl::InsertRaw(const TCheckinoutRow* rows, int count, std::vector<TKey>* keys, QString* error)
{
    // operator[] adds a null slot on first use; a failed prepare erases it again so a later call
    // prepares afresh.
    sqlite3_stmt*& statement = raw[{count, keys != nullptr}];
    if (!statement) {
        const QByteArray sql = InsertSql(count, keys != nullptr);
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
            if (error) *error = SqliteErrorText(db);
            raw.erase({count, keys != nullptr});
            return -1;
        }
    }
    // A null text is NULL, as a bound null QString is.
    auto text = [&](int column, const QByteArray& value) {
        if (value.isNull())
            sqlite3_bind_null(statement, column);
        else
            sqlite3_bind_text(statement, column, value.constData(), int(value.size()), SQLITE_STATIC);
    };
    for (int i = 0; i < count; ++i) {
        const TCheckinoutRow& row = rows[i];
        // SQLite parameters count from 1: the row with i=2 takes 13 to 18.
        const int first = i * 6;
        text(first + 1, row.Userid);
        text(first + 2, row.CheckTime);
        text(first + 3, row.CheckType);
        text(first + 4, row.Sensorid);
        sqlite3_bind_int64(statement, first + 5, row.WorkType);
        sqlite3_bind_int(statement, first + 6, row.AttFlag);
    }
    int rc;
    // Only a statement with returning yields rows, and keys is non-null exactly then. Each row
    // returned is one newly inserted record; skipped conflicts return nothing.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        keys->emplace_back(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                           QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
    if (rc != SQLITE_DONE && error) *error = SqliteErrorText(db);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) return -1;
    // With keys the count is the number of rows returned, since the caller empties keys before
    // each chunk; otherwise sqlite3_changes counts the rows of this statement, skipped ones
    // excluded.
    return keys ? int(keys->size()) : sqlite3_changes(db);
}

int TCheckinoutInserter::Impl::InsertRows(const TCheckinoutRow* rows, int count, std::vector<TKey>* keys, QString* error)
{
    if (db) return InsertRaw(rows, count, keys, error);
    // The query is made on the connection and prepared only when its (size, returning) slot is
    // new; a failed prepare removes it so the next call prepares again.
    auto [entry, added] = queries.try_emplace({count, keys != nullptr}, dm.ADOConnection1);
    QSqlQuery& q = entry->second;
    if (added && !q.prepare(QString::fromLatin1(InsertSql(count, keys != nullptr)))) {
        if (error) *error = DbErrorText(q.lastError());
        queries.erase(entry);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const TCheckinoutRow& row = rows[i];
        // QSqlQuery positions count from 0: the row with i=2 takes 12 to 17.
        const int first = i * 6;
        q.bindValue(first, QString::fromUtf8(row.Userid));
        q.bindValue(first + 1, QString::fromUtf8(row.CheckTime));
        q.bindValue(first + 2, QString::fromUtf8(row.CheckType));
        q.bindValue(first + 3, QString::fromUtf8(row.Sensorid));
        q.bindValue(first + 4, row.WorkType);
        q.bindValue(first + 5, row.AttFlag);
    }
    if (!q.exec()) {
        if (error) *error = DbErrorText(q.lastError());
        // finish releases the result so the cached query can be executed again.
        q.finish();
        return -1;
    }
    int inserted = q.numRowsAffected();
    if (keys) {
        while (q.next()) keys->emplace_back(q.value(0).toString().toUtf8(), q.value(1).toString().toUtf8());
        inserted = int(keys->size());
    }
    q.finish();
    return inserted;
}

// Impl is built from dm and refused; its other members take their default initialisers.
TCheckinoutInserter::TCheckinoutInserter(TDM& dm, TRefusedBatch refused) : d(new Impl{dm, refused}) {}

TCheckinoutInserter::~TCheckinoutInserter() = default;

int TCheckinoutInserter::Insert(const std::vector<TCheckinoutRow>& rows, std::vector<int>* newRows, QString* error)
{
    if (newRows) newRows->clear();
    // An empty input returns 0 without opening a savepoint.
    if (rows.empty()) return 0;
    const bool savepoint = d->savepoints;
    if (savepoint && !d->Mark(Savepoint, error)) return -1;
    // Rolling back to a savepoint keeps it open, so it is released afterwards. These calls pass no
    // error pointer, which leaves the message of the failure that caused the undo, and newRows is
    // cleared so no partial indexes are reported.
    auto undo = [&] {
        if (savepoint) {
            d->Mark(RollbackTo, nullptr);
            d->Mark(Release, nullptr);
        }
        if (newRows) newRows->clear();
        return -1;
    };
    int inserted = 0;
    std::vector<TKey> keys;
    for (size_t start = 0; start < rows.size(); start += RowsPerStatement) {
        // For 60 rows the chunks are 25, 25 and 10; statements stay cached for the sizes 25 and
        // 10.
        const int count = int(std::min<size_t>(RowsPerStatement, rows.size() - start));
        keys.clear();
        const int got = d->InsertRows(rows.data() + start, count, newRows ? &keys : nullptr, error);
        if (got < 0) return undo();
        inserted += got;
        // Each new row's key names the first row of the statement that has it: a second
        // one was skipped as stored.
        std::vector<bool> taken(size_t(count), false);
        // Rows A@t, A@t, B@t with returned keys A@t and B@t give the indexes 0 and 2; taken stops
        // the second A@t from claiming the same key.
        for (const TKey& key : keys) {
            for (int i = 0; i < count; ++i) {
                const TCheckinoutRow& row = rows[start + size_t(i)];
                if (taken[size_t(i)] || row.Userid != key.first || row.CheckTime != key.second) continue;
                taken[size_t(i)] = true;
                newRows->push_back(int(start) + i);
                break;
            }
        }
    }
    // A failed release undoes the whole call as well.
    if (savepoint && !d->Mark(Release, error)) return undo();
    // Keys arrive in the order the database returns them, so the indexes are sorted here to be
    // ascending.
    if (newRows) std::sort(newRows->begin(), newRows->end());
    return inserted;
}

bool TCheckinoutInserter::KeepsEarlierRows() const { return d->savepoints; }

bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error)
{
    rows->clear();
    // The texts come back as QString, not UTF-8 bytes, in Logid order across all terminals.
    return ForEachRow(dm.Database(), QStringLiteral("Select Userid, CheckTime from Checkinout order by Logid"), {},
                      [&](const QSqlQuery& q) { rows->push_back({q.value(0).toString(), q.value(1).toString()}); },
                      error);
}

// ---- the repair of old terminals' records --------------------------------------------

namespace {
QString TableName(TRecordTable table)
{
    // Any value other than Parked names Checkinout.
    return table == TRecordTable::Parked ? QStringLiteral("T_Checkinout") : QStringLiteral("Checkinout");
}
}

bool SelectTerminalRows(QSqlDatabase db, TRecordTable table, const QString& sensorid,
                        const std::optional<std::pair<QString, QString>>& between, std::vector<TStoredRecord>* rows,
                        QString* error)
{
    rows->clear();
    // Only TableName's two names are spliced into the statement; the terminal and the bounds are
    // bound as parameters.
    QString sql = QStringLiteral("Select Logid, Userid, CheckTime, CheckType, Sensorid, WorkType, AttFlag, Checked from %1 "
                                 "where Sensorid=?").arg(TableName(table));
    QVariantList values{sensorid};
    if (between) {
        // Both bounds are strict, so a record at exactly either time is left out.
        sql += QStringLiteral(" and Checktime>? and Checktime<?");
        values << between->first << between->second;
    }
    const TSqlResult found = RunSql(db, sql + QStringLiteral(" order by Logid"), values);
    if (!found.Ok) {
        if (error) *error = found.Error();
        return false;
    }
    // The value indexes follow the column order of the select; any nonzero Checked reads as true.
    for (const QSqlRecord& r : found.Rows)
        rows->push_back({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                         r.value(4).toString(), r.value(5).toInt(), r.value(6).toInt(), r.value(7).toInt() != 0});
    return true;
}

InsertResult InsertRow(QSqlDatabase db, TRecordTable table, const TStoredRecord& row, const QString& checkTime,
                       QString* error)
{
    // Logid is left out so the table assigns a new one; checkTime replaces row.CheckTime, and
    // Checked is stored as 1 or 0.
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
    // A count above zero means stored, however many copies exist; nullopt tells a failed query
    // from an absent record.
    const TSqlResult count = RunSql(db, QStringLiteral("select count(*) from Checkinout where Userid=? and CheckTime=?"),
                                    {userid, checkTime});
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    return count.Value().toInt() > 0;
}
