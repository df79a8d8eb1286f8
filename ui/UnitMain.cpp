/*
 * Builds and runs the main window: the four-tab ribbon, its quick-access bar and application menu,
 * the area tree, the terminal list, the stacked lower views and the status bar. The constructor
 * only creates widgets. FormCreate performs the start-up and records in m_startup how far it got,
 * and the first requested show runs FormShow once. Switching ribbon tabs swaps the lower view and
 * ends monitoring where needed. A database change ends the program so it starts fresh. Closing
 * asks for confirmation, saves the window settings and stops the voice thread and the server.
 */
#include "ui/UnitMain.h"
#include "ui/MainQuery.h"
#include "ui/MainWindowLink.h"
#include "ui/TerminalList.h"
#include "ui/RibbonBar.h"
#include "ui/RibbonIcons.h"
#include "ui/UnitBaseSet.h"
#include "ui/UnitDBConnect.h"
#include "ui/UnitStatus.h"
#include "ui/DialogExec.h"

#include "codepage/Big5Gbk.h"
#include "core/DeviceProfile.h"
#include "core/gui/ColorScheme.h"
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"
#include "core/gui/UnitLogin.h"
#include "core/gui/UnitSetpwd.h"
#include "core/Language.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/Clock.h"
#include "terminal/LinkLayer.h"
#include "terminal/PeerServer.h"
#include "terminal/WindowLink.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSplitter>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The single main window: the constructor sets it, and the destructor clears it only while it
// still points at that window.
TFrmMain* FrmMain = nullptr;
bool Busy = false;


namespace {

// Each column is named "<viewName>Column<n>", counting from 1, and the names are stored as a
// property. For example, three captions on "cxGrid1DBTableView1" give cxGrid1DBTableView1Column1
// to Column3. The model starts with no rows and one column per caption and is owned by the view.
// Whole rows are selected and cells cannot be edited.
QTableView* MakeGrid(QWidget* parent, const char* name, const char* viewName, const QStringList& captions)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setProperty("viewName", viewName);
    QStringList columns;
    for (int i = 1; i <= captions.size(); ++i) columns << QString("%1Column%2").arg(viewName).arg(i);
    view->setProperty("columnNames", columns);
    auto* model = new QStandardItemModel(0, captions.size(), view);
    model->setHorizontalHeaderLabels(captions);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

// Translates each design text through U, keeping the order.
QStringList Texts(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list) out << U(s);
    return out;
}

} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-level function. The
// resource must be registered before ApplyColorScheme reads the style sheet from it.
static void InitMainWindowResources() { Q_INIT_RESOURCE(MainWindow); }

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent)
{
    InitMainWindowResources();
    FrmMain = this;
    setObjectName("FrmMain");
    setWindowTitle(U("通讯软件"));
    setWindowIcon(ProgramIcon());
    QFont designFont(U("宋体"), 9);
    setFont(designFont);
    ApplyFontSet(this); // installs the CJK substitutes for the design font

    // The ribbon comes first because BuildViews puts dxRibbon1 into the layout and hooks up the
    // popup menus that BuildRibbon made. The status bar must exist before the final
    // ApplyColorScheme, which sets the palettes of Panel3 and SP_Stop.
    BuildRibbon();
    BuildViews();
    BuildStatusBar();
    m_link = std::make_unique<TMainWindowLink>(*this);
    BuildTerminalList();

    // Both timers are created stopped. dxRibbon1TabChanged starts Timer1, the 3-second one, on the
    // monitoring tab and stops it elsewhere.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName("Timer3");
    Timer3->setInterval(1000);
    BuildMonitoring();
    BuildRecordQuery();

    ApplyColorScheme("Blue");
}

TFrmMain::~TFrmMain()
{
    // A window closed without its close handler (tests, a terminate request) still
    // releases the notifier it made.
    if (m_ownsPopUp) {
        delete PopUp;
        PopUp = nullptr;
    }
    if (FrmMain == this) FrmMain = nullptr;
}

void TFrmMain::Register(QObject* component) { m_components.append(component); }

QAction* TFrmMain::Command(const char* name, const char* caption, bool large)
{
    // Every command follows one pattern: an icon looked up by component name, a translated caption
    // and tooltip, and a barKind of LargeButton or Button. Each command is registered with the
    // window's components.
    auto* a = new QAction(CommandIcon(name), U(caption), this);
    a->setObjectName(name);
    a->setToolTip(U(caption));
    a->setProperty("barKind", large ? "LargeButton" : "Button");
    // Until its handler's unit is wired, a command is shown but cannot be used.
    a->setEnabled(false);
    Register(a);
    return a;
}

