#include "core/RecordQuery.h"
#include "core/UnitDM.h"
#include "platform/DateText.h"
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>
#include <unordered_map>

static const char* const RecordColumnsSql =
    "Userid, Name, CheckTime, CheckType, StatusText, Sensorid, Clientid, ClientName, DeptName, Duty, "
    "WorkType, AttFlag";

QString RecordRangeStart(const QDate& from) { return DbDateText(from) + QStringLiteral(" 00:00:00"); }
QString RecordRangeEnd(const QDate& to) { return DbDateText(to.addDays(1)) + QStringLiteral(" 00:00:00"); }

static void ReadRow(const QSqlQuery& q, int first, TRecordRow* row)
{
    for (int c = 0; c < RecordColumnCount; ++c) (*row)[c] = q.value(first + c);
}

// Runs sql, whose two parameters are the range's bounds, forward only.
static bool ExecRange(QSqlQuery& q, const QString& sql, const QString& start, const QString& end, QString* error)
{
    q.setForwardOnly(true);
    if (q.prepare(sql)) {
        q.addBindValue(start);
        q.addBindValue(end);
        if (q.exec()) return true;
    }
    if (error) *error = DbErrorText(q.lastError());
    return false;
}

bool TRecordQuery::Open(const QDate& from, const QDate& to, QString* error)
{
    const QSqlDatabase db = db_;
    Close();
    db_ = db;
    start_ = RecordRangeStart(from);
    end_ = RecordRangeEnd(to);
    // Only the keys, straight from the time index (which holds Userid and the row
    // key too), so the sort by staff number never touches the joined view.
    QSqlQuery q(db_);
    if (!ExecRange(q, QStringLiteral("SELECT Logid FROM Checkinout WHERE CheckTime>=? AND CheckTime<=? ORDER BY Userid, Logid"),
                   start_, end_, error))
        return false;
    while (q.next()) keys_.push_back(q.value(0).toLongLong());
    if (q.lastError().isValid()) {
        if (error) *error = DbErrorText(q.lastError());
        keys_.clear();
        return false;
    }
    open_ = true;
    return true;
}

void TRecordQuery::Close()
{
    // The handle goes too, so that the data module can close its connection cleanly.
    db_ = QSqlDatabase();
    open_ = false;
    keys_.clear();
    keys_.squeeze();
    pages_.clear();
    pageError_.clear();
}

const TRecordRow& TRecordQuery::Row(int i)
{
    pageError_.clear();
    if (i < 0 || i >= Count()) return empty_;
    const int page = i / PageSize;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        if (!FetchPage(page)) return empty_;
        it = pages_.find(page);
    }
    const int offset = i % PageSize;
    return offset < it->second.size() ? it->second[offset] : empty_;
}

bool TRecordQuery::FetchPage(int page)
{
    // Scrolling far moves on: the pages farthest from this one go first.
    while (int(pages_.size()) >= MaxCachedPages) {
        auto first = pages_.begin();
        auto last = std::prev(pages_.end());
        pages_.erase(std::abs(first->first - page) > std::abs(last->first - page) ? first : last);
    }
    const int begin = page * PageSize;
    const int end = std::min(Count(), begin + PageSize);
    QVector<TRecordRow> rows(end - begin);
    const QString marks = SqlMarks("?", end - begin);
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // A page that cannot be read is kept nowhere: it is read again when next shown.
    const auto failed = [&] {
        pageError_ = DbErrorText(q.lastError());
        return false;
    };
    if (!q.prepare(QStringLiteral("SELECT Logid, %1 FROM V_Record WHERE Logid IN (%2)").arg(RecordColumnsSql, marks)))
        return failed();
    for (int i = begin; i < end; ++i) q.addBindValue(keys_[i]);
    if (!q.exec()) return failed();
    std::unordered_map<qint64, int> slot;
    for (int i = begin; i < end; ++i) slot.emplace(keys_[i], i - begin);
    while (q.next()) {
        auto s = slot.find(q.value(0).toLongLong());
        if (s == slot.end()) continue;
        ReadRow(q, 1, &rows[s->second]);
        slot.erase(s);   // a record the joins repeat is listed once
    }
    if (q.lastError().isValid()) return failed();
    rowsRead_ += end - begin;
    pages_[page] = std::move(rows);
    return true;
}

bool TRecordQuery::OpenCursor(Cursor* cursor, QString* error) const
{
    cursor->Reset();
    if (!open_) {
        if (error) *error = QStringLiteral("The record query is not open.");
        return false;
    }
    const QString sql = QStringLiteral("SELECT %1 FROM V_Record WHERE CheckTime>=? AND CheckTime<=?").arg(RecordColumnsSql);
    if (sqlite3* db = SqliteHandle(db_)) {
        const QByteArray text = sql.toUtf8(), start = start_.toUtf8(), end = end_.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &cursor->raw_, nullptr) != SQLITE_OK) {
            if (error) *error = SqliteErrorText(db);
            cursor->Reset();
            return false;
        }
        sqlite3_bind_text(cursor->raw_, 1, start.constData(), int(start.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(cursor->raw_, 2, end.constData(), int(end.size()), SQLITE_TRANSIENT);
        return true;
    }
    QSqlQuery& q = cursor->q_;
    q = QSqlQuery(db_);
    return ExecRange(q, sql, start_, end_, error);
}

TRecordQuery::Cursor::~Cursor() { Reset(); }

void TRecordQuery::Cursor::Reset()
{
    if (raw_) sqlite3_finalize(raw_);
    raw_ = nullptr;
    q_ = QSqlQuery();
    error_.clear();
}

// A column as the Qt driver would hand it over: text, whole number, real, bytes or null.
static QVariant RawValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL: return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)), sqlite3_column_bytes(stmt, column));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    }
}

bool TRecordQuery::Cursor::Next(TRecordRow* row)
{
    if (raw_) {
        const int rc = sqlite3_step(raw_);
        if (rc == SQLITE_ROW) {
            for (int c = 0; c < RecordColumnCount; ++c) (*row)[c] = RawValue(raw_, c);
            return true;
        }
        if (rc != SQLITE_DONE) error_ = SqliteErrorText(sqlite3_db_handle(raw_));
        // The statement ends here, so that it holds no read lock while the file is written.
        sqlite3_finalize(raw_);
        raw_ = nullptr;
        return false;
    }
    if (!q_.next()) {
        if (q_.lastError().isValid()) error_ = DbErrorText(q_.lastError());
        return false;
    }
    ReadRow(q_, 0, row);
    return true;
}
