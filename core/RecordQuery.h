#pragma once
// The attendance records of a date range, as the view V_Record shows them.
// The grid reads them in staff-number order, a page at a time as rows are shown:
// the query keeps only the row keys, so a million records cost a few megabytes
// and open in well under a second. The export walks the same range in time order
// with a forward-only cursor, whatever its size.
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <array>
#include <map>

struct sqlite3_stmt;

// The columns of V_Record that the record grid and the export use, in grid order.
enum TRecordColumn {
    rcUserid, rcName, rcCheckTime, rcCheckType, rcStatusText, rcSensorid, rcClientid,
    rcClientName, rcDeptName, rcDuty, rcWorkType, rcAttFlag, RecordColumnCount
};
using TRecordRow = std::array<QVariant, RecordColumnCount>;

// Rows handed one at a time to a writer.
class TRecordSource {
public:
    virtual ~TRecordSource() = default;
    virtual bool Next(TRecordRow* row) = 0;   // false at the end or on an error
    virtual QString Error() const { return {}; }   // set when Next failed
};

// Bounds of the stored times (text "yyyy-MM-dd HH:mm:ss"), both included: from
// midnight starting the first day up to midnight ending the last day.
QString RecordRangeStart(const QDate& from);
QString RecordRangeEnd(const QDate& to);

class TRecordQuery {
public:
    explicit TRecordQuery(QSqlDatabase db = {}) : db_(db) {}
    void SetDatabase(QSqlDatabase db) { Close(); db_ = db; }

    // Runs the query for the days from..to; false with the database's text in *error.
    bool Open(const QDate& from, const QDate& to, QString* error = nullptr);
    // Ends the query and lets go of the connection.
    void Close();
    bool IsOpen() const { return open_; }
    int Count() const { return int(keys_.size()); }

    // Row i in staff-number order (then the order the records were stored); the
    // page holding it is read on first use. An empty row when it vanished meanwhile,
    // or when its page could not be read: then PageError says why (until the next
    // Row), and the row is no record to show.
    const TRecordRow& Row(int i);
    const QString& PageError() const { return pageError_; }
    // The rows read from the database for Row since the query was made: what showing,
    // scrolling and typing into the grid cost.
    qint64 RowsRead() const { return rowsRead_; }

    // Walks the queried range in time order, one row at a time.
    class Cursor : public TRecordSource {
    public:
        Cursor() = default;
        ~Cursor() override;
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        bool Next(TRecordRow* row) override;
        QString Error() const override { return error_; }
    private:
        friend class TRecordQuery;
        void Reset();
        QSqlQuery q_;
        // On SQLite the rows are stepped on the connection's own handle: Qt's row
        // cache and its UTF-16 conversion cost as much as the joins themselves.
        sqlite3_stmt* raw_ = nullptr;
        QString error_;
    };
    // Fails (false, *error) when the query is not open or the database refuses.
    bool OpenCursor(Cursor* cursor, QString* error = nullptr) const;

    // How many pages of rows the grid keeps at once.
    static constexpr int PageSize = 200;
    static constexpr int MaxCachedPages = 50;

private:
    bool FetchPage(int page);
    QSqlDatabase db_;
    bool open_ = false;
    QString start_, end_;
    QVector<qint64> keys_;
    std::map<int, QVector<TRecordRow>> pages_;
    TRecordRow empty_;
    QString pageError_;
    qint64 rowsRead_ = 0;
};