void TFrmMain::BuildRibbon()
{
    dxRibbon1 = new QTabWidget(this);
    dxRibbon1->setObjectName("dxRibbon1");
    dxRibbon1->setDocumentMode(false);
    // The ribbon keeps a fixed height of 148 pixels on every tab.
    dxRibbon1->setFixedHeight(148);
    dxRibbon1->tabBar()->setExpanding(false);
    dxRibbon1->tabBar()->setDrawBase(false);

    // Local builders for the ribbon items. Each one names its widget, stores its kind and
    // translated caption as properties and registers it, so every item can be found later by name.
    auto large = [](TRibbonGroup* g, QAction* a) { g->AddLargeButton(a); };
    auto edit = [this](const char* name, const char* caption, int width, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setProperty("barKind", "Edit");
        e->setProperty("caption", U(caption));
        e->setToolTip(U(caption));
        e->setFixedWidth(width);
        e->setReadOnly(readOnly);
        Register(e);
        return e;
    };
    auto combo = [this](const char* name, const char* caption, int width, const QStringList& items, bool editable = false) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->setProperty("barKind", "Combo");
        c->setProperty("caption", U(caption));
        c->setToolTip(U(caption));
        c->setFixedWidth(width);
        c->setEditable(editable);
        c->addItems(items);
        Register(c);
        return c;
    };
    // Limits a field to max characters and, through the validator, to decimal digits only; an
    // empty field is still accepted.
    auto digits = [](QLineEdit* e, int max) {
        e->setMaxLength(max);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    };
    auto tab = [this](const char* name, const char* caption) {
        auto* t = new TRibbonTab(name, U(caption), dxRibbon1);
        Register(t);
        return t;
    };
    auto group = [this](TRibbonTab* t, const char* name, const char* caption) {
        auto* g = t->AddGroup(name, U(caption));
        Register(g);
        return g;
    };

    // Tab 1: terminals.
    TRibbonTab* tab1 = tab("dxRibbon1Tab1", "考勤机管理");
    TRibbonGroup* bar2 = group(tab1, "dxBarManager1Bar2", "终端管理");
    large(bar2, S_AddC = Command("S_AddC", "增加终端", true));
    large(bar2, S_ModifyC = Command("S_ModifyC", "修改终端", true));
    large(bar2, S_DelC = Command("S_DelC", "删除终端", true));
    TRibbonGroup* bar4 = group(tab1, "dxBarManager1Bar4", "考勤机管理");
    large(bar4, S_SyncTime = Command("S_SyncTime", "同步时间", true));
    large(bar4, S_Init = Command("S_Init", "初始化设备", true));
    bar4->AddSeparator();
    large(bar4, S_Set = Command("S_Set", "考勤机参数", true));
    large(bar4, S_SetRing = Command("S_SetRing", "打铃设置", true));
    large(bar4, S_SetGroup = Command("S_SetGroup", "时段/组 设置", true));
    large(bar4, S_Status = Command("S_Status", "状态自动切换设置", true));
    bar4->AddSeparator();
    large(bar4, S_ReadNewRec = Command("S_ReadNewRec", "读取  新记录", true));
    large(bar4, S_ReadRec = Command("S_ReadRec", "读取   全部记录", true));
    large(bar4, S_DelRec = Command("S_DelRec", "清除记录", true));
    bar4->AddSeparator();
    large(bar4, S_Backup = Command("S_Backup", "备份人员", true));
    large(bar4, S_Restore = Command("S_Restore", "恢复人员", true));

    // Tab 2: real-time monitoring.
    TRibbonTab* tab2 = tab("dxRibbon1Tab2", "实时监控");
    TRibbonGroup* bar5 = group(tab2, "dxBarManager1Bar5", "实时管理");
    large(bar5, S_Start = Command("S_Start", "启用实时", true));
    large(bar5, S_End = Command("S_End", "禁用实时", true));
    TRibbonGroup* bar6 = group(tab2, "dxBarManager1Bar6", "实时监控记录信息");
    E_Start = edit("E_Start", "开始时间", 140, true);
    E_End = edit("E_End", "结束时间", 140, true);
    E_UserCount = edit("E_UserCount", "员工总数", 140, true);
    E_IN = edit("E_IN", "签到次数", 80, true);
    E_Out = edit("E_Out", "签退次数", 80, true);
    E_Other = edit("E_Other", "其它状态次数", 80, true);
    bar6->AddItemColumn({E_Start, E_End, E_UserCount});
    bar6->AddItemColumn({E_IN, E_Out, E_Other});

    // Tab 3: staff.
    TRibbonTab* tab3 = tab("dxRibbon1Tab3", "人员管理");
    TRibbonGroup* bar7 = group(tab3, "dxBarManager1Bar7", "数据库人员管理");
    large(bar7, S_AddU = Command("S_AddU", "增加人员", true));
    large(bar7, S_ModifyU = Command("S_ModifyU", "修改人员", true));
    large(bar7, S_DelU = Command("S_DelU", "删除人员", true));
    bar7->AddSeparator();
    large(bar7, S_Move = Command("S_Move", "调动部门", true));
    large(bar7, S_SetPower = Command("S_SetPower", "设置权限", true));
    large(bar7, S_Copypower = Command("S_Copypower", "复制权限", true));
    TRibbonGroup* bar8 = group(tab3, "dxBarManager1Bar8", "人员通讯管理");
    large(bar8, S_DownFP = Command("S_DownFP", "下载指纹", true));
    large(bar8, S_UpFP = Command("S_UpFP", "上传人员及指纹", true));
    large(bar8, S_DelU2 = Command("S_DelU2", "从设备删除人员", true));
    TRibbonGroup* bar12 = group(tab3, "dxBarManager1Bar12", "人员查询");
    E_Uid = edit("E_Uid", "人员编号", 120);
    digits(E_Uid, 8);
    E_Uname = edit("E_Uname", "人员姓名", 120);
    E_Umachine = edit("E_Umachine", "所在机器", 120);
    digits(E_Umachine, 10);
    bar12->AddItemColumn({E_Uid, E_Uname, E_Umachine});
    bar12->AddSeparator();
    large(bar12, S_SearchU = Command("S_SearchU", "查询人员", true));

    // Tab 4: records.
    TRibbonTab* tab4 = tab("dxRibbon1Tab4", "记录管理");
    TRibbonGroup* bar9 = group(tab4, "dxBarManager1Bar9", "记录查询");
    // Date fields start on today's date, show year-month-day and open a calendar.
    auto date = [this](const char* name, const char* caption) {
        auto* d = new QDateEdit(QDate::currentDate(), this);
        d->setObjectName(name);
        d->setProperty("barKind", "DateCombo");
        d->setProperty("caption", U(caption));
        d->setToolTip(U(caption));
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
        d->setFixedWidth(120);
        Register(d);
        return d;
    };
    E_From = date("E_From", "开始日期");
    E_To = date("E_To", "结束日期");
    bar9->AddItemColumn({E_From, E_To});
    bar9->AddSeparator();
    large(bar9, S_Search = Command("S_Search", "查询记录", true));
    TRibbonGroup* bar10 = group(tab4, "dxBarManager1Bar10", "导出记录");
    E_Format = combo("E_Format", "导出格式", 200, Texts({"文本文件(*.txt)", "CSV 文件(*.csv)", "Excel 文件(*.xlsx)"}));
    E_Field = new TCheckComboBox(this);
    E_Field->setObjectName("E_Field");
    E_Field->setProperty("barKind", "CheckCombo");
    E_Field->setProperty("caption", U("导出字段"));
    E_Field->setToolTip(U("导出字段"));
    E_Field->setFixedWidth(200);
    E_Field->setMaxVisibleItems(10);
    for (const QString& d : Texts({"编号", "姓名", "日期/时间", "机器号", "机器名称", "状态", "状态名称", "部门", "职务"}))
        E_Field->AddCheckItem(d, false);
    E_Field->SetValue(45);
    Register(E_Field);
    // Editable, so a format that is not in the list can be typed in.
    E_DTFormat = combo("E_DTFormat", "日期格式", 200,
                       {"yyyy-mm-dd hh:mm:ss", "yyyy-m-d hh:mm:ss", "yy-mm-dd hh:mm:ss", "yyyymmddhhmmss"}, true);
    E_ULength = edit("E_ULength", "人员编号位数", 60);
    digits(E_ULength, 2);
    // The staff-number length defaults to 6, and the field accepts at most two digits.
    E_ULength->setText("6");
    E_Space = combo("E_Space", "间隔符号", 60, {",", ";", "_", "/", "-", "Tab", "Space"});
    // Index 5 selects "Tab" in the list above.
    E_Space->setCurrentIndex(5);
    E_SLength = edit("E_SLength", "间隔符号位数", 60);
    digits(E_SLength, 1);
    E_SLength->setText("1");
    bar10->AddItemColumn({E_Format, E_Field, E_DTFormat});
    bar10->AddItemColumn({E_ULength, E_Space, E_SLength});
    bar10->AddSeparator();
    large(bar10, S_Export = Command("S_Export", "导出记录", true));

    // Quick-access toolbar: colour schemes and the language.
    dxBarManager1Bar1 = new QWidget(this);
    dxBarManager1Bar1->setObjectName("dxBarManager1Bar1");
    dxBarManager1Bar1->setProperty("barKind", "Bar");
    dxBarManager1Bar1->setProperty("caption", QString());
    dxBarManager1Bar1->setProperty("quickAccess", true);
    Register(dxBarManager1Bar1);
    auto* qat = new QHBoxLayout(dxBarManager1Bar1);
    qat->setContentsMargins(4, 0, 6, 2);
    qat->setSpacing(2);
    m_schemeGroup = new QActionGroup(this);
    m_schemeGroup->setExclusive(true);
    // Loops over the addresses of the three members and stores each action in its member at the
    // end of its pass; the name and caption are picked by comparing addresses. Unlike other
    // commands, these are enabled at once, checkable and exclusive in m_schemeGroup, so exactly
    // one scheme stays checked.
    for (QAction** slot : {&S_blue, &S_Black, &S_Silver}) {
        const char* name = slot == &S_blue ? "S_blue" : slot == &S_Black ? "S_Black" : "S_Silver";
        QAction* a = Command(name, slot == &S_blue ? "Blue" : slot == &S_Black ? "Black" : "Silver", false);
        a->setEnabled(true);
        a->setCheckable(true);
        m_schemeGroup->addAction(a);
        auto* b = new QToolButton(dxBarManager1Bar1);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(14, 14));
        b->setAutoRaise(true);
        b->setProperty("quickButton", true);
        qat->addWidget(b);
        *slot = a;
    }
    // Blue is checked to match the ApplyColorScheme("Blue") call at the end of the constructor;
    // ApplyWindowSettings later checks the saved scheme.
    S_blue->setChecked(true);
    connect(S_blue, &QAction::triggered, this, &TFrmMain::S_blueClick);
    connect(S_Black, &QAction::triggered, this, &TFrmMain::S_BlackClick);
    connect(S_Silver, &QAction::triggered, this, &TFrmMain::S_SilverClick);
    qat->addSpacing(8);
    C_Language = new QComboBox(dxBarManager1Bar1);
    C_Language->setObjectName("C_Language");
    C_Language->setProperty("barKind", "Combo");
    C_Language->setProperty("caption", U("语言"));
    C_Language->setToolTip(U("语言"));
    C_Language->setFixedWidth(100);
    Register(C_Language);
    qat->addWidget(BarItemLabel(C_Language));
    qat->addWidget(C_Language);
    // Fires on every index change, including the one ApplyWindowSettings makes, which is how the
    // saved language gets applied.
    connect(C_Language, &QComboBox::currentIndexChanged, this, &TFrmMain::C_LanguageChange);

    // Application menu.
    S_BaseSet = Command("S_BaseSet", "基本参数设置", false);
    S_State = Command("S_State", "设置考勤状态", false);
    S_AutoDown = Command("S_AutoDown", "定时下载记录", false);
    S_OP = Command("S_OP", "设置管理密码", false);
    S_DB = Command("S_DB", "设置数据库连接", false);
    S_Exit = Command("S_Exit", "退出系统", false);
    // S_AutoDown is left out of this loop, so it stays disabled like the ribbon commands.
    for (QAction* a : {S_BaseSet, S_State, S_OP, S_DB, S_Exit}) a->setEnabled(true);
    connect(S_BaseSet, &QAction::triggered, this, &TFrmMain::S_BaseSetClick);
    connect(S_State, &QAction::triggered, this, &TFrmMain::S_StateClick);
    connect(S_OP, &QAction::triggered, this, &TFrmMain::S_OPClick);
    connect(S_DB, &QAction::triggered, this, &TFrmMain::S_DBClick);
    connect(S_Exit, &QAction::triggered, this, &TFrmMain::S_ExitClick);
    dxBarApplicationMenu1 = new QMenu(this);
    dxBarApplicationMenu1->setObjectName("dxBarApplicationMenu1");
    dxBarApplicationMenu1->addActions({S_BaseSet, S_State, S_AutoDown});
    dxBarApplicationMenu1->addSeparator();
    dxBarApplicationMenu1->addActions({S_OP, S_DB});
    dxBarApplicationMenu1->addSeparator();
    dxBarApplicationMenu1->addAction(S_Exit);
    dxBarApplicationMenu1Button = new QToolButton(this);
    dxBarApplicationMenu1Button->setObjectName("dxBarApplicationMenu1Button");
    dxBarApplicationMenu1Button->setIcon(ProgramIcon());
    dxBarApplicationMenu1Button->setIconSize(QSize(26, 26));
    dxBarApplicationMenu1Button->setMenu(dxBarApplicationMenu1);
    dxBarApplicationMenu1Button->setPopupMode(QToolButton::InstantPopup);
    dxBarApplicationMenu1Button->setAutoRaise(true);
    dxBarApplicationMenu1Button->setProperty("appButton", true);

    // Popup menus of the terminal list, the department tree and the staff grid.
    S_All = Command("S_All", "全选", false);
    S_Other = Command("S_Other", "反选", false);
    S_MachineNumber = Command("S_MachineNumber", "设置机器号", false);
    S_Setlan = Command("S_Setlan", "设置网络参数", false);
    S_UnitInfo = Command("S_UnitInfo", "终端信息", false);
    S_OpenDoor = Command("S_OpenDoor", "软件开门", false);
    S_Message = Command("S_Message", "消息管理", false);
    S_AttPic = Command("S_AttPic", "比对图像管理", false);
    S_ClearMG = Command("S_ClearMG", "清除管理员", false);
    S_DownLoadLog = Command("S_DownLoadLog", "下载日志", false);
    S_ListLog = Command("S_ListLog", "查看日志", false);
    dxPopupMenu1 = new QMenu(this);
    dxPopupMenu1->setObjectName("dxPopupMenu1");
    dxPopupMenu1->addActions({S_All, S_Other});
    dxPopupMenu1->addSeparator();
    dxPopupMenu1->addActions({S_MachineNumber, S_Setlan, S_UnitInfo, S_OpenDoor, S_Message, S_AttPic, S_ClearMG});
    dxPopupMenu1->addSeparator();
    dxPopupMenu1->addActions({S_DownLoadLog, S_ListLog});
    S_AddD = Command("S_AddD", "增加部门", false);
    S_ModifyD = Command("S_ModifyD", "修改部门", false);
    S_DelD = Command("S_DelD", "删除部门", false);
    dxPopupMenu2 = new QMenu(this);
    dxPopupMenu2->setObjectName("dxPopupMenu2");
    dxPopupMenu2->addActions({S_AddD, S_ModifyD, S_DelD});
    S_AllU = Command("S_AllU", "全选", false);
    S_NoneU = Command("S_NoneU", "全不选", false);
    dxPopupMenu3 = new QMenu(this);
    dxPopupMenu3->setObjectName("dxPopupMenu3");
    dxPopupMenu3->addActions({S_AllU, S_NoneU});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_Move, S_Copypower});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_AddU, S_ModifyU, S_DelU});

    // Items of the design that no bar shows.
    S_UP = Command("S_UP", "S_UP", false);
    // These items and the three buttons below are created and registered so they exist under their
    // names, but no bar places them; the combo, the edit and the buttons are hidden.
    S_Left = Command("S_Left", "S_Left", false);
    dxBarButton1 = Command("dxBarButton1", "dxBarButton1", false);
    dxBarButton2 = Command("dxBarButton2", "dxBarButton2", false);
    S_SetMCard = Command("S_SetMCard", "S_SetMCard", false);
    C_DeviceType = combo("C_DeviceType", "C_DeviceType", 100, {});
    C_DeviceType->hide();
    E_FormatTime = edit("E_FormatTime", "E_FormatTime", 100);
    E_FormatTime->hide();
    for (QPushButton** b : {&Button1, &Button2, &Button3}) {
        const char* name = b == &Button1 ? "Button1" : b == &Button2 ? "Button2" : "Button3";
        *b = new QPushButton(name, this);
        (*b)->setObjectName(name);
        (*b)->hide();
        Register(*b);
    }

    // The application button goes in the top-left corner of the tab bar and the quick-access bar
    // in the top-right corner.
    dxRibbon1->setCornerWidget(dxBarApplicationMenu1Button, Qt::TopLeftCorner);
    dxRibbon1->setCornerWidget(dxBarManager1Bar1, Qt::TopRightCorner);
    connect(dxRibbon1, &QTabWidget::currentChanged, this, &TFrmMain::dxRibbon1TabChanged);
}

