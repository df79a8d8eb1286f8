/*
 * The tool's main window has three pages: import from a stick, fix the names in a stick's staff
 * file, and export staff from the database. All three share one gauge and one Stop button. Each
 * operation's handler creates a PageOperation guard, which disables the pages and sets running_,
 * and a MemoSink through which the worker logs, moves the gauge, pumps events and reads
 * stopRequested_. Stop only sets that flag, and a worker sees it at its next pump. FormCreate must
 * run before anything else: it fixes AppPath, reads the settings and opens the database. FormShow
 * then translates the captions and caches the status table.
 */
#include "usbtool/UnitMain.h"
#include "usbtool/FilePicker.h"
#include "usbtool/GridColumns.h"
#include "usbtool/StaffFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/TemplateOwnerTable.h"
#include "core/gui/UnitTranslate.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace usbtool {

namespace {

const char* const DefaultCaption = "砚湖通 U盘模块管理程序";
const char* const VersionSuffix = " V1.9";

// Every literal in this file is UTF-8.
QString T(const char* text) { return QString::fromUtf8(text); }

template <class W>
W* Named(W* widget, const char* name)
{
    // The object name is the key prefix ("<name>.Caption") that TranslateMainForm looks up in the
    // language file.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPlainTextEdit* MakeMemo(const char* name)
{
    auto* memo = Named(new QPlainTextEdit, name);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// Passed to RunImport as an int. Any value other than the first two runs the fingerprint import.
enum ImportKind { KindAttendance, KindStaff, KindTemplates };

// A page's memo at the start of an operation: an empty line, the timed start line, an empty line.
void StartMemo(QPlainTextEdit* memo, const QString& text)
{
    // Replaces what the memo held, so each operation's log starts fresh.
    memo->setPlainText(QLatin1Char('\n') + TimedLine(text) + QLatin1Char('\n'));
}

} // namespace

// Hourglass and a disabled page control for as long as an operation runs, restored
// on every way out.
class TFrmMain::PageOperation {
public:
    explicit PageOperation(TFrmMain& form) : form_(form)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        form_.PageControl1->setEnabled(false);
        // The stop flag is cleared here, so a Stop pressed during an earlier operation cannot end
        // this one.
        form_.running_ = true;
        form_.stopRequested_ = false;
    }
    ~PageOperation()
    {
        // Runs on every return from a handler, including the early ones. The Stop button is
        // disabled here even when it was never enabled.
        form_.running_ = false;
        form_.SP_Stop->setEnabled(false);
        form_.PageControl1->setEnabled(true);
        QApplication::restoreOverrideCursor();
        // A signal that came during the operation closes the window now, through the queued close.
        if (form_.endBySignal_) form_.CloseBySignal();
    }
    PageOperation(const PageOperation&) = delete;
    PageOperation& operator=(const PageOperation&) = delete;

private:
    TFrmMain& form_;
};

class TFrmMain::MemoSink : public TPageSink {
public:
    MemoSink(TFrmMain& form, QPlainTextEdit* memo) : form_(form), memo_(memo) {}
    void Log(const QString& line) override { memo_->appendPlainText(line); }
    void SetProgress(int position, int maximum) override
    {
        // The maximum is kept at 1 or more, because a range of 0..0 would show a busy bar for an
        // empty file. The position is capped at the maximum, so position 7 of 5 shows 5.
        form_.Gauge1->setMaximum(std::max(maximum, 1));
        form_.Gauge1->setValue(std::min(position, std::max(maximum, 1)));
    }
    // This lets a Stop click, or any other event, be handled in the middle of an operation.
    // closeEvent refuses to close while running_ is set.
    void Pump() override { QCoreApplication::processEvents(); }
    bool Stopped() const override { return form_.stopRequested_; }

private:
    TFrmMain& form_;
    QPlainTextEdit* memo_;
};

TFrmMain::TFrmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm)
{
    setObjectName("FrmMain");
    setWindowTitle(T(DefaultCaption));
    // The constructor only builds widgets and hooks. Settings, language and the database wait for
    // FormCreate, and the captions for FormShow.
    resize(686, 522);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    Gauge1 = Named(new QProgressBar, "Gauge1");
    Gauge1->setTextVisible(true);
    Gauge1->setStyleSheet("QProgressBar::chunk { background-color: #0000ff; }");
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    SP_Stop = Named(new QPushButton(T("停止")), "SP_Stop");
    // Enabled only once an import has its database ready.
    SP_Stop->setEnabled(false);
    connect(SP_Stop, &QPushButton::clicked, this, &TFrmMain::SP_StopClick);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Gauge1, 1);
    bottom->addWidget(SP_Stop);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    setCentralWidget(central);

    TabSheet1 = Named(new QWidget, "TabSheet1");
    TabSheet2 = Named(new QWidget, "TabSheet2");
    TabSheet3 = Named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet1, T("读取U盘中的数据"));
    PageControl1->addTab(TabSheet2, T("更改U盘中的数据"));
    PageControl1->addTab(TabSheet3, T("从数据库中导出数据"));
    // components_ holds each object whose caption TranslateMainForm replaces.
    components_ << SP_Stop << TabSheet1 << TabSheet2 << TabSheet3;
    BuildImportPage();
    BuildEditorPage();
    BuildExportPage();
    // An operation's statement that waits for the main program's lock serves the window
    // (the page control is held meanwhile), and Stop ends the wait.
    SetLockWaitHooks({[this] { return running_ && !stopRequested_; }, {}});
}

