#include "ui/window/UnitMain.h"
#include "ui/window/BatchRunner.h"
#include "ui/window/MainController.h"
#include "ui/window/MainMonitoring.h"
#include "ui/window/MainQuery.h"
#include "ui/window/MainRecords.h"
#include "ui/widgets/ProgressBar.h"
#include "ui/window/MainSettings.h"
#include "ui/window/MainStaff.h"
#include "ui/window/StaffView.h"
#include "ui/window/MainTerminals.h"
#include "ui/window/MainWindowLink.h"
#include "terminal/LinkLayer.h"
#include "ui/widgets/TerminalList.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/widgets/RibbonIcons.h"
#include "ui/dialogs/settings/UnitBaseSet.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/dialogs/terminal/UnitStatus.h"
#include "ui/dialogs/DialogExec.h"

#include "codepage/Big5Gbk.h"
#include "core/DeviceProfile.h"
#include "core/gui/ColorScheme.h"
#include "core/gui/SaveFailedBox.h"
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"
#include "core/gui/UnitLogin.h"
#include "core/gui/UnitSetpwd.h"
#include "core/Language.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/WholeFileCheck.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/RunMarker.h"
#include "terminal/LinkLayer.h"
#include "terminal/PeerServer.h"
#include "terminal/WindowLink.h"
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
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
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

namespace {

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

// The steps of the start-up that the bar counts once the window shows: the whole file
// read (after an unclean end), the upgrade, the template folder's sweeps.
constexpr int StartSteps = 3;

QStringList Texts(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list) out << U(s);
    return out;
}

} // namespace

static void InitMainWindowResources() { Q_INIT_RESOURCE(MainWindow); }

TFrmMain::TFrmMain(QWidget* parent) : TMainShell(parent)
{
    InitMainWindowResources();
    setObjectName("FrmMain");
    setWindowTitle(U("通讯软件"));
    setWindowIcon(ProgramIcon());
    QFont designFont(U("宋体"), 9);
    setFont(designFont);
    ApplyFontSet(this); // installs the CJK substitutes for the design font

    dxRibbon1 = new QTabWidget(this);
    BuildViews();
    BuildStatusBar();
    TerminalRows = new TTerminalListModel(this);
    m_link = std::make_unique<TMainWindowLink>(*this);
    m_batches = std::make_unique<TBatchRunner>(
        TBatchRunnerParts{TerminalRows, m_link.get(), this, {dxRibbon1, cxListView1, cxTreeView2}, SP_Stop});
    BuildRibbon();
    ApplyColorScheme("Blue");
    // A command's statement that waits for another program's lock serves the window, and
    // the stop button ends the wait; no timer pass or other command starts meanwhile.
    SetLockWaitHooks({[] { return Busy; }, [this](bool waiting) { SayLockWait(waiting); }});
}

TFrmMain::~TFrmMain()
{
    // A window closed without its close handler (tests, a terminate request) still
    // releases the notifier it made.
    if (m_ownsPopUp) {
        delete PopUp;
        PopUp = nullptr;
    }
    if (!m_runMarker.isEmpty()) EndRunMarker(m_runMarker);
    SetDbDamageNotice({});
    SetLockWaitHooks({});
}

void TFrmMain::SayLockWait(bool waiting)
{
    if (waiting) {
        m_lineBeforeLockWait = SB_Text->text();
        SB_Text->setText(Msg("MsgWaitingForOtherProgram", "正在等待其他程序写完数据库..."));
    } else {
        SB_Text->setText(m_lineBeforeLockWait);
    }
}

void TFrmMain::Register(QObject* component) { m_components.append(component); }

WindowLink& TFrmMain::Link() { return *m_link; }

int TFrmMain::CurrentTab() const { return dxRibbon1->currentIndex(); }

int TFrmMain::CheckedTerminalCount() const { return TerminalRows->CheckedCount(); }