void TFrmMain::BuildViews()
{
    auto* central = new QWidget(this);
    central->setObjectName("FrmMainClient");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dxRibbon1);

    // The upper pane holds the area tree and the terminal list; the lower pane holds the stacked
    // views.
    cxSplitter1 = new QSplitter(Qt::Vertical, central);
    cxSplitter1->setObjectName("cxSplitter1");
    cxSplitter1->setHandleWidth(3);
    layout->addWidget(cxSplitter1, 1);

    Panel4 = new QWidget(cxSplitter1);
    Panel4->setObjectName("Panel4");
    auto* top = new QHBoxLayout(Panel4);
    top->setContentsMargins(2, 2, 2, 0);
    top->setSpacing(2);
    cxTreeView2 = new QTreeWidget(Panel4);
    cxTreeView2->setObjectName("cxTreeView2");
    cxTreeView2->setHeaderHidden(true);
    cxTreeView2->setFixedWidth(139);
    auto* all = new QTreeWidgetItem(cxTreeView2, {U("所有组")});
    // The area tree has a root "所有组" with five numbered groups beneath it, and the root starts
    // selected.
    for (int i = 1; i <= 5; ++i) new QTreeWidgetItem(all, {U("第%1组").arg(i)});
    cxTreeView2->setCurrentItem(all);
    Register(cxTreeView2);
    cxListView1 = new QListView(Panel4);
    cxListView1->setObjectName("cxListView1");
    cxListView1->setViewMode(QListView::IconMode);
    cxListView1->setIconSize(QSize(48, 48));
    cxListView1->setResizeMode(QListView::Adjust);
    cxListView1->setMovement(QListView::Static);
    // The custom policy makes a right click emit customContextMenuRequested, which opens
    // dxPopupMenu1 at the click. The department tree and staff grid below do the same with
    // dxPopupMenu2 and dxPopupMenu3.
    cxListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu1->popup(cxListView1->viewport()->mapToGlobal(pos)); });
    top->addWidget(cxTreeView2);
    top->addWidget(cxListView1, 1);

    Panel1 = new QStackedWidget(cxSplitter1);
    Panel1->setObjectName("Panel1");
    // Only the lower pane takes extra height when the window grows; the initial split is 125
    // pixels above 500.
    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({125, 500});

    cxGrid3 = MakeGrid(Panel1, "cxGrid3", "cxGrid3DBTableView1",
        Texts({"编号", "姓名", "日期/时间", "状态", "状态说明", "机器号", "机器序列号", "机器名称", "部门", "职务",
               "工作码", "比对方式", "比对方式"}));
    // Column 11 is the first of the record grid's two "比对方式" columns.
    cxGrid3->setColumnHidden(11, true);
    cxGrid1 = MakeGrid(Panel1, "cxGrid1", "cxGrid1DBTableView1",
        Texts({"编号", "姓名", "日期/时间", "状态说明", "机器号", "机器序列号", "机器名称", "部门", "职务", "工作码",
               "比对方式", "比对方式"}));

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName("Panel2");
    auto* staff = new QHBoxLayout(Panel2);
    staff->setContentsMargins(0, 0, 0, 0);
    auto* staffSplit = new QSplitter(Qt::Horizontal, Panel2);
    staffSplit->setObjectName("cxSplitter2");
    staff->addWidget(staffSplit);
    cxTreeView1 = new QTreeWidget(staffSplit);
    cxTreeView1->setObjectName("cxTreeView1");
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxTreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu2->popup(cxTreeView1->viewport()->mapToGlobal(pos)); });
    // Fifteen columns, followed by ten fingerprint columns at indexes 15 to 24 and a final
    // password column at index 25: 26 columns in all.
    QStringList staffColumns = Texts({"编号", "卡号", "姓名", "性别", "密码", "验证方式", "职务", "出生日期", "聘用日期",
                                      "联系电话", "联系地址", "机器", "", "组号", "比对方式"});
    for (int i = 1; i <= 10; ++i) staffColumns << U("指纹%1").arg(i);
    staffColumns << U("密码");
    cxGrid2 = MakeGrid(staffSplit, "cxGrid2", "cxGrid2DBTableView1", staffColumns);
    // Hides 密码, 验证方式, the untitled column, 组号 and 比对方式.
    for (int hidden : {4, 5, 12, 13, 14}) cxGrid2->setColumnHidden(hidden, true);
    cxGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu3->popup(cxGrid2->viewport()->mapToGlobal(pos)); });
    // The department tree starts 139 pixels wide, like the area tree, and only the grid stretches
    // with the window.
    staffSplit->setSizes({139, 800});
    staffSplit->setStretchFactor(1, 1);
    Register(cxTreeView1);

    cx_info = new QPlainTextEdit(Panel1);
    cx_info->setObjectName("cx_info");
    cx_info->setReadOnly(true);
    cx_info->setLineWrapMode(QPlainTextEdit::NoWrap);

    // Created in this order, so the memo lies on top: tab 1 is active at start.
    for (QWidget* view : {static_cast<QWidget*>(cxGrid3), static_cast<QWidget*>(cxGrid1), Panel2,
                          static_cast<QWidget*>(cx_info)})
        Panel1->addWidget(view);
    Panel1->setCurrentWidget(cx_info);
    Register(cxGrid3);
    Register(cxGrid1);
    Register(cxGrid2);

    setCentralWidget(central);
}

