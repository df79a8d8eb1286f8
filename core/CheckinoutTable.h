#pragma once
// The attendance records (table Checkinout): batches of records stored with one
// statement each, whatever they come from, and the reads beyond them.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class TDM;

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
// RowsPerStatement rows, each batch in a savepoint of its own within the caller's
// transaction. A row whose key (Userid, CheckTime) is stored already, or that comes
// twice in the batch, is skipped and counted as stored before, exactly as an insert of
// that row alone would be refused for its key; any other refusal (a NOT NULL, a CHECK,
// a read-only or locked database) fails the batch, which then leaves none of its rows.
// Statements are prepared once per size and reused; the inserter belongs to one
// connection and must end before it closes.
class TCheckinoutInserter {
public:
    static constexpr int RowsPerStatement = 25;

    explicit TCheckinoutInserter(TDM& dm);
    ~TCheckinoutInserter();
    TCheckinoutInserter(const TCheckinoutInserter&) = delete;
    TCheckinoutInserter& operator=(const TCheckinoutInserter&) = delete;

    // Inserts the rows; the number of new ones, or -1 with the database's message in
    // *error. With newRows, also the indexes (into rows, ascending) of the new rows,
    // for those who show them.
    int Insert(const std::vector<TCheckinoutRow>& rows, std::vector<int>* newRows, QString* error);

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

