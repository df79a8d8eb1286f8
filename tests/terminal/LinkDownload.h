#pragma once
// Runs the program's own download of every record (ReadAllRecords) over the open link
// into a new database in the program folder, so that every link mode is shown to carry
// the real download; the staff numbers stored come back in the order they were stored.
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "fakes/SimTerminal.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include <QFile>
#include <QList>
#include <QSqlQuery>

inline bool DownloadAllRecords(WindowLink& form, qint64 deviceId, QList<quint64>& userIds)
{
    const QString file = AppPath + "LinkDownload.db";
    DM->Close();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + suffix);
    DM->SchemaFile = QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql");
    if (!DM->Open("Provider=QSQLITE;Data Source=" + file) || !UpgradeDatabase(*DM).isEmpty()
        || !LoadStatusTable(*DM, StatusItems))
        return false;
    CurMachine.NewTimeFormat = true;
    CurMachine.RepairDone = true;
    SysParam.AutoDelRec = false;
    const bool ok = ReadAllRecords(form, "1[Link]", deviceId);
    {
        QSqlQuery q(DM->ADOConnection1);
        q.exec("select Userid from Checkinout order by Logid");
        while (q.next()) userIds << q.value(0).toULongLong();
    }
    DM->Close();
    return ok;
}

inline QList<quint64> SimUserIds(const SimTerminal& sim)
{
    QList<quint64> ids;
    for (const TSimRecord& r : sim.Records()) ids << r.userId;
    return ids;
}