void TFrmMain::BuildStatusBar()
{
    SB_ = new QStatusBar(this);
    SB_->setObjectName("SB_");
    SB_->setSizeGripEnabled(false);
    SB_Text = new QLabel(SB_);
    SB_Text->setObjectName("SB_Text");
    SB_Text->setMinimumWidth(100);
    SB_Text->setFixedWidth(250);
    SB_->addWidget(SB_Text);

    auto* container = new QWidget(SB_);
    container->setObjectName("SB_Panel1");
    container->setMinimumWidth(100);
    // 160 pixels for the progress bar plus 66 for the stop panel.
    container->setFixedWidth(160 + 66);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(2);
    PB_ = new QProgressBar(container);
    PB_->setObjectName("PB_");
    PB_->setRange(0, 100);
    PB_->setValue(0);
    PB_->setTextVisible(false);
    PB_->setFixedHeight(14);
    row->addWidget(PB_, 1);
    Panel3 = new QFrame(container);
    Panel3->setObjectName("Panel3");
    Panel3->setAutoFillBackground(true);
    auto* stopRow = new QHBoxLayout(Panel3);
    stopRow->setContentsMargins(1, 0, 1, 0);
    SP_Stop = new QToolButton(Panel3);
    SP_Stop->setObjectName("SP_Stop");
    SP_Stop->setText(U("停止"));
    SP_Stop->setIcon(CommandIcon("SP_Stop"));
    SP_Stop->setIconSize(QSize(14, 14));
    SP_Stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SP_Stop->setAutoRaise(true);
    SP_Stop->setFixedSize(60, 20);
    // The stop button starts disabled, and FormCreate disables it again after the database opens.
    SP_Stop->setEnabled(false);
    stopRow->addWidget(SP_Stop);
    row->addWidget(Panel3);
    SB_->addPermanentWidget(container);
    Register(SP_Stop);
    setStatusBar(SB_);
}

