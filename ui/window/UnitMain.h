#pragma once
// The main window: a ribbon of four tabs over the terminal panel and the four
// stacked views, with the status bar below. It runs the program's start-up
// (FormCreate, then FormShow at the first showing) and its shutdown (FormClose).
// Each ribbon tab and the application menu has its controller (ui/window/: MainTerminals,
// MainMonitoring, MainStaff, MainQuery, MainRecords, MainSettings), which builds its
// commands and handles them; the window is the shell that holds the views, the
// terminal rows and the batch runner they share.
#include "core/gui/UnitTranslate.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainShell.h"

#include <QMainWindow>
#include <QPointer>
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
class TBatchRunner;
class TCheckComboBox;
class TMainWindowLink;
class PeerServer;
class TTerminalListModel;
class TMainMonitoring;
class TMainQuery;
class TMainRecords;
class TMainSettings;
class TMainStaff;
class TMainTerminals;

class TFrmMain : public TMainShell, public TComponentOwner {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // How far the start-up came. OnceShown: its database steps wait for the showing.
    enum class TStartup { NotRun, LoginFailed, StepFailed, DatabaseFailed, OnceShown, Complete };
    // When the start-up's database steps run (the database opened, the whole file read
    // after an unclean end, the upgrade, the template folder's sweeps, the lists filled):
    // within FormCreate, or once the window shows, on the bar, with the window answering
    // and held as a command holds it (the program's own start: the window is on screen at
    // once, whatever the file cache holds and however the last run ended).
    enum class TDatabaseSteps { AtCreation, OnceShown };

    // The start-up of the creation handler. appFolder replaces the executable's
    // folder as AppPath (tests). Returns false when the program must end now (the
    // login was not passed); nothing after the login has run then.
    bool FormCreate(const QString& appFolder = QString(), TDatabaseSteps when = TDatabaseSteps::AtCreation);
    TStartup StartupResult() const { return m_startup; }
    void DatabaseReachable() override;

    QList<QObject*> Components() const override { return m_components; }

    // The controllers of the ribbon tabs and of the application menu.
    TMainTerminals& Terminals() const { return *m_terminals; }
    TMainMonitoring& Monitoring() const override { return *m_monitoring; }
    TMainStaff& Staff() const { return *m_staff; }
    TMainQuery& Query() const override { return *m_query; }
    TMainRecords& Records() const { return *m_records; }
    TMainSettings& Settings() const { return *m_settings; }

    int CurrentTab() const override;
    QTabWidget* Ribbon() const override { return dxRibbon1; }
    QPlainTextEdit* Memo() const override { return cx_info; }
    QLabel* StatusText() const override { return SB_Text; }
    QProgressBar* Progress() const override { return PB_; }

    // Set when a command asked the program to end without the close handler.
    bool TerminateRequested() const { return m_terminateRequested; }
    // Ends the program without the close handler (inside the message loop at once;
    // without a running loop the caller sees TerminateRequested()).
    void RequestTerminate() override;
    // A stop signal (SIGTERM, SIGINT, SIGHUP): the running command stops as Stop stops
    // it, then the window closes as a confirmed close does. During the start-up the
    // program ends as after a failed login. The user's confirmed close during a command
    // goes the same way.
    void EndBySignal();

    void Register(QObject* component) override;

    // Handlers.
    void FormShow();
    bool FormClose();   // true when the window may close
    void dxRibbon1TabChanged(int index);
    void S_blueClick();
    void S_BlackClick();
    void S_SilverClick();
    void C_LanguageChange();
    void ApplyDeviceTypeProfile();

    // ---- the terminal rows and the batch runner ----
    // The rows of cxListView1 (its model): what batches read and mark.
    TTerminalListModel& Rows() const override { return *TerminalRows; }
    int CheckedTerminalCount() const;
    // The window as the command routines see it.
    WindowLink& Link() override;
    // Runs the batches over the rows and holds the refusals every run shares.
    TBatchRunner& Batches() const override { return *m_batches; }
    // Ends the running batch or tool after the user's yes.
    void SP_StopClick();

