#include "ui/window/MainMonitoring.h"
#include "ui/window/MainController.h"
#include "ui/widgets/RealTimeGrid.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainShell.h"

#include "core/Language.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "core/UserinfoTable.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "terminal/LinkLayer.h"
#include "terminal/PeerServer.h"
#include "terminal/RecordDownload.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

TMainMonitoring::TMainMonitoring(TMainShell& window, QTableView* grid) : TMainController(window)
{
    BuildTab();
    BuildGrid(grid);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &TMainMonitoring::Timer1Timer);
    Server = new PeerServer(Link(), this);
}

void TMainMonitoring::BuildTab()
{
    TRibbonTab* tab = Build.Tab(TMainShell::TabMonitoring, "dxRibbon1Tab2", "实时监控");
    TRibbonGroup* bar5 = Build.Group(tab, "dxBarManager1Bar5", "实时管理");
    S_Start = Build.Large(bar5, "S_Start", "启用实时");
    S_End = Build.Large(bar5, "S_End", "禁用实时");
    TRibbonGroup* bar6 = Build.Group(tab, "dxBarManager1Bar6", "实时监控记录信息");
    E_Start = Build.Edit("E_Start", "开始时间", 140, true);
    E_End = Build.Edit("E_End", "结束时间", 140, true);
    E_UserCount = Build.Edit("E_UserCount", "员工总数", 140, true);
    E_IN = Build.Edit("E_IN", "签到次数", 80, true);
    E_Out = Build.Edit("E_Out", "签退次数", 80, true);
    E_Other = Build.Edit("E_Other", "其它状态次数", 80, true);
    bar6->AddItemColumn({E_Start, E_End, E_UserCount});
    bar6->AddItemColumn({E_IN, E_Out, E_Other});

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
    ConnectCommand(S_Start, this, [this] { S_StartClick(); });
    ConnectCommand(S_End, this, [this] { S_EndClick(); });
}

void TMainMonitoring::BuildGrid(QTableView* grid)
{
    // cxGrid1: the real-time records sorted by Udate, in the grid's own columns and
    // with the captions of its design model, which it replaces.
    QAbstractItemModel* design = grid->model();
    QStringList captions;
    for (int c = 0; c < design->columnCount(); ++c) captions << design->headerData(c, Qt::Horizontal).toString();
    auto* columns = new TFieldColumnsModel(&DM->DSRealRecord,
                                           {"Ucode", "Uname", "Udate", "UStatusText", "Sensorid", "SensorNumber",
                                            "SensorName", "Udept", "Uduty", "UWorktype", "UAttFlag", "UAttFlagName"},
                                           captions, grid);
    auto* sorted = new QSortFilterProxyModel(grid);
    sorted->setObjectName("cxGrid1DBTableView1");
    sorted->setSourceModel(columns);
    sorted->setDynamicSortFilter(true);
    sorted->sort(columns->FieldColumn("Udate"), Qt::AscendingOrder);
    grid->setModel(sorted);
    delete design;
    grid->setColumnHidden(columns->FieldColumn("UAttFlag"), true);
    grid->setColumnWidth(columns->FieldColumn("Udate"), 150);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->horizontalHeader()->setSortIndicator(columns->FieldColumn("Udate"), Qt::AscendingOrder);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    FollowNewestRows(grid);
}

QToolButton* TMainMonitoring::StopButton() const
{
    for (QObject* o : S_End->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(o)) return button;
    return nullptr;
}

bool TMainMonitoring::On() const { return !S_Start->isEnabled(); }

void TMainMonitoring::S_StartClick()
{
    // One run and one link at a time: monitoring waits for the other run.
    if (Busy || PortBusy) {
        LogLine(Link(), QString(), Msg("Msg111", "正在执行其他操作，本次定时下载被忽略！"));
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
    // A new run tells each terminal's state anew, as its counters start anew.
    m_said.Clear();
    const TLookup<qint64> staff = StaffCount(DM->Database());
    E_UserCount->setText(staff.Found() ? QString::number(*staff.Value) : QString());
    if (staff.Failed()) LogLine(Link(), QString(), DatabaseErrorText(staff.Error));
    Timer1->start();
}

void TMainMonitoring::S_EndClick()
{
    // A pass in progress ends after its current terminal, as the stop button ends it.
    if (m_passRunning) {
        Link().SetBusy(false);
        StopExchange();
    }
    S_Start->setEnabled(true);
    S_End->setEnabled(false);
    S_End->setChecked(true);
    E_End->setText(DbDateTimeText(currentClock().now()));
    Timer1->stop();
}

void TMainMonitoring::Timer1Timer()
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
        // Monitoring can be ended while a terminal that does not answer holds the pass.
        walk.StaysUsable = StopButton();
        m_passRunning = true;
        Batches().WalkTerminals(bkReadNewRec, walk, RowRoutine(DownloadNewRecords));
        m_passRunning = false;
    }
    if (On() && Window().CurrentTab() == TMainShell::TabMonitoring) Timer1->start();
}

void TMainMonitoring::TabShown()
{
    if (!S_Start->isEnabled() && S_End->isEnabled()) Timer1->start();
}

void TMainMonitoring::TabLeft()
{
    if (S_End->isEnabled()) S_End->trigger();
    Timer1->stop();
}
