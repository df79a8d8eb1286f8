#pragma once
// The record downloads: "读取新记录" and "读取全部记录" (shown in the terminals tab's
// group), and the download schedule ("定时下载记录" of the application menu, Timer3).
#include "ui/window/MainController.h"

#include <QDateTime>

class QTimer;

class TMainRecords : public TMainController {
    Q_OBJECT
public:
    explicit TMainRecords(TMainShell& window);

    QAction *S_ReadNewRec, *S_ReadRec, *S_AutoDown;
    QTimer* Timer3;   // the scheduled download, 1000 ms

    void S_ReadNewRecClick();
    void S_ReadRecClick();
    // "HH:MM" of the next scheduled download; empty when none is scheduled.
    QString NextDownTime;
    // Chooses NextDownTime from BasePara and arms Timer3 (or switches the schedule off).
    void ScheduleAutoDownload();
    void Timer3Timer();
    void S_AutoDownClick();

private:
    // The time of the last tick of Timer3 (or of the last scheduling): a tick that
    // passes the scheduled time within its minute still fires.
    QDateTime m_lastDownloadTick;
};
