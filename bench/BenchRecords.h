#pragma once
// The records the record benches query: 2,000 persons in one department, one terminal,
// and count records spread over about a year, one per person every few minutes.
#include "core/UnitDM.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

inline bool GenerateRecords(TDM& dm, int count)
{
    QSqlQuery q(dm.Database());
    if (!dm.BeginTrans()) return false;
    q.exec("INSERT INTO Dept (Deptid, DeptName) VALUES (1, '研发部')");
    q.prepare("INSERT INTO Userinfo (Userid, Name, Deptid, Duty) VALUES (?, ?, 1, '工程师')");
    const int staff = 2000;
    for (int u = 1; u <= staff; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("员工%1").arg(u));
        if (!q.exec()) return false;
    }
    q.exec("INSERT INTO FingerClient (Clientid, ClientName, ClientNumber) VALUES (9001, '大门', '1')");
    q.prepare("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) VALUES (?, ?, ?, '1', 1)");
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        q.addBindValue(QString::number(1 + i % staff));
        q.addBindValue(start.addSecs(qint64(i / staff) * 60 * 53 + i % staff).toString("yyyy-MM-dd HH:mm:ss"));
        q.addBindValue(i % 2 ? QStringLiteral("O") : QStringLiteral("I"));
        if (!q.exec()) return false;
    }
    return dm.CommitTrans();
}

// A new SQLite database in dir with the program's schema, upgraded as at start.
inline bool OpenBenchDatabase(TDM& dm, const QTemporaryDir& dir)
{
    dm.SchemaFile = HORVANE_SOURCE_DIR "/resources/schema.sql";
    QString error;
    if (!dm.Open("Provider=QSQLITE;Data Source=" + dir.filePath("bench.db"), &error)) {
        std::printf("open failed: %s\n", qPrintable(error));
        return false;
    }
    UpgradeDatabase(dm);
    return true;
}
