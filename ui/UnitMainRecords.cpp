// The main window's record downloads, the download schedule (Timer3), real-time
// monitoring (Timer1, the real-time grid) and the server of the terminals that
// connect in.
#include "ui/DialogExec.h"
#include "ui/DownloadSchedule.h"
#include "ui/MainWindowLink.h"
#include "ui/RealTimeGrid.h"
#include "ui/TerminalList.h"
#include "ui/UnitAutoDown.h"
#include "ui/UnitMain.h"

#include "core/Language.h"
#include "core/BaseParaTable.h"
#include "core/SysParam.h"
#include "core/UserinfoTable.h"
#include "core/UnitDM.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "terminal/LinkLayer.h"
#include "terminal/PeerServer.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>


void TFrmMain::LogStampedMessage(const char* key, const char* def)
{
    LogLine(Link(), QString(), Msg(key, def));
}

// ---- the download schedule -----------------------------------------------------------

void TFrmMain::ScheduleAutoDownload()
{
    NextDownTime.clear();
    Timer3->stop();
    m_lastDownloadTick = currentClock().now();
    // Without a database, a row or the switch, nothing is scheduled.
    TDownloadSchedule schedule;
    if (!TBaseParaTable(*DM).ReadSchedule(&schedule) || !schedule.On) return;
    NextDownTime = ChooseNextDownTime(schedule.Times, m_lastDownloadTick.time());
    if (!NextDownTime.isEmpty()) Timer3->start();
}

void TFrmMain::Timer3Timer()
{
    // A tick that passes the time within its minute fires, so a late tick still
    // downloads the day's records.
    const QDateTime now = currentClock().now();
    const QDateTime previous = m_lastDownloadTick;
    m_lastDownloadTick = now;
    if (!DownloadDue(NextDownTime, previous, now)) return;
    // A time that finds another run or monitoring is skipped, not caught up.
    if (Busy || PortBusy || Link().MonitoringOn()) {
        LogStampedMessage("Msg111", "正在执行其他操作，本次定时下载被忽略！");
        ScheduleAutoDownload();
        return;
    }
    // Every row, checked or not, without asking.
    Timer3->stop();
    TBatchWalk walk;
    walk.AllRows = true;
    walk.LogEnd = true;
    WalkTerminals(bkReadNewRec, walk);
    // Re-arms Timer3 with the next time.
    ScheduleAutoDownload();
}

void TFrmMain::S_AutoDownClick()
{
    TFrmAutoDown dialog(this);
    if (ExecDialog(dialog) == QDialog::Accepted) ScheduleAutoDownload();
}

// ---- real-time monitoring ----------------------------------------------------------------

void TFrmMain::BuildMonitoring()
{
    // cxGrid1: the real-time records sorted by Udate, in the grid's own columns and
    // with the captions of its design model, which it replaces.
    QAbstractItemModel* design = cxGrid1->model();
    QStringList captions;
    for (int c = 0; c < design->columnCount(); ++c) captions << design->headerData(c, Qt::Horizontal).toString();
    auto* columns = new TFieldColumnsModel(&DM->DSRealRecord,
                                           {"Ucode", "Uname", "Udate", "UStatusText", "Sensorid", "SensorNumber",
                                            "SensorName", "Udept", "Uduty", "UWorktype", "UAttFlag", "UAttFlagName"},
                                           captions, cxGrid1);
    auto* sorted = new QSortFilterProxyModel(cxGrid1);
    sorted->setObjectName("cxGrid1DBTableView1");
    sorted->setSourceModel(columns);
    sorted->setDynamicSortFilter(true);
    sorted->sort(columns->FieldColumn("Udate"), Qt::AscendingOrder);
    cxGrid1->setModel(sorted);
    delete design;
    cxGrid1->setColumnHidden(columns->FieldColumn("UAttFlag"), true);
    cxGrid1->setColumnWidth(columns->FieldColumn("Udate"), 150);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->horizontalHeader()->setSortIndicator(columns->FieldColumn("Udate"), Qt::AscendingOrder);
    cxGrid1->horizontalHeader()->setSortIndicatorShown(true);

    // S_Start and S_End: checked buttons of one group; S_End is down and disabled at rest.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* a : {S_Start, S_End}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    S_Start->setEnabled(true);
    S_End->setChecked(true);
    S_End->setEnabled(false);
    for (QLineEdit* e : {E_IN, E_Out, E_Other}) e->setText("0");
    connect(S_Start, &QAction::triggered, this, &TFrmMain::S_StartClick);
    connect(S_End, &QAction::triggered, this, &TFrmMain::S_EndClick);
    connect(Timer1, &QTimer::timeout, this, &TFrmMain::Timer1Timer);
    connect(Timer3, &QTimer::timeout, this, &TFrmMain::Timer3Timer);
    connect(S_ReadNewRec, &QAction::triggered, this, &TFrmMain::S_ReadNewRecClick);
    connect(S_ReadRec, &QAction::triggered, this, &TFrmMain::S_ReadRecClick);
    S_AutoDown->setEnabled(true);
    connect(S_AutoDown, &QAction::triggered, this, &TFrmMain::S_AutoDownClick);

    Server = new PeerServer(Link(), this);
}

void TFrmMain::S_StartClick()
{
    // One run and one link at a time: monitoring waits for the other run.
    if (Busy || PortBusy) {
        LogStampedMessage("Msg111", "正在执行其他操作，本次定时下载被忽略！");
        // The click must not leave the button looking down.
        S_Start->setChecked(false);
        S_End->setChecked(true);
        return;
    }
    S_Start->setEnabled(false);
    S_End->setEnabled(true);
    S_Start->setChecked(true);
    E_Start->setText(DbDateTimeText(currentClock().now()));
    E_End->clear();
    for (QLineEdit* e : {E_IN, E_Out, E_Other}) e->setText("0");
    E_UserCount->setText(QString::number(DM->IsOpen() ? StaffCount(DM->Database()) : 0));
    Timer1->start();
}

void TFrmMain::S_EndClick()
{
    S_Start->setEnabled(true);
    S_End->setEnabled(false);
    S_End->setChecked(true);
    E_End->setText(DbDateTimeText(currentClock().now()));
    Timer1->stop();
}

void TFrmMain::Timer1Timer()
{
    Timer1->stop();
    // Another run or an open link: this tick is skipped.
    if (!Busy && !PortBusy) {
        TBatchWalk walk;
        walk.LogStart = false;
        walk.LogStop = false;
        walk.Quiet = true;
        walk.PollState = true;
        walk.Timeouts.NetReadMs = MonitorReadTimeoutMs;   // whatever the setting
        WalkTerminals(bkReadNewRec, walk);
    }
    if (!S_Start->isEnabled() && dxRibbon1->currentIndex() == 1) Timer1->start();
}