TFrmMain::~TFrmMain()
{
    SetDbDamageNotice({});
    SetLockWaitHooks({});
}

void TFrmMain::BuildImportPage()
{
    auto* page = new QVBoxLayout(TabSheet1);
    auto* panel = Named(new QWidget, "Panel1");
    auto* grid = new QGridLayout(panel);
    // Holds pointers to the member pointers, so one loop fills Label1..3, Edit1..3,
    // SpeedButton1..3, Button1..3 and the two check boxes.
    struct Row {
        QLabel** label; const char* labelName; const char* caption;
        QLineEdit** edit; const char* editName;
        QToolButton** pick; const char* pickName;
        QPushButton** start; const char* startName;
        QCheckBox** option; const char* optionName; const char* optionCaption;
    };
    // The attendance row has no option, so its option fields are null.
    const Row rows[] = {
        {&Label1, "Label1", "从U盘文件读取考勤记录", &Edit1, "Edit1", &SpeedButton1, "SpeedButton1", &Button1, "Button1",
         nullptr, nullptr, nullptr},
        {&Label2, "Label2", "从U盘文件读取人员资料", &Edit2, "Edit2", &SpeedButton2, "SpeedButton2", &Button2, "Button2",
         &CB1, "CB1", "替换已有的人员资料"},
        {&Label3, "Label3", "从U盘文件读取人员指纹", &Edit3, "Edit3", &SpeedButton3, "SpeedButton3", &Button3, "Button3",
         &CB2, "CB2", "替换已有的人员指纹"},
    };
    // Each row takes two grid rows: the label across three columns, then the edit, the picker and
    // Start, with the option in column 3.
    int r = 0;
    for (const Row& row : rows) {
        *row.label = Named(new QLabel(T(row.caption)), row.labelName);
        *row.edit = Named(new QLineEdit, row.editName);
        (*row.edit)->setReadOnly(true);
        *row.pick = Named(new QToolButton, row.pickName);
        (*row.pick)->setText("...");
        *row.start = Named(new QPushButton(T("开始")), row.startName);
        grid->addWidget(*row.label, r, 0, 1, 3);
        grid->addWidget(*row.edit, r + 1, 0);
        grid->addWidget(*row.pick, r + 1, 1);
        grid->addWidget(*row.start, r + 1, 2);
        components_ << *row.label << *row.edit << *row.pick << *row.start;
        if (row.option) {
            *row.option = Named(new QCheckBox(T(row.optionCaption)), row.optionName);
            grid->addWidget(*row.option, r + 1, 3);
            components_ << *row.option;
        }
        r += 2;
    }
    grid->setColumnStretch(0, 1);
    Memo1 = MakeMemo("Memo1");
    components_ << Memo1;
    page->addWidget(panel);
    page->addWidget(Memo1, 1);

    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmMain::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrmMain::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrmMain::SpeedButton3Click);
    connect(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmMain::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFrmMain::Button3Click);
}

