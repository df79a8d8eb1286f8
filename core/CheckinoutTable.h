#pragma once
// Reads of the attendance records (table Checkinout) beyond the record store's inserts.
#include "core/UnitDM.h"
#include <QString>
#include <optional>
#include <utility>
#include <vector>

struct TCheckinoutTime {
    QString Userid;
    QString CheckTime;   // "yyyy-MM-dd HH:mm:ss"
};

// Userid and CheckTime of every row, whichever terminal took it, in Logid order.
bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error);

// ---- the repair of old terminals' records --------------------------------------------

// A stored record with every column, as the repair moves it between Checkinout and
// its parking table T_Checkinout (the same columns).
struct TCheckinoutRow {
    qint64 Logid = 0;
    QString Userid, CheckTime, CheckType, Sensorid;
    int WorkType = 0, AttFlag = 0;
    bool Checked = false;
};
enum class TRecordTable { Checkinout, Parked };

// The rows of one terminal (Sensorid) in Logid order; with bounds, only the rows
// whose time lies strictly between them. False with the database's message.
bool SelectTerminalRows(QSqlDatabase db, TRecordTable table, const QString& sensorid,
                        const std::optional<std::pair<QString, QString>>& between, std::vector<TCheckinoutRow>* rows,
                        QString* error);
// Stores the row (a new Logid) with its time given apart.
InsertResult InsertRow(QSqlDatabase db, TRecordTable table, const TCheckinoutRow& row, const QString& checkTime,
                       QString* error = nullptr);
bool DeleteRow(QSqlDatabase db, TRecordTable table, qint64 logid, QString* error);
// Whether Checkinout holds a record of this person at this time; nullopt on a failure.
std::optional<bool> RecordStored(QSqlDatabase db, const QString& userid, const QString& checkTime, QString* error);