// ---- colour schemes -------------------------------------------------------------

QString TFrmMain::ColorSchemeName() const { return ActiveColorScheme().Name; }

// Sets the active scheme, reads the style sheet from the resource and replaces each {token} with
// the "#rrggbb" name of a scheme colour; for example, "{frame}" becomes the Frame colour. The
// Black scheme uses a fixed light status text and a grey disabled colour instead of its own. At
// the end, the quick-access action for the scheme is checked, and the exclusive group unchecks the
// others.
void TFrmMain::ApplyColorScheme(const QString& style)
{
    SetActiveColorScheme(style);
    const TColorScheme& s = ActiveColorScheme();
    const bool dark = s.Name == QLatin1String("Black");
    const QString statusText = dark ? "#f2f2f2" : s.Text.name();
    QFile file(QStringLiteral(":/ui/MainWindow.qss"));
    file.open(QIODevice::ReadOnly);
    QString sheet = QString::fromUtf8(file.readAll());
    const QList<std::pair<const char*, QString>> colours{
        {"{frame}", s.Frame.name()}, {"{tabText}", s.TabText.name()}, {"{top}", s.RibbonTop.name()},
        {"{bottom}", s.RibbonBottom.name()}, {"{band}", s.GroupBand.name()}, {"{header}", s.GroupHeaderFont.name()},
        {"{border}", s.GroupBorder.name()}, {"{text}", s.Text.name()}, {"{hover}", s.Hover.name()},
        {"{pressed}", s.Pressed.name()}, {"{disabled}", dark ? "#8a8a8a" : "#8d97a5"},
        {"{statusTop}", s.StatusTop.name()}, {"{statusBottom}", s.StatusBottom.name()},
        {"{statusText}", statusText}, {"{panel3}", s.Panel3.name()}};
    for (const auto& [token, colour] : colours) sheet.replace(QLatin1String(token), colour);
    setStyleSheet(sheet);

    // Panel3's background and the stop button's text colour are set through palettes in addition
    // to the style sheet.
    QPalette panel = Panel3->palette();
    panel.setColor(QPalette::Window, s.Panel3);
    Panel3->setPalette(panel);
    QPalette stop = SP_Stop->palette();
    stop.setColor(QPalette::ButtonText, s.GroupHeaderFont);
    SP_Stop->setPalette(stop);

    for (QAction* a : m_schemeGroup->actions()) {
        // Any action other than Black or Silver stands for Blue.
        const QString scheme = a == S_Black ? "Black" : a == S_Silver ? "Silver" : "Blue";
        if (scheme == s.Name) a->setChecked(true);
    }
    SB_->update();
}