    // The colour scheme by [System] Style (exact "Black" or "Silver", else Blue).
    void ApplyColorScheme(const QString& style);
    QString ColorSchemeName() const;
    // The language file's name of the selected language ("" when none is selected).
    QString SelectedLanguage() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The window's own parts; the controllers get theirs when they are made, the
    // builder of their commands and the window link reach the ribbon and the views.
    friend class TMainController;
    friend class TMainRibbonBuilder;
    friend class TMainWindowLink;

    // Ribbon and its quick-access toolbar and application-menu button.
    QTabWidget* dxRibbon1;
    QWidget* dxBarManager1Bar1;
    QToolButton* dxBarApplicationMenu1Button;
    QComboBox* C_Language;
    QAction *S_blue, *S_Black, *S_Silver;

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

    // Present in the design without a place on the ribbon.
    QAction *S_UP, *S_Left, *dxBarButton1, *dxBarButton2, *S_SetMCard;
    QComboBox* C_DeviceType;
    QLineEdit* E_FormatTime;
    QPushButton *Button1, *Button2, *Button3;

    TTerminalListModel* TerminalRows;

    void BuildRibbon();
    void BuildQuickAccess();
    void BuildDesignOnlyItems();
    void BuildViews();
    void BuildStatusBar();
    void ApplyWindowSettings();
    // The login when a password is set; false (LoginFailed) when it was not passed.
    bool LoginPassed();
    // Opens the database and runs the start-up's steps that need it.
    void OpenDatabaseAndStart();
    // The same once the window shows, under the hold of a command.
    void DatabaseStepsOnceShown();
    // The start-up's steps that need the database (DBConnected onwards).
    void DatabaseStartup();
    // The program's end was asked for (a stop signal, the user's confirmed close): the
    // start-up's steps stop between two of them, and a check under way is given up.
    bool Ending() const { return m_endBySignal || m_closeConfirmed || m_terminateRequested; }
    // Makes the previous version's link markers that the start found files, with the
    // window shown and answering, the bar moving.
    void RewriteStartMarkerLinks();
    bool WriteExitSettings(QString* error);
    // The exit question, asked once: a stop signal or an earlier yes needs no answer.
    bool CloseConfirmed();
    // Stops the running command as Stop does and closes the window once the command
    // has let go of its terminal.
    void StopCommandThenClose();
    std::unique_ptr<TMainWindowLink> m_link;
    std::unique_ptr<TBatchRunner> m_batches;
    TMainRecords* m_records = nullptr;
    TMainTerminals* m_terminals = nullptr;
    TMainMonitoring* m_monitoring = nullptr;
    TMainStaff* m_staff = nullptr;
    TMainQuery* m_query = nullptr;
    TMainSettings* m_settings = nullptr;

    QList<QObject*> m_components;
    QActionGroup* m_schemeGroup = nullptr;
    TStartup m_startup = TStartup::NotRun;
    QString m_runMarker;   // written at the start, removed when the window ends
    bool m_lastRunUnclean = false;   // the upgrade then reads the whole file
    QList<quint64> m_markerLinks;    // the start's link markers, made files once the window shows
    bool m_shown = false;
    bool m_terminateRequested = false;
    bool m_creating = false;       // FormCreate runs
    bool m_endBySignal = false;    // the close needs no confirmation
    bool m_closeConfirmed = false; // the user said yes to the exit question
    QTimer* m_closer = nullptr;    // closes the window once the command let go
    static void TellDamage(QPointer<QWidget> owner, const QString& text);
    bool m_ownsPopUp = false;
    // The status line while a statement waits for another program's lock, and the one
    // it replaced, given back as the wait ends.
    void SayLockWait(bool waiting);
    QString m_lineBeforeLockWait;
};
