#pragma once
// The main window as its parts see it: the tab controllers, the staff view, the
// single-terminal tools and the window link reach the window through this, never
// through UnitMain.h, so the window's units include one another in one direction only.
// TFrmMain is the shell.
#include <QMainWindow>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class TBatchRunner;
class TMainMonitoring;
class TMainQuery;
class TTerminalListModel;
class WindowLink;

class TMainShell : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

    // The ribbon tabs in their order; the views of Panel1 follow it.
    enum TTab { TabTerminals, TabMonitoring, TabStaff, TabRecords };

    // Every component that the translation walks, in the order they were made.
    virtual void Register(QObject* component) = 0;
    // The ribbon dxRibbon1 and its tab showing.
    virtual QTabWidget* Ribbon() const = 0;
    virtual int CurrentTab() const = 0;
    // The rows of cxListView1 (its model): what batches read and mark.
    virtual TTerminalListModel& Rows() const = 0;
    // The window as the command routines see it.
    virtual WindowLink& Link() = 0;
    // Runs the batches over the rows and holds the refusals every run shares.
    virtual TBatchRunner& Batches() const = 0;
    // The monitoring tab (its counters show the stored records) and the records tab
    // (its query goes with the connection).
    virtual TMainMonitoring& Monitoring() const = 0;
    virtual TMainQuery& Query() const = 0;
    // Ends the program without the close handler.
    virtual void RequestTerminate() = 0;
    // A command found the database usable (DBConnected is set). After a start that
    // stopped at the database, the start-up's remaining steps run now, as they would
    // have at start.
    virtual void DatabaseReachable() = 0;

    // DBConnStr (the connection string) is the global of core/SysParam.h.
    bool DBConnected = false;
    // The memo cx_info, the status text of SB_ and the progress bar PB_.
    virtual QPlainTextEdit* Memo() const = 0;
    virtual QLabel* StatusText() const = 0;
    virtual QProgressBar* Progress() const = 0;
};