void TFrmMain::S_blueClick() { ApplyColorScheme("Blue"); }
void TFrmMain::S_BlackClick() { ApplyColorScheme("Black"); }
void TFrmMain::S_SilverClick() { ApplyColorScheme("Silver"); }

// ---- language --------------------------------------------------------------------

QString TFrmMain::SelectedLanguage() const
{
    // Item data keeps the file's name, so a translated item list still names its file.
    const int i = C_Language->currentIndex();
    return i < 0 ? QString() : C_Language->itemData(i).toString();
}

void TFrmMain::C_LanguageChange()
{
    CurrentLanguageName = SelectedLanguage();
    LoadLanguageOptions();
    ApplyFontSet(this);
    ApplyMainFormLanguage(this);
}

// ---- start-up ----------------------------------------------------------------------

void TFrmMain::ApplyWindowSettings()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // LoadSettingsValues gets the primary screen's size, or 1366 x 768 when there is no screen.
    const TWindowSettings settings = LoadSettingsValues(screen ? screen->size() : QSize(1366, 768));
    ApplyColorScheme(settings.Style);
    resize(settings.FormWidth, settings.FormHeight);
    move(0, 0);
    // FormCreate left the combo at index -1, so selecting any matching item changes the index and
    // fires C_LanguageChange. The loop stops at the first item whose stored file name equals the
    // saved one.
    for (int i = 0; i < C_Language->count(); ++i) {
        if (C_Language->itemData(i).toString() == settings.Language) {
            C_Language->setCurrentIndex(i); // runs C_LanguageChange
            return;
        }
    }
    // No language file for the saved name: LoadSettingsValues set the default font,
    // code page and message captions; the caption keeps the built-in text.
    setWindowTitle(StripVersionSuffix(windowTitle()) + QString::fromUtf16(kVersionSuffix));
    // The version suffix is stripped before it is appended, so repeated calls leave a single
    // suffix; AppTitle keeps the resulting caption.
    AppTitle = windowTitle();
}

