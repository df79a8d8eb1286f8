#pragma once
// The main window: a ribbon of four tabs over the terminal panel and the four
// stacked views, with the status bar below. It runs the program's start-up
// (FormCreate, then FormShow at the first showing) and its shutdown (FormClose).
// The widgets and actions are public and carry their component names, so that the
// command units and the translation reach them by name.
#include "core/gui/UnitTranslate.h"
#include "ui/BatchTemplate.h"

#include <QDateTime>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class TCheckComboBox;
class TMainWindowLink;
class PeerServer;
class TTerminalListModel;
class TMainQuery;
class QDialog;

class TFrmMain : public QMainWindow, public TComponentOwner {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // How far the start-up came.
    enum class TStartup { NotRun, LoginFailed, StepFailed, DatabaseFailed, Complete };

    // The start-up of the creation handler. appFolder replaces the executable's
    // folder as AppPath (tests). Returns false when the program must end now (the
    // login was not passed); nothing after the login has run then.
    bool FormCreate(const QString& appFolder = QString());
    TStartup StartupResult() const { return m_startup; }

    QList<QObject*> Components() const override { return m_components; }

    // Ribbon and its quick-access toolbar and application menu.
    QTabWidget* dxRibbon1;
    QWidget* dxBarManager1Bar1;
    QToolButton* dxBarApplicationMenu1Button;
    QMenu* dxBarApplicationMenu1;
    QComboBox* C_Language;

    // Terminal panel, views and status bar.
    QWidget* Panel4;
    QTreeWidget* cxTreeView2;
    QListView* cxListView1;
    QSplitter* cxSplitter1;
    QStackedWidget* Panel1;
    QPlainTextEdit* cx_info;
    QTableView* cxGrid1;
    QWidget* Panel2;
    QTreeWidget* cxTreeView1;
    QTableView* cxGrid2;
    QTableView* cxGrid3;
    QStatusBar* SB_;
    QLabel* SB_Text;          // panel 0: the current step
    QProgressBar* PB_;
    QFrame* Panel3;
    QToolButton* SP_Stop;

    // Ribbon editors.
    QLineEdit *E_Start, *E_End, *E_UserCount, *E_IN, *E_Out, *E_Other;
    QLineEdit *E_Uid, *E_Uname, *E_Umachine;
    QDateEdit *E_From, *E_To;
    QComboBox *E_Format, *E_DTFormat, *E_Space;
    TCheckComboBox* E_Field;
    QLineEdit *E_ULength, *E_SLength;
    // Present in the design without a place on the ribbon.
    QComboBox* C_DeviceType;
    QLineEdit* E_FormatTime;
    QPushButton *Button1, *Button2, *Button3;

    // Commands (large buttons and bar buttons).
    QAction *S_AddC, *S_ModifyC, *S_DelC, *S_SyncTime, *S_Init, *S_Set, *S_SetRing, *S_SetGroup, *S_Status,
        *S_ReadNewRec, *S_ReadRec, *S_DelRec, *S_Backup, *S_Restore, *S_Start, *S_End, *S_AddU, *S_ModifyU,
        *S_DelU, *S_Move, *S_SetPower, *S_Copypower, *S_DownFP, *S_UpFP, *S_DelU2, *S_SearchU, *S_Search, *S_Export;
    QAction *S_blue, *S_Black, *S_Silver, *S_BaseSet, *S_State, *S_AutoDown, *S_OP, *S_DB, *S_Exit;
    QAction *S_All, *S_Other, *S_MachineNumber, *S_Setlan, *S_UnitInfo, *S_OpenDoor, *S_Message, *S_AttPic,
        *S_ClearMG, *S_DownLoadLog, *S_ListLog;
    QAction *S_AddD, *S_ModifyD, *S_DelD, *S_AllU, *S_NoneU;
    QAction *S_UP, *S_Left, *dxBarButton1, *dxBarButton2, *S_SetMCard;
    QMenu *dxPopupMenu1, *dxPopupMenu2, *dxPopupMenu3;

    QTimer* Timer1;   // real-time polling, 3000 ms
    QTimer* Timer3;   // scheduled download, 1000 ms

    // DBConnStr (the connection string) is the global of core/SysParam.h.
    bool DBConnected = false;
    // Set when a command asked the program to end without the close handler.
    bool TerminateRequested() const { return m_terminateRequested; }

    // Handlers.
    void FormShow();
    bool FormClose();   // true when the window may close
    void dxRibbon1TabChanged(int index);
    void S_blueClick();
    void S_BlackClick();
    void S_SilverClick();
    void C_LanguageChange();
    void S_DBClick();
    void S_OPClick();
    void S_BaseSetClick();
    void S_StateClick();
    void S_ExitClick();
    void ApplyDeviceTypeProfile();

