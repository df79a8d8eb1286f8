#pragma once
// The operation log taken from the terminals (table UserCtrlLog).
#include <QString>
#include <vector>

class TDM;

struct TUserCtrlLogRow {
    QString Clientid;    // the terminal's serial in decimal
    QString Userid;      // decimal
    QString CheckTime;   // "yyyy-MM-dd HH:mm:ss"
    QString ULog;
};

// What every entry counts as newer than: the smallest date of the program's date scale.
inline const QString NoUserCtrlLogTime = QStringLiteral("0100-01-01 00:00:00");

// CheckTime of the terminal's newest row, NoUserCtrlLogTime when it has none.
bool NewestUserCtrlLogTime(TDM& dm, const QString& clientId, QString* time, QString* error);
// Inserts the rows in one transaction: all of them, or none and false.
bool InsertUserCtrlLog(TDM& dm, const std::vector<TUserCtrlLogRow>& rows, QString* error);

// One entry as the log viewer lists it.
struct TUserCtrlLogEntry {
    qint64 Logid = 0;
    QString Clientid;
    QString Userid;
    QString Name;        // empty when the staff number is not in Userinfo
    QString CheckTime;
    QString ULog;
};

// The entries of one terminal from first to last ("yyyy-MM-dd HH:mm:ss", both
// included), newest first.
bool ReadUserCtrlLog(TDM& dm, const QString& clientId, const QString& first, const QString& last,
                     std::vector<TUserCtrlLogEntry>* entries, QString* error);
