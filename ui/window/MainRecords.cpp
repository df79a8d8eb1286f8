#include "ui/window/MainRecords.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/window/DownloadSchedule.h"
#include "ui/dialogs/settings/UnitAutoDown.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainShell.h"

#include "core/BaseParaTable.h"
#include "core/Language.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "platform/Clock.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"

#include <QAction>
#include <QTimer>

TMainRecords::TMainRecords(TMainShell& window) : TMainController(window)
{
    S_ReadNewRec = Build.Command("S_ReadNewRec", "读取  新记录", true);
    S_ReadRec = Build.Command("S_ReadRec", "读取   全部记录", true);
    S_AutoDown = Build.Command("S_AutoDown", "定时下载记录");
    Wire(S_ReadNewRec, &TMainRecords::S_ReadNewRecClick);
    Wire(S_ReadRec, &TMainRecords::S_ReadRecClick);
    Wire(S_AutoDown, &TMainRecords::S_AutoDownClick);
    Timer3 = new QTimer(this);
    Timer3->setObjectName("Timer3");
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &TMainRecords::Timer3Timer);
}

void TMainRecords::S_ReadNewRecClick() { Batches().RunBatch(bkReadNewRec, DownloadNewRecords); }
void TMainRecords::S_ReadRecClick() { Batches().RunBatch(bkReadRec, DownloadAllRecords); }

void TMainRecords::ScheduleAutoDownload()
{
    NextDownTime.clear();
    Timer3->stop();
    m_lastDownloadTick = currentClock().now();
    // Without a row or the switch, nothing is scheduled; a schedule that cannot be
    // read is said so, not taken for no schedule.
    const TLookup<TDownloadSchedule> schedule = TBaseParaTable(*DM).ReadSchedule();
    if (schedule.Failed())
        LogLine(Link(), QString(), DatabaseErrorText(schedule.Error));
    if (!schedule.Found() || !schedule.Value->On) return;
    NextDownTime = ChooseNextDownTime(schedule.Value->Times, m_lastDownloadTick.time());
    if (!NextDownTime.isEmpty()) Timer3->start();
}

void TMainRecords::Timer3Timer()
{
    // A tick that passes the time within its minute fires, so a late tick still
    // downloads the day's records.
    const QDateTime now = currentClock().now();
    const QDateTime previous = m_lastDownloadTick;
    m_lastDownloadTick = now;
    if (!DownloadDue(NextDownTime, previous, now)) return;
    // A time that finds another run or monitoring is skipped, not caught up.
    if (Busy || PortBusy || Link().MonitoringOn()) {
        LogLine(Link(), QString(), Msg("Msg111", "正在执行其他操作，本次定时下载被忽略！"));
        ScheduleAutoDownload();
        return;
    }
    // Every row, checked or not, without asking.
    Timer3->stop();
    TBatchWalk walk;
    walk.AllRows = true;
    walk.LogEnd = true;
    Batches().WalkTerminals(bkReadNewRec, walk, RowRoutine(DownloadNewRecords));
    // Re-arms Timer3 with the next time.
    ScheduleAutoDownload();
}

void TMainRecords::S_AutoDownClick()
{
    TFrmAutoDown dialog(&Window());
    if (ExecDialog(dialog) == QDialog::Accepted) ScheduleAutoDownload();
}