void TFrmMain::SP_StopClick()
{
    if (!Busy) return;
    if (AppMessageBox(Msg("Msg109", "确定要结束当前的操作吗？"), MsgCaption2, MbConfirm, this) == IDCANCEL) return;
    Busy = false;
    SP_Stop->setEnabled(false);
    // A wait for the terminal's answer does not hold the stop, nor does anything go out after it.
    StopExchange();
}

void TFrmMain::BuildRibbon()
{
    dxRibbon1->setObjectName("dxRibbon1");
    dxRibbon1->setDocumentMode(false);
    dxRibbon1->setFixedHeight(148);
    dxRibbon1->tabBar()->setExpanding(false);
    dxRibbon1->tabBar()->setDrawBase(false);

    // Whoever handles a command makes it; the terminals tab shows the downloads of the
    // records controller and the backup and restore of the staff controller, so those
    // come first. Each tab takes its own place whatever the order.
    m_records = new TMainRecords(*this);
    m_staff = new TMainStaff(*this, cxTreeView1, cxGrid2);
    m_terminals = new TMainTerminals(*this, cxListView1, cxTreeView2,
                                     {m_records->S_ReadNewRec, m_records->S_ReadRec, m_staff->S_Backup, m_staff->S_Restore});
    m_monitoring = new TMainMonitoring(*this, cxGrid1);
    m_query = new TMainQuery(*this, cxGrid3, PB_, SP_Stop);
    // The tab made first became the current one: the window opens on the terminals tab.
    dxRibbon1->setCurrentIndex(TabTerminals);
    BuildQuickAccess();
    m_settings = new TMainSettings(*this, m_records->S_AutoDown);
    dxBarApplicationMenu1Button = new QToolButton(this);
    dxBarApplicationMenu1Button->setObjectName("dxBarApplicationMenu1Button");
    dxBarApplicationMenu1Button->setIcon(ProgramIcon());
    dxBarApplicationMenu1Button->setIconSize(QSize(26, 26));
    dxBarApplicationMenu1Button->setMenu(m_settings->dxBarApplicationMenu1);
    dxBarApplicationMenu1Button->setPopupMode(QToolButton::InstantPopup);
    dxBarApplicationMenu1Button->setAutoRaise(true);
    dxBarApplicationMenu1Button->setProperty("appButton", true);
    BuildDesignOnlyItems();

    dxRibbon1->setCornerWidget(dxBarApplicationMenu1Button, Qt::TopLeftCorner);
    dxRibbon1->setCornerWidget(dxBarManager1Bar1, Qt::TopRightCorner);
    connect(dxRibbon1, &QTabWidget::currentChanged, this, &TFrmMain::dxRibbon1TabChanged);
    connect(SP_Stop, &QToolButton::clicked, this, &TFrmMain::SP_StopClick);
}

