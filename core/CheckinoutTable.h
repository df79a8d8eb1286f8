#pragma once
// The attendance records (table Checkinout): reads beyond the record store, and the
// insert of many records by one statement.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class TDM;

struct TCheckinoutTime {
    QString Userid;
    QString CheckTime;   // "yyyy-MM-dd HH:mm:ss"
};

// Userid and CheckTime of every row, whichever terminal took it, in Logid order.
bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error);

// One record as a row of Checkinout, its texts in UTF-8.
struct TCheckinoutRow {
    QByteArray Userid;      // the staff number in decimal
    QByteArray CheckTime;   // "yyyy-MM-dd HH:mm:ss"
    QByteArray CheckType;   // the status character
    QByteArray Sensorid;    // the terminal's machine number
    qint64 WorkType = 0;
    int AttFlag = 0;
};

// Stores batches of records, one statement for up to RowsPerStatement rows, each batch
// in a savepoint of its own within the caller's transaction. A row whose key (Userid,
// CheckTime) is stored already, or that comes twice in the batch, is skipped, as an
// insert of that row alone would be refused for its key; any other refusal (a NOT
// NULL, a read-only or locked database) fails the batch, which then leaves none of
// its rows. Statements are prepared once per size; the inserter belongs to one
// connection and must end before it closes.
class TCheckinoutInserter {
public:
    static constexpr int RowsPerStatement = 25;

    explicit TCheckinoutInserter(TDM& dm);
    ~TCheckinoutInserter();
    TCheckinoutInserter(const TCheckinoutInserter&) = delete;
    TCheckinoutInserter& operator=(const TCheckinoutInserter&) = delete;

    // Inserts the rows; the number of new ones, or -1 with the database's message in
    // *error. With newRows, also the indexes (into rows, ascending) of the new rows.
    int Insert(const std::vector<TCheckinoutRow>& rows, std::vector<int>* newRows, QString* error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