    // ---- terminal list and area tree ----
    // The rows of cxListView1 (its model): what batches read and mark.
    TTerminalListModel* TerminalRows;
    int CheckedTerminalCount() const;
    // Appends one row per FingerClient record, in the text order of machine numbers.
    void LoadTerminalList();
    void S_AddCClick();
    void S_ModifyCClick();
    void S_DelCClick();
    void S_AllClick();
    void S_OtherClick();
    void cxListView1Click();      // the hint of the selected row
    void cxListView1DblClick();
    // The single-terminal tools of dxPopupMenu1 whose handlers are wired (their units
    // add them here): the popup enables them while a row is selected. The others
    // stay disabled.
    QList<QAction*> RowTools;
    void dxPopupMenu1Popup();
    void cxTreeView2Click();
    // The selected row of cxListView1, -1 when none.
    int SelectedTerminalRow() const;

    // ---- batch commands ----
    // The window as the command routines see it.
    TMainWindowLink& Link() { return *m_link; }
    // Machine number of the row being served (sub-item 0).
    QString CurClientNumberText;
    // Runs one member of the batch template over the checked rows; false when it
    // did not start (nothing checked, cancelled, refused while busy, no routine).
    bool RunBatch(TBatchKind kind);
    // True (after telling the user) when a run or an open link forbids starting another.
    bool RefuseWhileBusy();
    // Msg40 when no row is checked; false then.
    bool RequireCheckedTerminal();
    // RequireCheckedTerminal, then the Msg00 question listing the checked rows' captions
    // (message-box flags as given); true when the user answered OK.
    bool ConfirmCheckedTerminals(unsigned flags);
    void SP_StopClick();
    void S_SyncTimeClick();
    void S_InitClick();
    void S_DelRecClick();
    // Called by the parameter dialogs while they stay open.
    void BatchSetStatusList();
    void BatchSetParams();
    void BatchSetBells();
    void BatchSetDoorTimeZones();
    void BatchSetAccessGroups();
    void BatchSetStateSwitch();
    // Launchers of the parameter dialogs: refused while busy, Msg40 without a checked
    // row, else the dialog from the factory (none yet: the command stays disabled).
    using DialogFactory = std::function<std::unique_ptr<QDialog>(QWidget* owner)>;
    void S_SetClick();
    void S_SetRingClick();
    void S_SetGroupClick();
    void S_StatusClick();
    static DialogFactory SetDialog, SetRingDialog, SetGroupDialog, StatusDialog;

    // ---- record downloads and the download schedule ----
    void S_ReadNewRecClick();
    void S_ReadRecClick();
    // "HH:MM" of the next scheduled download; empty when none is scheduled.
    QString NextDownTime;
    // Chooses NextDownTime from BasePara and arms Timer3 (or switches the schedule off).
    void ScheduleAutoDownload();
    void Timer3Timer();
    void S_AutoDownClick();

    // ---- record query and export (ribbon tab 4) ----
    TMainQuery* RecordQuery = nullptr;

    // ---- real-time monitoring and the terminals that connect in ----
    void S_StartClick();
    void S_EndClick();
    void Timer1Timer();
    // The TCP client's read time-out during a monitoring pass.
    int MonitorReadTimeoutMs = 3000;
    // The server of the terminals that connect in (link mode 4), listening on NETPort.
    PeerServer* Server = nullptr;

    // The colour scheme by [System] Style (exact "Black" or "Silver", else Blue).
    void ApplyColorScheme(const QString& style);
    QString ColorSchemeName() const;
    // The language file's name of the selected language ("" when none is selected).
    QString SelectedLanguage() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildRibbon();
    void BuildViews();
    void BuildStatusBar();
    QAction* Command(const char* name, const char* caption, bool large);
    void Register(QObject* component);
    void ApplyWindowSettings();
    // The login when a password is set; false (LoginFailed) when it was not passed.
    bool LoginPassed();
    bool WriteExitSettings(QString* error);
    void BuildTerminalList();
    // The list row of a terminal the editor saved: a new row, or the row of its number.
    void ShowSavedTerminal(const QString& clientNumber, bool added);
    void EnableTerminalCommands();
    void LaunchTerminalDialog(const DialogFactory& factory);
    void LockWindow(bool locked);
    void WalkTerminals(TBatchKind kind, const TBatchWalk& walk);
    void LogStampedMessage(const char* key, const char* def);
    void BuildMonitoring();
    void BuildRecordQuery();
    // The time of the last tick of Timer3 (or of the last scheduling): a tick that
    // passes the scheduled time within its minute still fires.
    QDateTime m_lastDownloadTick;
    std::unique_ptr<TMainWindowLink> m_link;

    QList<QObject*> m_components;
    QActionGroup* m_schemeGroup = nullptr;
    TStartup m_startup = TStartup::NotRun;
    bool m_shown = false;
    bool m_terminateRequested = false;
    bool m_ownsPopUp = false;
};

extern TFrmMain* FrmMain;
// Set while a long run (batch, download, transfer, polling pass, export) is under way;
// the stop button clears it.
extern bool Busy;