void TFrmMain::BuildQuickAccess()
{
    // Colour schemes and the language.
    TMainRibbonBuilder build(*this);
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
    for (QAction** slot : {&S_blue, &S_Black, &S_Silver}) {
        const char* name = slot == &S_blue ? "S_blue" : slot == &S_Black ? "S_Black" : "S_Silver";
        QAction* a = build.Command(name, slot == &S_blue ? "Blue" : slot == &S_Black ? "Black" : "Silver");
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
    S_blue->setChecked(true);
    ConnectCommand(S_blue, this, [this] { S_blueClick(); });
    ConnectCommand(S_Black, this, [this] { S_BlackClick(); });
    ConnectCommand(S_Silver, this, [this] { S_SilverClick(); });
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
    connect(C_Language, &QComboBox::currentIndexChanged, this, &TFrmMain::C_LanguageChange);
}

void TFrmMain::BuildDesignOnlyItems()
{
    TMainRibbonBuilder build(*this);
    S_UP = build.Command("S_UP", "S_UP");
    S_Left = build.Command("S_Left", "S_Left");
    dxBarButton1 = build.Command("dxBarButton1", "dxBarButton1");
    dxBarButton2 = build.Command("dxBarButton2", "dxBarButton2");
    S_SetMCard = build.Command("S_SetMCard", "S_SetMCard");
    C_DeviceType = build.Combo("C_DeviceType", "C_DeviceType", 100, {});
    C_DeviceType->hide();
    E_FormatTime = build.Edit("E_FormatTime", "E_FormatTime", 100);
    E_FormatTime->hide();
    for (QPushButton** b : {&Button1, &Button2, &Button3}) {
        const char* name = b == &Button1 ? "Button1" : b == &Button2 ? "Button2" : "Button3";
        *b = new QPushButton(name, this);
        (*b)->setObjectName(name);
        (*b)->hide();
        Register(*b);
    }
}

void TFrmMain::BuildViews()
{
    auto* central = new QWidget(this);
    central->setObjectName("FrmMainClient");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dxRibbon1);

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
    for (int i = 1; i <= 5; ++i) new QTreeWidgetItem(all, {U("第%1组").arg(i)});
    cxTreeView2->setCurrentItem(all);
    Register(cxTreeView2);
    cxListView1 = new QListView(Panel4);
    cxListView1->setObjectName("cxListView1");
    cxListView1->setViewMode(QListView::IconMode);
    cxListView1->setIconSize(QSize(48, 48));
    cxListView1->setResizeMode(QListView::Adjust);
    cxListView1->setMovement(QListView::Static);
    top->addWidget(cxTreeView2);
    top->addWidget(cxListView1, 1);

    Panel1 = new QStackedWidget(cxSplitter1);
    Panel1->setObjectName("Panel1");
    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({125, 500});

    cxGrid3 = MakeGrid(Panel1, "cxGrid3", "cxGrid3DBTableView1",
        Texts({"编号", "姓名", "日期/时间", "状态", "状态说明", "机器号", "机器序列号", "机器名称", "部门", "职务",
               "工作码", "比对方式", "比对方式"}));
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
    QStringList staffColumns = Texts({"编号", "卡号", "姓名", "性别", "密码", "验证方式", "职务", "出生日期", "聘用日期",
                                      "联系电话", "联系地址", "机器", "", "组号", "比对方式"});
    for (int i = 1; i <= 10; ++i) staffColumns << U("指纹%1").arg(i);
    staffColumns << U("密码");
    cxGrid2 = MakeGrid(staffSplit, "cxGrid2", "cxGrid2DBTableView1", staffColumns);
    for (int hidden : {4, 5, 12, 13, 14}) cxGrid2->setColumnHidden(hidden, true);
    staffSplit->setSizes({139, 800});
    staffSplit->setStretchFactor(1, 1);
    Register(cxTreeView1);

    cx_info = new QPlainTextEdit(Panel1);
    cx_info->setObjectName("cx_info");
    cx_info->setReadOnly(true);
    // A line longer than the memo is wide (a reason with its advice, in English above all)
    // wraps, so that it is read whole at any window size.
    cx_info->setLineWrapMode(QPlainTextEdit::WidgetWidth);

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
    // At least 250 wide, and all the room the progress panel leaves: a closing text such
    // as "did not complete on every terminal" must be read whole.
    SB_Text->setMinimumWidth(250);
    SB_->addWidget(SB_Text, 1);

    auto* container = new QWidget(SB_);
    container->setObjectName("SB_Panel1");
    container->setMinimumWidth(100);
    container->setFixedWidth(160 + 66);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(2);
    PB_ = new TProgressBar(container);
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
    SP_Stop->setEnabled(false);
    stopRow->addWidget(SP_Stop);
    row->addWidget(Panel3);
    SB_->addPermanentWidget(container);
    Register(SP_Stop);
    setStatusBar(SB_);
}

// ---- colour schemes -------------------------------------------------------------

QString TFrmMain::ColorSchemeName() const { return ActiveColorScheme().Name; }

