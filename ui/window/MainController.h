#pragma once
// What the controllers of the main window share. A controller is one ribbon tab or
// one application-menu group: it builds its own groups and commands, wires its
// actions to its handlers and opens its dialogs through ExecDialog. It reaches the
// rest of the window only through what is here and the window's shell (MainShell.h):
// the terminal rows (the batches' working set), the window link (what the command
// routines see) and the batch runner.
#include "core/UnitDM.h"
#include "ui/window/BatchRunner.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QProgressBar;
class QWidget;
class TMainShell;
class TRibbonGroup;
class TRibbonTab;
class TTerminalListModel;
class WindowLink;

// Makes the window's commands and bar items. Every item carries its component name
// (the translation and the tests find it by that name) and is registered with the
// window in the order it is made. A command is made disabled: whoever wires its
// handler enables it.
class TMainRibbonBuilder {
public:
    explicit TMainRibbonBuilder(TMainShell& window);
    // Items of a part of the window made apart from it (a view tested alone): they
    // belong to owner and are registered nowhere; such a builder makes no tab.
    explicit TMainRibbonBuilder(QWidget& owner) : m_owner(owner) {}

    // The parent of what is made, and of the boxes and dialogs of its commands.
    QWidget& Owner() const { return m_owner; }

    // The tab at its place (TMainShell::TTab): the controllers need not be made in the
    // tabs' order.
    TRibbonTab* Tab(int index, const char* name, const char* caption);
    TRibbonGroup* Group(TRibbonTab* tab, const char* name, const char* caption);
    QAction* Command(const char* name, const char* caption, bool large = false);
    // A command shown as a large button of the group.
    QAction* Large(TRibbonGroup* group, const char* name, const char* caption);
    QLineEdit* Edit(const char* name, const char* caption, int width, bool readOnly = false);
    QComboBox* Combo(const char* name, const char* caption, int width, const QStringList& items, bool editable = false);
    QDateEdit* Date(const char* name, const char* caption);
    QMenu* Menu(const char* name);
    // Digits only, at most max of them.
    static void Digits(QLineEdit* edit, int max);

private:
    void Register(QObject* item);
    QWidget& m_owner;
    TMainShell* m_window = nullptr;
};

// Connects a command of the window to its handler. Without a database connection a
// command that needs one first tries to connect (DatabaseReady); failing that, it runs
// nothing and says so, once, in the program's words with the reason and its advice, so
// that no bare driver message ever reaches the user. Every command of the window is
// connected through here.
void ConnectCommand(QAction* action, QObject* context, std::function<void()> handler);
// The notice that the database is not connected (NotConnectedNotice), with the reason
// when one is known and the advice that fits it.
void NoDatabaseNotice(QWidget* owner, const QString& reason = {}, TDbFailure failure = TDbFailure::Other);
// Whether a command may use the database: connected again when it was lost or did not
// open (ReconnectIfLost), and the window told so (DatabaseReachable); otherwise the
// notice, with the reason and the advice that fits, and false.
bool DatabaseReady(QWidget* owner);

class TMainController : public QObject {
    Q_OBJECT
public:
    explicit TMainController(TMainShell& window);

    TMainShell& Window() const { return m_window; }
    // The terminal list's rows: what the batches walk and mark.
    TTerminalListModel& Rows() const;
    // The window as the command routines see it.
    WindowLink& Link() const;
    // The batch runner: the batches over the terminal rows and the refusals they share.
    TBatchRunner& Batches() const;

protected:
    // The status bar's progress bar, for a run of the controller's own.
    QProgressBar* ProgressBar() const;
    // Connects the action to the handler and enables it.
    template <class Controller> void Wire(QAction* action, void (Controller::*handler)())
    {
        Connect(action, [this, handler] { (static_cast<Controller*>(this)->*handler)(); });
    }
    void Connect(QAction* action, std::function<void()> handler);

    TMainRibbonBuilder Build;

private:
    TMainShell& m_window;
};