// Returns false only when the login fails; on every other path the window opens. m_startup starts
// as StepFailed and becomes LoginFailed, DatabaseFailed or Complete depending on where the steps
// stop. When the data folders cannot be created, it stays StepFailed even after a good login.
bool TFrmMain::FormCreate(const QString& appFolder)
{
    m_startup = TStartup::StepFailed;
    AppPath = QDir(appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : appFolder).absolutePath();
    // The path always ends with a slash; for example, "/opt/app" becomes "/opt/app/".
    if (!AppPath.endsWith(QLatin1Char('/'))) AppPath += QLatin1Char('/');
    // The settings and language files of older versions hold text in this code page.
    AnsiCodePage = LocaleAnsiCodePage();
    Panel1->setCurrentWidget(cx_info);
    // Any notifier left from an earlier call is deleted first. The new one is marked as owned so
    // the destructor or FormClose releases it.
    delete PopUp;
    PopUp = new TPopUp;
    m_ownsPopUp = true;
    // The connection records are owned by their connections (terminal/PeerServer.h);
    // nothing is shared with another thread, so no lock is made.
    {
        // The blocker keeps the clearing and refilling of the combo from running C_LanguageChange.
        // Index -1 leaves no language chosen until ApplyWindowSettings picks the saved one.
        const QSignalBlocker block(C_Language);
        C_Language->clear();
        for (const QString& name : ListLanguages()) C_Language->addItem(name, name);
        C_Language->setCurrentIndex(-1);
    }
    ApplyWindowSettings();
    SysParam.TemplatesLoaded = false;
    // Without its folders the window opens without the later steps, but never
    // without the login.
    QString error;
    if (!CreateDataFolders(&error)) {
        AppMessageBox(error, MsgCaption1, MbWarning, this);
        return LoginPassed();
    }
    // Built before the login, so the tables exist for every later step.
    InitBig5GbkTables();
    // A failed login ends the program before the database is touched.
    if (!LoginPassed()) return false;
    DBConnected = false;
    // Any earlier connection is closed before DBConnStr is opened.
    DM->Close();
    if (!DM->Open(DBConnStr)) {
        AppMessageBox(Res("LinkDBError", "数据库连接失败，请重新配置数据库！"), MsgCaption1, MbNotice,
                      this);
        m_startup = TStartup::DatabaseFailed;
        // A failed database still opens the window, marked DatabaseFailed, and the steps that need
        // the database are skipped.
        return true;
    }
    DBConnected = true;
    Busy = false;
    SP_Stop->setEnabled(false);
    // What the upgrade could not do is told in the memo; the program goes on.
    UpgradeDatabase();
    for (const QString& failure : DM->UpgradeErrors) cx_info->appendPlainText(StampedLine(QString(), failure));
    // The terminal list, the status table and the download schedule load only after the database
    // has opened and been upgraded.
    LoadTerminalList();
    LoadStatusTable();
    ScheduleAutoDownload();
    cxTreeView2->expandAll();
    // finish releases any earlier result before the machine query runs again.
    DM->QryMachine.finish();
    DM->QryMachine.exec();
    // The speech queue is cleared, and the voice thread starts only when text-to-speech is
    // enabled.
    SpeakText.Clear();
    if (SysParam.EnableTTS) StartVoiceThread();
    // A port in use leaves the program without the server for this run.
    Server->Start(quint16(SysParam.NETPort));
    m_startup = TStartup::Complete;
    return true;
}

bool TFrmMain::LoginPassed()
{
    // With no administrator password, no login dialog is shown.
    if (AdminPwd.isEmpty()) return true;
    TFrmLogin login(this);
    login.exec();
    if (login.Ok()) {
        // Not written is not fatal: the next login tries again.
        if (QString error; !ReplaceScrambledAdminPwd(&error)) qWarning("%s", qPrintable(error));
        return true;
    }
    // Recording LoginFailed lets callers tell a refused login apart from the other failed steps.
    m_startup = TStartup::LoginFailed;
    return false;
}

void TFrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Only the first show the program itself requests runs FormShow, and m_shown keeps it to one
    // run.
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}

void TFrmMain::FormShow()
{
    // The memory record table is opened once and left open on later calls.
    if (!DM->MemRecord.Active()) DM->MemRecord.Open();
    // Without a database the steps that query it are skipped (one notice was enough).
    if (DBConnected) {
        // LoadDeptTree() and cxTreeView1Click() — the staff unit.
        DM->QryRecStatus.finish();
        DM->QryRecStatus.exec();
    }
    // The device profile is applied whether or not a database is connected.
    ApplyDeviceTypeProfile();
    // The user control log is created only when a database is connected.
    if (DBConnected) CreateUserCtrlLog();
}

void TFrmMain::ApplyDeviceTypeProfile()
{
    const TDeviceProfile& p = CurrentDeviceProfile();
    // Each command is shown only when the current terminal family has the feature, and both log
    // commands follow OperationLogs. A hidden action disappears from the ribbon and the popup menu
    // alike.
    const std::pair<QAction*, bool> commands[] = {
        {S_SetRing, p.Bells},          {S_SetGroup, p.AccessGroups},      {S_Message, p.Messages},
        {S_Status, p.StatusSwitch},    {S_OpenDoor, p.OpenDoor},          {S_Setlan, p.NetworkSetup},
        {S_DownFP, p.FingerDownload},  {S_AttPic, p.AttPictures},         {S_ClearMG, p.ClearManagers},
        {S_DownLoadLog, p.OperationLogs}, {S_ListLog, p.OperationLogs}};
    for (const auto& [action, shown] : commands) action->setVisible(shown);
    // Staff grid: card number (column 2), fingerprints 1-2 (16, 17) and 3-10 (18-25).
    cxGrid2->setColumnHidden(1, !p.CardColumn);
    for (int c = 15; c <= 16; ++c) cxGrid2->setColumnHidden(c, !p.Fingers1To2);
    for (int c = 17; c <= 24; ++c) cxGrid2->setColumnHidden(c, !p.Fingers3To10);
}

// ---- views -------------------------------------------------------------------------

void TFrmMain::dxRibbon1TabChanged(int index)
{
    // Ends monitoring through its own command so S_End's handler runs, and stops the refresh timer
    // even when monitoring was not on.
    auto endMonitoring = [this] {
        if (S_End->isEnabled()) S_End->trigger();
        Timer1->stop();
    };
    switch (index) {
    case 0:
        Panel1->setCurrentWidget(cx_info);
        RecordQuery->CloseQuery();
        endMonitoring();
        break;
    case 1:
        Panel1->setCurrentWidget(cxGrid1);
        RecordQuery->CloseQuery();
        // The timer restarts only while monitoring is running, that is, with S_Start disabled and
        // S_End enabled; otherwise entering this tab leaves it stopped.
        if (!S_Start->isEnabled() && S_End->isEnabled()) Timer1->start();
        break;
    case 2:
        Panel1->setCurrentWidget(Panel2);
        RecordQuery->CloseQuery();
        endMonitoring();
        // cxTreeView1Click() reloads the staff grid — the staff unit.
        break;
    case 3:
        // The records tab keeps the record query open; the other three tabs close it.
        Panel1->setCurrentWidget(cxGrid3);
        endMonitoring();
        break;
    default: break;
    }
}