void TFrmMain::ApplyColorScheme(const QString& style)
{
    SetActiveColorScheme(style);
    const TColorScheme& s = ActiveColorScheme();
    const bool dark = s.Name == QLatin1String("Black");
    QFile file(QStringLiteral(":/ui/MainWindow.qss"));
    file.open(QIODevice::ReadOnly);
    QString sheet = QString::fromUtf8(file.readAll());
    const QList<std::pair<const char*, QString>> colours{
        {"{frame}", s.Frame.name()}, {"{tabText}", s.TabText.name()}, {"{top}", s.RibbonTop.name()},
        {"{bottom}", s.RibbonBottom.name()}, {"{band}", s.GroupBand.name()}, {"{header}", s.GroupHeaderFont.name()},
        {"{border}", s.GroupBorder.name()}, {"{text}", s.Text.name()}, {"{hover}", s.Hover.name()},
        {"{pressed}", s.Pressed.name()}, {"{disabled}", dark ? "#8a8a8a" : "#8d97a5"},
        {"{statusTop}", s.StatusTop.name()}, {"{statusBottom}", s.StatusBottom.name()},
        {"{statusText}", s.Text.name()}, {"{panel3}", s.Panel3.name()}};
    for (const auto& [token, colour] : colours) sheet.replace(QLatin1String(token), colour);
    setStyleSheet(sheet);

    QPalette panel = Panel3->palette();
    panel.setColor(QPalette::Window, s.Panel3);
    Panel3->setPalette(panel);
    QPalette stop = SP_Stop->palette();
    stop.setColor(QPalette::ButtonText, s.GroupHeaderFont);
    SP_Stop->setPalette(stop);

    for (QAction* a : m_schemeGroup->actions()) {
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
    const TWindowSettings settings = LoadSettingsValues(screen ? screen->size() : QSize(1366, 768));
    ApplyColorScheme(settings.Style);
    resize(settings.FormWidth, settings.FormHeight);
    move(0, 0);
    for (int i = 0; i < C_Language->count(); ++i) {
        if (C_Language->itemData(i).toString() == settings.Language) {
            C_Language->setCurrentIndex(i); // runs C_LanguageChange
            return;
        }
    }
    // No language file for the saved name: LoadSettingsValues set the default font,
    // code page and message captions; the caption keeps the built-in text.
    setWindowTitle(StripVersionSuffix(windowTitle()) + QString::fromUtf16(kVersionSuffix));
    AppTitle = windowTitle();
}

bool TFrmMain::FormCreate(const QString& appFolder, TDatabaseSteps when)
{
    m_startup = TStartup::StepFailed;
    m_creating = true;
    const auto created = qScopeGuard([this] { m_creating = false; });
    AppPath = QDir(appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : appFolder).absolutePath();
    if (!AppPath.endsWith(QLatin1Char('/'))) AppPath += QLatin1Char('/');
    MakeSettingsFilePrivate();
    Panel1->setCurrentWidget(cx_info);
    delete PopUp;
    PopUp = new TPopUp;
    m_ownsPopUp = true;
    // Popups rise in the screen's bottom corner, where a maximised window has its stop
    // button: they start above the status bar.
    PopUp->PopupStartY = SB_->sizeHint().height();
    // The connection records are owned by their connections (terminal/PeerServer.h);
    // nothing is shared with another thread, so no lock is made.
    {
        const QSignalBlocker block(C_Language);
        C_Language->clear();
        for (const QString& name : ListLanguages()) C_Language->addItem(name, name);
        C_Language->setCurrentIndex(-1);
    }
    ApplyWindowSettings();
    SysParam.TemplatesLoaded = false;
    // A data folder that cannot be made is named, and the start goes on: the database is
    // not in it, and only what would be written there (fingerprint templates, traces,
    // photos) fails, each with its own reason when it comes to that.
    if (QString error; !CreateDataFolders(&error)) AppMessageBox(error, MsgCaption1, MbWarning, this);
    InitBig5GbkTables();
    // A failed login ends the program before the database is touched.
    if (!LoginPassed()) return false;
    DBConnected = false;
    // Reading every page of a large file takes long: it is done only when the last run
    // did not end cleanly, as a crash or a power cut may have damaged the file.
    m_runMarker = AppPath + QStringLiteral("Horvane.running");
    m_lastRunUnclean = StartRunMarker(m_runMarker);
    DM->Close();
    // A database file that a step finds damaged takes nothing more (the data module
    // seals it); the user is told once, with the advice to put a backup in its place.
    SetDbDamageNotice([this](const QString& text) { TellDamage(this, text); });
    Busy = false;
    SP_Stop->setEnabled(false);
    if (when == TDatabaseSteps::OnceShown) {
        m_startup = TStartup::OnceShown;
        return true;
    }
    OpenDatabaseAndStart();
    return true;
}

void TFrmMain::OpenDatabaseAndStart()
{
    // Without its database the window opens all the same; the next command that finds
    // the database usable (ConnectCommand) runs the steps skipped here.
    if (QString why; !DM->Open(DBConnStr, &why)) {
        NoDatabaseNotice(this, why, DM->OpenFailure);
        m_startup = TStartup::DatabaseFailed;
        return;
    }
    DatabaseStartup();
}

void TFrmMain::DatabaseStepsOnceShown()
{
    QString why;
    {
        // No command may use the database before its checks have ended; the window
        // answers meanwhile, and its close or a stop signal ends the start between steps.
        TBusyGuard hold(m_batches->WindowLock(), true, m_link.get());
        m_link->SetStatusText(Msg("MsgStartChecking", "正在打开并检查数据库和指纹模板文件夹..."));
        m_link->SetProgressMax(StartSteps);
        // Drawn before the first step, which may read for a while.
        ProcessMessages();
        if (Ending()) return;
        if (DM->Open(DBConnStr, &why)) {
            DatabaseStartup();
            if (m_startup != TStartup::Complete) return;
            m_staff->FormShow();
            CreateUserCtrlLog();
        }
        m_link->SetStatusText(QString());
    }
    if (m_startup == TStartup::Complete) {
        RewriteStartMarkerLinks();
        return;
    }
    // The window stays without its database, as a start within FormCreate leaves it; told
    // once the window is let go.
    m_startup = TStartup::DatabaseFailed;
    NoDatabaseNotice(this, why, DM->OpenFailure);
}

// The notice of a damaged database file stands alone: it waits while another box or a
// dialog stands open, so that no two boxes of the start stand open at once.
void TFrmMain::TellDamage(QPointer<QWidget> owner, const QString& text)
{
    if (!owner) return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(50, owner, [owner, text] { TellDamage(owner, text); });
        return;
    }
    AppMessageBox(text, MsgCaption1, MbWarning, owner);
}

