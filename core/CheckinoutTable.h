#pragma once
// The attendance records (table Checkinout): batches of records stored with one
// statement each, whatever they come from, the reads beyond them, and the repair's
// moves to and from T_Checkinout.
#include "core/UnitDM.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One record as a row of Checkinout, its texts in UTF-8 (what the terminal's bytes and
// the stick's files are turned into, and what SQLite takes as it is).
struct TCheckinoutRow {
    QByteArray Userid;      // the staff number in decimal
    QByteArray CheckTime;   // "yyyy-MM-dd HH:mm:ss"
    QByteArray CheckType;   // the status character
    QByteArray Sensorid;    // the terminal's machine number
    qint64 WorkType = 0;
    int AttFlag = 0;
};

// Stores batches of records, whatever they come from, one statement for up to
// RowsPerStatement rows within the caller's transaction. A row whose key (Userid,
// CheckTime) is stored already, or that comes twice in the batch, is skipped and counted
// as stored before, exactly as an insert of that row alone would be refused for its key;
// any other refusal (a NOT NULL, a CHECK, a read-only or locked database) fails the
// batch, which then leaves none of its rows. Statements are prepared once per size and
// reused; the inserter belongs to one connection and must end before it closes.
//
// What a refused batch does to the rows before it in the transaction:
//   KeepsEarlierRows: each batch has a savepoint of its own, so they stay.
//   SavepointWhereFree: only where a savepoint costs no round trip (SQLite) do they stay;
//     on a server a refused batch ends the transaction, whose rows the caller must then
//     roll back (a batch there is one round trip instead of three).
enum class TRefusedBatch { KeepsEarlierRows, SavepointWhereFree };

class TCheckinoutInserter {
public:
    static constexpr int RowsPerStatement = 25;

    explicit TCheckinoutInserter(TDM& dm, TRefusedBatch refused = TRefusedBatch::KeepsEarlierRows);
    ~TCheckinoutInserter();
    TCheckinoutInserter(const TCheckinoutInserter&) = delete;
    TCheckinoutInserter& operator=(const TCheckinoutInserter&) = delete;

    // Inserts the rows; the number of new ones, or -1 with the database's message in
    // *error. With newRows, also the indexes (into rows, ascending) of the new rows,
    // for those who show them.
    int Insert(const std::vector<TCheckinoutRow>& rows, std::vector<int>* newRows, QString* error);
    // Whether a refused batch leaves the rows before it in the transaction (see above).
    bool KeepsEarlierRows() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct TCheckinoutTime {
    QString Userid;
    QString CheckTime;   // "yyyy-MM-dd HH:mm:ss"
};

// Userid and CheckTime of every row, whichever terminal took it, in Logid order.
bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error);

// ---- the repair of old terminals' records --------------------------------------------

// A stored record with every column, as the repair moves it between Checkinout and
// its parking table T_Checkinout (the same columns).
struct TStoredRecord {
    qint64 Logid = 0;
    QString Userid, CheckTime, CheckType, Sensorid;
    int WorkType = 0, AttFlag = 0;
    bool Checked = false;
};
enum class TRecordTable { Checkinout, Parked };

// The rows of one terminal (Sensorid) in Logid order; with bounds, only the rows
// whose time lies strictly between them. False with the database's message.
bool SelectTerminalRows(QSqlDatabase db, TRecordTable table, const QString& sensorid,
                        const std::optional<std::pair<QString, QString>>& between, std::vector<TStoredRecord>* rows,
                        QString* error);
// Stores the row (a new Logid) with its time given apart.
InsertResult InsertRow(QSqlDatabase db, TRecordTable table, const TStoredRecord& row, const QString& checkTime,
                       QString* error = nullptr);
bool DeleteRow(QSqlDatabase db, TRecordTable table, qint64 logid, QString* error);
// Whether Checkinout holds a record of this person at this time; nullopt on a failure.
std::optional<bool> RecordStored(QSqlDatabase db, const QString& userid, const QString& checkTime, QString* error);