void TFrmMain::BuildRecordQuery()
{
    TMainQueryWidgets w;
    w.Owner = this;
    w.E_From = E_From;
    w.E_To = E_To;
    w.S_Search = S_Search;
    w.E_Format = E_Format;
    w.E_Field = E_Field;
    w.E_DTFormat = E_DTFormat;
    w.E_ULength = E_ULength;
    w.E_Space = E_Space;
    w.E_SLength = E_SLength;
    w.S_Export = S_Export;
    w.cxGrid3 = cxGrid3;
    w.PB_ = PB_;
    w.SP_Stop = SP_Stop;
    // The query gets the ribbon fields, the record grid and the progress controls, plus two
    // callbacks: one refuses work while the window is busy, and the other locks or unlocks the
    // window.
    RecordQuery = new TMainQuery(w, [this] { return RefuseWhileBusy(); }, [this](bool locked) { LockWindow(locked); }, this);
}

// ---- commands ----------------------------------------------------------------------

void TFrmMain::S_DBClick()
{
    const QString chosen = PromptDataSource(this, DBConnStr);
    // A cancelled dialog returns the old string, so both cancelling and choosing the same string
    // leave the database untouched.
    if (chosen == DBConnStr) return;
    const bool wasOpen = DM->IsOpen();
    RecordQuery->CloseQuery();   // its rows belong to the connection being closed
    DM->Close();
    // The new string is kept only once it has opened, so a mistyped one never
    // stops the next start.
    if (DM->Open(chosen)) {
        QString error;
        if (!SaveDBConnection(chosen, &error)) {
            AppMessageBox(error, MsgCaption1, MbWarning, this);
            DM->Close();
            // The old connection is reopened only if it had been open, and DBConnected records
            // whether that reopen worked.
            DBConnected = wasOpen && DM->Open(DBConnStr);
            return;
        }
        DBConnStr = chosen;
        DBConnected = true;
        AppMessageBox(Res("LinkDB", "数据库设置成功，需要重新登录软件！"), MsgCaption1, MbNotice, this);
        // The program ends without its close handler; the next start uses the new database.
        m_terminateRequested = true;
        // Inside the message loop: end it now. (Without a running loop the caller
        // sees TerminateRequested().)
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
        return;
    }
    AppMessageBox(Res("LinkDBError", "数据库连接失败，请重新配置数据库！"), MsgCaption1, MbNotice, this);
    // As above, the old connection comes back only if it had been open.
    DBConnected = wasOpen && DM->Open(DBConnStr);
}

void TFrmMain::S_OPClick()
{
    TFrmSetPwd dlg(this);
    ExecDialog(dlg);
}

void TFrmMain::S_BaseSetClick()
{
    // Links take their read time-out from SysParam when they open: nothing more to set.
    TFrmBaseSet dlg({nullptr,
                     [](bool on) { on ? StartVoiceThread() : StopVoiceThread(); },
                     [this](int port) {
                         // Port change: returns false when there is no server. Otherwise it drops
                         // every connected terminal, stops the server and reports whether it
                         // starts on the new port.
                         if (!Server) return false;
                         Server->DisconnectAll();
                         Server->Stop();
                         return Server->Start(quint16(port));
                     }},
                    this);
    ExecDialog(dlg);
}

void TFrmMain::S_StateClick()
{
    TFrmStatus dlg(*DM,
                   [this](const TBatchRoutine& routine) {
                       // The status-list batch member holds the dialog's routine only while
                       // BatchSetStatusList runs and is reset to nullptr right after, so the
                       // member keeps no routine once the batch returns.
                       BatchMember(bkStatusList).Routine = routine;
                       BatchSetStatusList();
                       BatchMember(bkStatusList).Routine = nullptr;
                   },
                   this);
    ExecDialog(dlg);
}

void TFrmMain::S_ExitClick() { close(); }

// ---- shutdown ----------------------------------------------------------------------

void TFrmMain::closeEvent(QCloseEvent* e)
{
    // After a database change, m_terminateRequested accepts the close without FormClose's
    // confirmation and settings save. Otherwise FormClose decides, and a refusal keeps the window
    // open.
    if (m_terminateRequested || FormClose()) e->accept();
    else e->ignore();
}

bool TFrmMain::WriteExitSettings(QString* error)
{
    TExitSettings exit;
    // The last run time comes from the program clock, and the language is saved by its file name
    // rather than by the text shown.
    exit.LastRunTime = currentClock().now();
    exit.Language = SelectedLanguage();
    exit.FormWidth = width();
    exit.FormHeight = height();
    exit.Style = ColorSchemeName();
    // ViewAtTop is always false, and ViewLength is the terminal list's current width.
    exit.ViewAtTop = false;
    exit.ViewLength = cxListView1->width();
    return SaveExitSettings(exit, error);
}

bool TFrmMain::FormClose()
{
    // Any answer other than OK cancels the close before anything is stopped or saved.
    if (AppMessageBox(Res("ExitSystem", "确定要退出通讯软件吗？"), MsgCaption2, MbConfirm, this) != IDOK)
        return false;
    // Ends monitoring through its command when monitoring is running.
    if (S_End->isEnabled()) S_End->trigger();
    // A settings file that cannot be written loses only the window's keys: report it
    // and close anyway, rather than keep the program from ever closing.
    QString error;
    if (!WriteExitSettings(&error)) AppMessageBox(error, MsgCaption1, MbWarning, this);
    if (m_ownsPopUp) {
        delete PopUp;
        PopUp = nullptr;
        // Cleared here so the destructor does not delete the notifier a second time.
        m_ownsPopUp = false;
    }
    // Also when speech was turned off meanwhile: stopping is harmless when none runs.
    StopVoiceThread();
    // The connected-in terminals are let go and the server stops; each connection
    // releases its own record.
    Server->DisconnectAll();
    Server->Stop();
    return true;
}