void TFrmMain::DatabaseStartup()
{
    DBConnected = true;
    // The bar counts the steps of a start-up that runs once the window shows.
    const auto stepDone = [this](int step) {
        if (m_startup == TStartup::OnceShown) m_link->SetProgressPosition(step);
        return !Ending();
    };
    // After a run that did not end cleanly every page is read before anything is written,
    // beside the window. A check given up leaves the run's marker: the next start reads
    // the file again.
    const TWholeFileCheck check =
        m_lastRunUnclean ? CheckWholeFileBesideWindow(*DM, [this] { return !Ending(); }) : TWholeFileCheck::Whole;
    if (check == TWholeFileCheck::GivenUp) {
        m_runMarker.clear();
        return;
    }
    if (!stepDone(1)) return;
    // What the upgrade could not do is told in the memo; the program goes on. Where the
    // check could not run beside the window, the upgrade's own check reads the file, and
    // says why.
    UpgradeDatabase(check == TWholeFileCheck::NotRun);
    for (const QString& failure : DM->UpgradeErrors) cx_info->appendPlainText(StampedLine(QString(), failure));
    if (!stepDone(2)) return;
    // A deletion of persons that ended between its commit and their template files (a
    // kill, a power cut) is finished now, before a new person can take such a number.
    // The previous version's link markers are read alike: making them files waits for the
    // window (RewriteStartMarkerLinks), as on a site's folder it takes seconds.
    QStringList templateNotes;
    FinishTemplateRemovalsOf(*DM, &templateNotes, &m_markerLinks, [this] { return !Ending(); });
    for (const QString& note : std::as_const(templateNotes)) cx_info->appendPlainText(StampedLine(QString(), note));
    if (!stepDone(3)) return;
    m_terminals->LoadTerminalList();
    LoadStatusTable();
    m_records->ScheduleAutoDownload();
    cxTreeView2->expandAll();
    SpeakText.Clear();
    if (SysParam.EnableTTS) StartVoiceThread();
    // A port in use leaves the program without the server for this run.
    m_monitoring->Server->Start(quint16(SysParam.NETPort));
    m_startup = TStartup::Complete;
}