QTableView* TFrmMain::MakeGrid(QWidget* page, const QString& name, TGridColumns* columns)
{
    // The proxy sorts the view, so view rows are not source rows; SelectedRowsInViewOrder maps
    // them back. The proxy's parent is the page, which owns it.
    auto* proxy = new QSortFilterProxyModel(page);
    proxy->setSourceModel(columns);
    auto* view = new QTableView;
    view->setObjectName(name);
    view->setModel(proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->verticalHeader()->setVisible(false);
    view->horizontalHeader()->setSectionsMovable(false);
    QStringList names;
    for (const TGridColumn& c : columns->Columns()) names << c.Name;
    // Kept on the view so TranslateMainForm can look up each header's caption by column name.
    view->setProperty("columnNames", names);
    return view;
}

void TFrmMain::BuildEditorPage()
{
    auto* page = new QVBoxLayout(TabSheet2);
    auto* panel = Named(new QWidget, "Panel2");
    auto* grid = new QGridLayout(panel);
    Label4 = Named(new QLabel(T("选择要更新的人员资料文件")), "Label4");
    Edit4 = Named(new QLineEdit, "Edit4");
    Edit4->setReadOnly(true);
    SpeedButton4 = Named(new QToolButton, "SpeedButton4");
    SpeedButton4->setText("...");
    Button4 = Named(new QPushButton(T("分析")), "Button4");
    Button6 = Named(new QPushButton(T("全部选择")), "Button6");
    Button7 = Named(new QPushButton(T("取消选择")), "Button7");
    Button5 = Named(new QPushButton(T("更新被选择人员的姓名到文件")), "Button5");
    grid->addWidget(Label4, 0, 0, 1, 3);
    grid->addWidget(Edit4, 1, 0);
    grid->addWidget(SpeedButton4, 1, 1);
    grid->addWidget(Button4, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addWidget(Button7);
    buttons->addStretch(1);
    buttons->addWidget(Button5);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->setColumnStretch(0, 1);

    editorColumns_ = new TGridColumns(&dm_.DSTab,
        {{"cxGrid2DBTableView1Column1", "Lsh", T("序号")}, {"cxGrid2DBTableView1Column2", "Ucode", T("编号")},
         {"cxGrid2DBTableView1Column3", "Uname", T("姓名")}, {"cxGrid2DBTableView1Column4", "Ucard", T("卡号")},
         {"cxGrid2DBTableView1Column5", "UFlag", T("权限")},
         {"cxGrid2DBTableView1Column6", "Uname2", T("在数据库中的姓名")}},
        this);
    cxGrid2DBTableView1 = MakeGrid(TabSheet2, "cxGrid2DBTableView1", editorColumns_);
    // The model is the proxy that MakeGrid set.
    editorView_ = static_cast<QSortFilterProxyModel*>(cxGrid2DBTableView1->model());
    Memo2 = MakeMemo("Memo2");
    components_ << Label4 << Edit4 << SpeedButton4 << Button4 << Button6 << Button7 << Button5 << cxGrid2DBTableView1
                << Memo2;
    page->addWidget(panel);
    page->addWidget(cxGrid2DBTableView1, 3);
    page->addWidget(Memo2, 1);

    connect(SpeedButton4, &QToolButton::clicked, this, &TFrmMain::SpeedButton4Click);
    connect(Button4, &QPushButton::clicked, this, &TFrmMain::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TFrmMain::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TFrmMain::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TFrmMain::Button7Click);
}

void TFrmMain::BuildExportPage()
{
    auto* page = new QVBoxLayout(TabSheet3);
    auto* panel = Named(new QWidget, "Panel4");
    auto* grid = new QGridLayout(panel);
    Label5 = Named(new QLabel(T("输入所在机器的序列号")), "Label5");
    Edit5 = Named(new QLineEdit, "Edit5");
    Edit5->setMaxLength(10);
    // Digits only, typed or pasted.
    Edit5->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,10}"), Edit5));
    Button9 = Named(new QPushButton(T("查询")), "Button9");
    Button10 = Named(new QPushButton(T("全部选择")), "Button10");
    Button11 = Named(new QPushButton(T("取消选择")), "Button11");
    Button12 = Named(new QPushButton(T("导出选择的记录到文件")), "Button12");
    RB1 = Named(new QRadioButton(T("格式1")), "RB1");
    RB2 = Named(new QRadioButton(T("格式2")), "RB2");
    // RB2 is the default. Button12 passes only whether RB1 is checked.
    RB2->setChecked(true);
    grid->addWidget(Label5, 0, 0);
    grid->addWidget(Edit5, 0, 1);
    grid->addWidget(Button9, 0, 2);
    grid->addWidget(RB1, 0, 3);
    grid->addWidget(RB2, 0, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button10);
    buttons->addWidget(Button11);
    buttons->addStretch(1);
    buttons->addWidget(Button12);
    grid->addLayout(buttons, 1, 0, 1, 5);
    grid->setColumnStretch(1, 1);

    exportColumns_ = new TGridColumns(&dm_.DSTab2,
        {{"cxGridDBColumn1", "Lsh", T("序号")}, {"cxGridDBColumn2", "Userid", T("编号")},
         {"cxGridDBColumn3", "Uname", T("姓名")}, {"cxGridDBColumn4", "Ucard", T("卡号")},
         {"cxGridDBColumn5", "UFlag", T("权限")}, {"cxGridDBColumn6", "Upass", T("密码")},
         {"cxGridDBColumn7", "UGroup", T("组号")}, {"cxGridDBColumn8", "UAttFlag", QString()},
         {"cxGridDBColumn9", "UDept", T("部门")}},
        this);
    cxGridDBTableView1 = MakeGrid(TabSheet3, "cxGridDBTableView1", exportColumns_);
    exportView_ = static_cast<QSortFilterProxyModel*>(cxGridDBTableView1->model());
    // Columns 5..8 (password, group, the UAttFlag column and department) stay in the model for the
    // export but are not shown.
    for (int c = 5; c <= 8; ++c) cxGridDBTableView1->setColumnHidden(c, true);
    Memo3 = MakeMemo("Memo3");
    components_ << Label5 << Edit5 << Button9 << Button10 << Button11 << Button12 << RB1 << RB2 << cxGridDBTableView1
                << Memo3;
    page->addWidget(panel);
    page->addWidget(cxGridDBTableView1, 3);
    page->addWidget(Memo3, 1);

    connect(Button9, &QPushButton::clicked, this, &TFrmMain::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TFrmMain::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TFrmMain::Button11Click);
    connect(Button12, &QPushButton::clicked, this, &TFrmMain::Button12Click);
}

// ---- start-up ------------------------------------------------------------------

bool TFrmMain::FormCreate()
{
    // AppPath always ends in a slash, because later code joins it directly, as in AppPath +
    // "Template".
    if (AppPath.isEmpty()) AppPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    if (!AppPath.endsWith(QLatin1Char('/'))) AppPath += QLatin1Char('/');
    // A settings file written by hand before the first start may be readable by all.
    MakeSettingsFilePrivate();
    // The connection string must be read before dm_.Open below.
    LoadLanguageAndConnection();
    CreateTemplateAndLogFolders();
    // A damaged database file is found as it opens and then takes nothing (the data
    // module seals it); the user is told once.
    SetDbDamageNotice([this](const QString& text) { AppMessageBox(text, FMsgCaption1, MbWarning, this); });
    QString error;
    if (!dm_.Open(FDBConnection, &error)) {
        AppMessageBox(NotConnectedNotice(dm_.Connection.OpenFailure, error), FMsgCaption1, MbWarning, this);
        // False tells the caller that start-up failed and the window should not go on.
        return false;
    }
    // A database that an earlier version of the main program made lacks what ties
    // fingerprint files to their persons: it is added as the main program adds it.
    if (const QStringList problems = UpgradeTemplateOwners(dm_.Connection); !problems.isEmpty())
        AppMessageBox(FormatLangText(MessageText("TemplateBindingMissing",
                                                 "数据库由较早版本的主程序创建，缺少指纹模板与人员的对应关系，且无法补建（%s）。"
                                                 "导入或导出指纹之前，请先运行一次主程序。"),
                                     {problems.join(QStringLiteral("; "))}),
                      FMsgCaption1, MbWarning, this);
    return true;
}

void TFrmMain::LoadLanguageAndConnection()
{
    const IniSnapshot settings(SettingsFilePath());   // read once, as Horvane's start-up reads it
    qint64 language = settings.readInteger("SYSCONTROL", "Language", 1);
    // Values above 3 fall back to 1, so 5 becomes 1.
    if (language > 3) language = 1;
    FLanguage = int(language);
    FDBConnection = settings.readString("SYSCONTROL", "DBConnection");
    if (FDBConnection.isEmpty()) FDBConnection = DefaultDBConnStr(AppPath);

    FontSet.FontName = ReadLanguageText("LanguageOptions", "FontName", T("宋体"));
    qint64 number = 0;
    // A size that does not parse as an integer keeps 9, and so does the font character set below,
    // which keeps 1.
    FontSet.FontSize = ParseProfileInteger(ReadLanguageText("LanguageOptions", "FontSize", "9"), &number) ? int(number) : 9;
    FontSet.FontCharSet =
        ParseProfileInteger(ReadLanguageText("LanguageOptions", "FontCharSet", "1"), &number) ? int(number) : 1;
    ApplyFontSet(this);
    // Qt's own texts (the boxes' buttons) in the language of the tool's texts, Chinese by default.
    LoadQtTranslations(ReadLanguageText("LanguageOptions", "Locale", "zh_CN"));
    FMsgCaption1 = MessageText("MsgCaption1", "提示信息");
}

void TFrmMain::CreateTemplateAndLogFolders()
{
    // Template files and logs are written under these folders later, so they are made at start-up
    // if missing.
    for (const char* name : {"Template", "Log"})
        if (!QFileInfo::exists(AppPath + name)) QDir().mkpath(AppPath + name);
}

void TFrmMain::FormShow()
{
    TranslateMainForm();
    QString error;
    // FStatus feeds the attendance import's status letters. A failure here is reported and nothing
    // more.
    if (!CacheStatusTable(&error))
        Notice(MessageText("DBError", "数据库操作失败：") + error);
}

bool TFrmMain::CacheStatusTable(QString* error)
{
    return LoadStatusTable(dm_.Connection, FStatus, error, TStatusSeed::Numbers);
}

void TFrmMain::TranslateMainForm()
{
    const QString section = QStringLiteral("FrmMain");
    for (QObject* c : components_) {
        const QString key = c->objectName() + QStringLiteral(".Caption");
        // Tab pages have no caption of their own, so their tab text is translated instead.
        if (auto* page = qobject_cast<QWidget*>(c); page && (page == TabSheet1 || page == TabSheet2 || page == TabSheet3)) {
            const int i = PageControl1->indexOf(page);
            PageControl1->setTabText(i, ReadLanguageText(section, key, PageControl1->tabText(i)));
            continue;
        }
        switch (TranslateKindOf(c)) {
        case TTranslateKind::Label: {
            auto* label = static_cast<QLabel*>(c);
            label->setText(ReadLanguageText(section, key, label->text()));
            break;
        }
        case TTranslateKind::Button:
        case TTranslateKind::SpeedButton:
        case TTranslateKind::CheckBox:
        case TTranslateKind::RadioButton: {
            auto* button = static_cast<QAbstractButton*>(c);
            button->setText(ReadLanguageText(section, key, button->text()));
            break;
        }
        case TTranslateKind::GridView: {
            auto* model = static_cast<QTableView*>(c)->model();
            const QStringList names = c->property("columnNames").toStringList();
            // Each header is looked up as "<column name>.Caption", with its current text as the
            // default.
            for (int j = 0; j < names.size(); ++j)
                model->setHeaderData(j, Qt::Horizontal,
                    ReadLanguageText(section, names[j] + ".Caption", model->headerData(j, Qt::Horizontal).toString()));
            // Captions differ in length from language to language: each column fits its own.
            static_cast<QTableView*>(c)->resizeColumnsToContents();
            break;
        }
        default: break;
        }
    }
    setWindowTitle(ReadLanguageText(section, "FrmMain.Caption", windowTitle()) + VersionSuffix);
    // Without the key the title is the caption with its version; with it, the key's text alone.
    AppTitle = ReadLanguageText(section, "FrmMain.Caption", windowTitle());
}

// Ignored while an operation runs, since that operation is still pumping events from this window.
void TFrmMain::closeEvent(QCloseEvent* event)
{
    // An operation that pumps events must not go on with its window gone.
    if (running_) event->ignore();
    else event->accept();
}

// ---- shared steps ----------------------------------------------------------------

void TFrmMain::Notice(const QString& text) { AppMessageBox(text, FMsgCaption1, MbNotice, this); }

void TFrmMain::PickInto(QLineEdit* edit, const char* filterKey, const char* filterDefault)
{
    const QString path = filePicker().OpenFile(this, MessageText(filterKey, filterDefault));
    // A cancelled picker leaves the edit as it was. The edit shows native separators, and the
    // handlers convert them back with fromNativeSeparators.
    if (!path.isEmpty()) edit->setText(QDir::toNativeSeparators(path));
}

bool TFrmMain::SerialOrRefuse(const QString& path, qint64* serial)
{
    // The serial is taken from the folder that the chosen file lies in.
    if (SerialOfFolder(path, serial)) return true;
    Notice(MessageText("Msg9", "选择的目录不包含机器序列号！"));
    return false;
}

bool TFrmMain::DatabaseReady(QString* error, const qint64* serial)
{
    // Reconnects a lost connection first. With no serial, that is the whole check, as the export
    // query uses.
    if (!dm_.Connection.ReconnectIfLost(error)) return false;
    if (!serial) return true;
    const TLookup<qint64> number = FindClientNumber(dm_, *serial);
    if (number.Failed()) {
        *error = number.Error;
        return false;
    }
    // With a serial, FClientNumber becomes the terminal's machine number, or the serial itself
    // when no single terminal has it.
    FClientNumber = *number.Value;
    return true;
}

void TFrmMain::RefuseFile(const QString& path, int check, const QString& fileError)
{
    // An unopenable file shows the system's reason; any other refusal shows the wrong-content
    // message.
    if (check == int(TStickCheck::CannotOpen))
        Notice(MessageText("FileError", "文件无法读写：") + WithSystemReason(QDir::toNativeSeparators(path), fileError));
    else
        Notice(MessageText("Msg6", "文件内容不正确！") + QLatin1Char('\n') + QDir::toNativeSeparators(path));
}

QList<int> TFrmMain::SelectedRowsInViewOrder(QTableView* view) const
{
    auto* proxy = static_cast<QSortFilterProxyModel*>(view->model());
    QList<int> rows;
    // Walks the proxy's rows top to bottom, so the result follows the sort the user sees. For
    // example, with the view sorted descending over 5 rows and all of them selected, the result is
    // source rows 4, 3, 2, 1, 0.
    for (int r = 0; r < proxy->rowCount(); ++r)
        if (view->selectionModel()->isRowSelected(r, {})) rows << proxy->mapToSource(proxy->index(r, 0)).row();
    return rows;
}

// ---- import page ---------------------------------------------------------------

void TFrmMain::SpeedButton1Click() { PickInto(Edit1, "OpenDialogInRecordFilter1", "考勤记录 (*.KQ)|*.KQ"); }
void TFrmMain::SpeedButton2Click()
{
    PickInto(Edit2, "OpenDialogInRecordFilter2", "人员资料 (*.YG;*.YG2)|*.YG;*.YG2");
}
void TFrmMain::SpeedButton3Click() { PickInto(Edit3, "OpenDialogInRecordFilter3", "指纹资料 (*.ZW)|*.ZW"); }

void TFrmMain::Button1Click()
{
    RunImport(Edit1, Memo1, "Msg5", "开始读取考勤记录……", "Msg7", "考勤记录总数：%d ；读取成功：%d", "Msg8",
              "读取考勤记录完成！", true, KindAttendance);
}

void TFrmMain::Button2Click()
{
    RunImport(Edit2, Memo1, "Msg10", "开始读取人员资料……", "Msg11", "人员资料总数：%d ；读取成功：%d", "Msg12",
              "读取人员资料完成！", true, KindStaff);
}

void TFrmMain::Button3Click()
{
    // Unlike the other two imports, no empty line goes before the fingerprint summary.
    RunImport(Edit3, Memo1, "Msg13", "开始读取指纹模板……", "Msg14", "指纹模板总数：%d ；读取成功：%d", "Msg15",
              "读取指纹模板完成！", false, KindTemplates);
}

void TFrmMain::RunImport(QLineEdit* edit, QPlainTextEdit* memo, const char* startKey, const char* startDefault,
                         const char* summaryKey, const char* summaryDefault, const char* endKey,
                         const char* endDefault, bool blankBeforeSummary, int kind)
{
    const QString path = QDir::fromNativeSeparators(edit->text());
    // An empty path does nothing and shows no message.
    if (path.isEmpty()) return;
    qint64 serial = 0;
    // The serial is checked before the guard, so a refusal leaves the pages enabled.
    if (!SerialOrRefuse(path, &serial)) return;
    PageOperation operation(*this);
    StartMemo(memo, MessageText(startKey, startDefault));
    Gauge1->setValue(0);
    QString error;
    if (!DatabaseReady(&error, &serial)) {
        memo->appendPlainText(MessageText("ImportStopped", "读取已停止：") + error);
        Notice(MessageText("ImportStopped", "读取已停止：") + error);
        // The guard's destructor restores the pages and the cursor on this return.
        return;
    }

    MemoSink sink(*this, memo);
    // Stop becomes usable only once the database is ready and the import itself begins.
    SP_Stop->setEnabled(true);
    TImportResult result;
    switch (kind) {
    case KindAttendance:
        result = ImportAttendanceFile(dm_, FStatus, path, serial, FClientNumber, sink);
        break;
    case KindStaff:
        result = ImportStaffFile(dm_, path, FClientNumber, CB1->isChecked(), sink);
        break;
    default:
        result = ImportTemplateFile(dm_, path, CB2->isChecked(), sink);
        break;
    }
    if (result.Check != TStickCheck::Ok) {
        // A refused file shows only the box; the memo keeps just its start line.
        RefuseFile(path, int(result.Check), result.FileError);
        return;
    }
    FTotalCount = result.Total;
    FSuccessCount = result.Stored;
    if (!result.StopError.isEmpty())
        memo->appendPlainText(MessageText("ImportStopped", "读取已停止：") + result.StopError);
    if (!result.NotWhole.isEmpty()) {
        // The first numbers to import again, and how many there are.
        constexpr qsizetype Named = 20;
        QStringList numbers;
        for (quint64 number : result.NotWhole.mid(0, Named)) numbers << QString::number(number);
        // For example, 25 numbers give the first 20, then "…", and a count of 25.
        if (result.NotWhole.size() > Named) numbers << QStringLiteral("…");
        memo->appendPlainText(FormatLangText(MessageText("ImportNotWhole", "未完整导入的编号（共 %d 个）：%s。请再次导入此文件"),
                                             {QString::number(result.NotWhole.size()), numbers.join(QStringLiteral(", "))}));
    }
    if (blankBeforeSummary) memo->appendPlainText(QString());
    // The summary uses the header's record count and the count of committed records.
    memo->appendPlainText(FormatLangText(MessageText(summaryKey, summaryDefault),
                                         {QString::number(FTotalCount), QString::number(FSuccessCount)}));
    memo->appendPlainText(QString());
    // An import that stopped never ends with the completion line.
    memo->appendPlainText(TimedLine(result.Ended() ? MessageText(endKey, endDefault)
                                                   : FormatLangText(MessageText("ImportEndStopped",
                                                                                "读取已停止，已保存：%d"),
                                                                    {QString::number(FSuccessCount)})));
    if (!result.StopError.isEmpty())
        Notice(MessageText("ImportStopped", "读取已停止：") + result.StopError);
}

// Only sets the flag. The running worker and any lock wait see it at their next check.
void TFrmMain::SP_StopClick() { stopRequested_ = true; }

void TFrmMain::EndBySignal()
{
    endBySignal_ = true;
    // The lock-wait hook tests this flag, so a wait for the database lock also ends.
    stopRequested_ = true;
    // A box that an operation waits on goes as Escape would close it.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    // When nothing is running, the window closes now. Otherwise PageOperation's destructor calls
    // CloseBySignal.
    if (!running_) CloseBySignal();   // else the operation's end closes
}

void TFrmMain::CloseBySignal()
{
    // From the message loop, once the operation has returned; ending the loop after the
    // close also ends a file picker or a box that was open.
    QMetaObject::invokeMethod(this, [this] {
        // A queued call that runs while an operation still runs does nothing; the guard queues a
        // new one when the operation ends.
        if (running_) return;
        close();
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

// ---- name editor page -------------------------------------------------------------

void TFrmMain::SpeedButton4Click()
{
    const QString before = Edit4->text();
    PickInto(Edit4, "OpenDialogInRecordFilter2", "人员资料 (*.YG)|*.YG");
    // The list belongs to the file it was read from: another file empties it.
    if (Edit4->text() != before) {
        dm_.MemTab.Empty();
        analysed_ = TAnalysedFile{};
    }
}

void TFrmMain::Button4Click()
{
    const QString path = QDir::fromNativeSeparators(Edit4->text());
    if (path.isEmpty()) return;
    qint64 serial = 0;
    if (!SerialOrRefuse(path, &serial)) return;
    PageOperation operation(*this);
    // The list and analysed_ are cleared before the database check, so a failed analysis leaves no
    // rows from an earlier file.
    dm_.MemTab.Empty();
    analysed_ = TAnalysedFile{};
    StartMemo(Memo2, MessageText("Msg16", "开始分析人员资料……"));
    Gauge1->setValue(0);
    QString error;
    if (!DatabaseReady(&error, &serial)) {
        Memo2->appendPlainText(MessageText("DBError", "数据库操作失败：") + error);
        Notice(MessageText("DBError", "数据库操作失败：") + error);
        return;
    }
    MemoSink sink(*this, Memo2);
    const TStaffFileResult result = AnalyseStaffFile(dm_, path, &analysed_, sink);
    // Set even for a refused file, from whatever the analysis counted.
    FTotalCount = analysed_.Count;
    if (result.Check != TStickCheck::Ok) {
        RefuseFile(path, int(result.Check), result.FileError);
        return;
    }
    if (!result.DbError.isEmpty()) {
        Memo2->appendPlainText(MessageText("DBError", "数据库操作失败：") + result.DbError);
        Notice(MessageText("DBError", "数据库操作失败：") + result.DbError);
        return;
    }
    cxGrid2DBTableView1->resizeColumnsToContents();
    Memo2->appendPlainText(QString());
    Memo2->appendPlainText(TimedLine(MessageText("Msg17", "分析人员资料完成！")));
}

void TFrmMain::Button5Click()
{
    // The rows index MemTab, in the order the grid shows them.
    const QList<int> rows = SelectedRowsInViewOrder(cxGrid2DBTableView1);
    if (rows.isEmpty()) {
        Notice(MessageText("NoSelected", "尚未选择人员！"));
        return;
    }
    PageOperation operation(*this);
    StartMemo(Memo2, MessageText("Msg18", "开始更新姓名……"));
    Gauge1->setValue(0);
    MemoSink sink(*this, Memo2);
    QString backup;
    // Works from analysed_, the file and rows of the last analysis, not from the current text of
    // Edit4.
    const TStaffFileResult result = UpdateStaffNames(dm_, analysed_, rows, &backup, sink);
    if (result.Check != TStickCheck::Ok) {
        RefuseFile(analysed_.Path, int(result.Check), result.FileError);
        return;
    }
    if (!result.FileError.isEmpty()) {
        Memo2->appendPlainText(MessageText("FileError", "文件无法读写：") + result.FileError);
        Notice(MessageText("FileError", "文件无法读写：") + result.FileError);
        return;
    }
    Memo2->appendPlainText(QString());
    Memo2->appendPlainText(TimedLine(MessageText("Msg20", "更新姓名完成！")));
}

void TFrmMain::Button6Click() { cxGrid2DBTableView1->selectAll(); }
void TFrmMain::Button7Click() { cxGrid2DBTableView1->clearSelection(); }

// ---- export page -------------------------------------------------------------------

void TFrmMain::Button9Click()
{
    PageOperation operation(*this);
    Gauge1->setValue(0);
    MemoSink sink(*this, Memo3);
    QString error;
    // When the reconnect fails, the query is not run and its error is shown instead. FClientNumber
    // is set by the query.
    if (!DatabaseReady(&error) || !QueryExportStaff(dm_, Edit5->text(), &FClientNumber, sink, &error))
        Notice(MessageText("DBError", "数据库操作失败：") + error);
    // Runs after a failure as well, fitting the columns to whatever rows the table holds.
    cxGridDBTableView1->resizeColumnsToContents();
}

void TFrmMain::Button10Click() { cxGridDBTableView1->selectAll(); }
void TFrmMain::Button11Click() { cxGridDBTableView1->clearSelection(); }

void TFrmMain::Button12Click()
{
    const QList<int> rows = SelectedRowsInViewOrder(cxGridDBTableView1);
    if (rows.isEmpty()) {
        Notice(MessageText("NoSelected", "尚未选择人员！"));
        return;
    }
    // The folder is chosen before the guard, so cancelling returns with the pages untouched.
    const QString folder = filePicker().SelectDirectory(this, MessageText("Msg21", "请选择要导出的目录"));
    if (folder.isEmpty()) return;
    PageOperation operation(*this);
    StartMemo(Memo3, MessageText("Msg22", "开始导出记录……"));
    Gauge1->setValue(0);
    MemoSink sink(*this, Memo3);
    const TExportResult result = ExportStaff(dm_, rows, folder, RB1->isChecked(), sink);
    if (!result.FileError.isEmpty()) {
        Memo3->appendPlainText(MessageText("FileError", "文件无法读写：") + result.FileError);
        Notice(MessageText("FileError", "文件无法读写：") + result.FileError);
        return;
    }
    Memo3->appendPlainText(MessageText("Msg23", "人员信息保存到：") + QDir::toNativeSeparators(result.StaffPath));
    Memo3->appendPlainText(MessageText("Msg24", "指纹信息保存到：") + QDir::toNativeSeparators(result.FingerPath));
    // NotWritten counts the selected persons the export left out; the memo lines above give the
    // reasons.
    Memo3->appendPlainText(FormatLangText(MessageText("ExportCount", "人员总数：%d ；导出成功：%d ；未导出：%d ；指纹模板：%d"),
                                          {QString::number(result.Persons), QString::number(result.Staff),
                                           QString::number(result.NotWritten), QString::number(result.Fingers)}));
    Memo3->appendPlainText(QString());
    // Persons left out make the files no whole copy of the selection: the end says so.
    Memo3->appendPlainText(TimedLine(result.NotWritten == 0
                                         ? MessageText("Msg25", "导出记录完成！")
                                         : MessageText("ExportNotWhole", "导出结束，有人员未导出，原因见上文。")));
}

} // namespace usbtool
