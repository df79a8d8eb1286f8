#pragma once
// Reads of the attendance records (table Checkinout) beyond the record store's inserts.
#include <QString>
#include <vector>

class TDM;

struct TCheckinoutTime {
    QString Userid;
    QString CheckTime;   // "yyyy-MM-dd HH:mm:ss"
};

// Userid and CheckTime of every row, whichever terminal took it, in Logid order.
bool ReadCheckinoutTimes(TDM& dm, std::vector<TCheckinoutTime>* rows, QString* error);