void TFrmMain::DatabaseReachable()
{
    if (m_startup == TStartup::Complete) DBConnected = true;   // a lost connection, made again
    if (m_startup != TStartup::DatabaseFailed) return;
    DatabaseStartup();
    // A window shown without its database has its views filled now.
    if (m_shown) FormShow();
}

bool TFrmMain::LoginPassed()
{
    if (AdminPwd.isEmpty()) return true;
    TFrmLogin login(this);
    login.exec();
    if (login.Ok()) {
        // Not written is not fatal: the next login tries again.
        if (QString error; !ReplaceScrambledAdminPwd(&error)) qWarning("%s", qPrintable(error));
        return true;
    }
    m_startup = TStartup::LoginFailed;
    return false;
}

void TFrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}

void TFrmMain::FormShow()
{
    if (!DM->MemRecord.Active()) DM->MemRecord.Open();
    // Without a database the steps that query it are skipped (one notice was enough).
    if (DBConnected) {
        m_staff->FormShow();
    }
    ApplyDeviceTypeProfile();
    if (DBConnected) CreateUserCtrlLog();
    if (m_startup == TStartup::OnceShown) QTimer::singleShot(0, this, [this] { DatabaseStepsOnceShown(); });
    else if (DBConnected && !m_markerLinks.isEmpty()) QTimer::singleShot(0, this, [this] { RewriteStartMarkerLinks(); });
}

void TFrmMain::RewriteStartMarkerLinks()
{
    const QList<quint64> numbers = std::exchange(m_markerLinks, {});
    // Under a command that came first they wait for the next start: they are read alike.
    if (numbers.isEmpty() || Busy) return;
    QStringList notes;
    {
        // The window answers, held as a command holds it (no command may write into the
        // folder meanwhile); its close or a stop signal ends the rewrite between markers.
        TBusyGuard hold(m_batches->WindowLock(), true, m_link.get());
        m_link->SetStatusText(Msg("MsgTemplateMarkersRewriting", "正在把指纹模板文件的标记更新为新格式..."));
        m_link->SetProgressMax(double(numbers.size()));
        RewriteMarkerLinks(*DM, numbers, &notes, [this](qsizetype done, qsizetype) {
            m_link->SetProgressPosition(double(done));
            ProcessMessages();
            return Busy;
        });
        m_link->SetStatusText(QString());
    }
    for (const QString& note : std::as_const(notes)) cx_info->appendPlainText(StampedLine(QString(), note));
}

void TFrmMain::ApplyDeviceTypeProfile()
{
    const TDeviceProfile& p = CurrentDeviceProfile();
    m_terminals->ApplyProfile(p);
    m_staff->ApplyProfile(p);
}

// ---- views -------------------------------------------------------------------------

void TFrmMain::dxRibbon1TabChanged(int index)
{
    // The query's rows are dropped when another tab takes the view; monitoring runs
    // only while its tab shows.
    QWidget* const views[] = {cx_info, cxGrid1, Panel2, cxGrid3};   // in the order of TTab
    if (index >= 0 && index < int(std::size(views))) Panel1->setCurrentWidget(views[index]);
    if (index != TabRecords) m_query->CloseQuery();
    if (index == TabMonitoring) m_monitoring->TabShown();
    else m_monitoring->TabLeft();
    if (index == TabStaff) m_staff->TabShown();
}

void TFrmMain::RequestTerminate()
{
    m_terminateRequested = true;
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TFrmMain::EndBySignal()
{
    m_endBySignal = true;
    if (m_creating) {
        RequestTerminate();
        return;
    }
    StopCommandThenClose();
}

void TFrmMain::StopCommandThenClose()
{
    Busy = false;
    SP_Stop->setEnabled(false);
    // The exchange under way is given up at once, whatever the terminal does (one that
    // never answers would hold the end for its whole time-out), and no request goes out
    // after it: the command ends at the failure, as at a stop, having sent nothing more.
    GiveUpWaits();
    if (m_closer) return;
    // The window closes once the command has let go of its terminal: closing beneath
    // an exchange would end the message loop that the exchange waits in. A box that the
    // command waits on goes as Escape would close it; ending the loop after the close
    // also ends a dialog that was open.
    m_closer = new QTimer(this);
    connect(m_closer, &QTimer::timeout, this, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (PortBusy) return;
        // Not again while the close runs: a box of its own (a settings file that cannot be
        // written) is the user's to read, and the close is not run twice.
        m_closer->stop();
        if (!close()) {
            m_closer->start(10);
            return;
        }
        // Also before the program's message loop runs (a box of the window's showing was
        // open): the program block then sees the request and does not enter the loop.
        RequestTerminate();
    });
    m_closer->start(10);
}

// ---- shutdown ----------------------------------------------------------------------

void TFrmMain::closeEvent(QCloseEvent* e)
{
    if (m_terminateRequested) {
        e->accept();
        return;
    }
    // During a command the window stays until the command has stopped, as at a stop signal.
    if (Busy || PortBusy) {
        if (CloseConfirmed()) StopCommandThenClose();
        e->ignore();
        return;
    }
    if (FormClose()) e->accept();
    else e->ignore();
}

bool TFrmMain::WriteExitSettings(QString* error)
{
    TExitSettings exit;
    exit.LastRunTime = currentClock().now();
    exit.Language = SelectedLanguage();
    exit.FormWidth = width();
    exit.FormHeight = height();
    exit.Style = ColorSchemeName();
    exit.ViewAtTop = false;
    exit.ViewLength = cxListView1->width();
    return SaveExitSettings(exit, error);
}

bool TFrmMain::CloseConfirmed()
{
    // A stop signal has nobody to ask: it closes as a confirmed close does.
    if (m_endBySignal || m_closeConfirmed) return true;
    m_closeConfirmed =
        AppMessageBox(Res("ExitSystem", "确定要退出通讯软件吗？"), MsgCaption2, MbConfirm, this) == IDOK;
    return m_closeConfirmed;
}

bool TFrmMain::FormClose()
{
    if (!CloseConfirmed()) return false;
    m_monitoring->TabLeft();
    // A settings file that cannot be written loses only the window's keys: report it
    // and close anyway, rather than keep the program from ever closing.
    QString error;
    if (!WriteExitSettings(&error)) {
        if (m_endBySignal) qWarning("%s", qPrintable(error));
        else SettingsSaveFailedBox(this, error);
    }
    if (m_ownsPopUp) {
        delete PopUp;
        PopUp = nullptr;
        m_ownsPopUp = false;
    }
    // Also when speech was turned off meanwhile: stopping is harmless when none runs. A
    // speech engine or sound device that does not answer does not hold the end.
    LeaveVoiceThread();
    // The connected-in terminals are let go and the server stops; each connection
    // releases its own record.
    m_monitoring->Server->DisconnectAll();
    m_monitoring->Server->Stop();
    return true;
}
