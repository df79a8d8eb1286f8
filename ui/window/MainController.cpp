/*
 * Builds the main window's ribbon items and connects its commands. The builder names each tab,
 * group, command and bar field, parents it to its owner and registers it with the shell in the
 * order made. Commands start disabled, and TMainController::Connect enables one once
 * ConnectCommand has wired it. ConnectCommand puts the DatabaseReady check before each handler
 * whose command is not on its exempt list, and that check reconnects or shows the notice.
 */
#include "ui/window/MainController.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/widgets/RibbonIcons.h"
#include "ui/window/MainShell.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>

// Only this constructor sets m_window, so only a builder made on the shell registers items.
TMainRibbonBuilder::TMainRibbonBuilder(TMainShell& window) : m_owner(window), m_window(&window) {}

void TMainRibbonBuilder::Register(QObject* item)
{
    if (m_window) m_window->Register(item);
}

TRibbonTab* TMainRibbonBuilder::Tab(int index, const char* name, const char* caption)
{
    // m_window is dereferenced here, so a builder made on a bare owner must not make tabs.
    auto* t = new TRibbonTab(name, U(caption), m_window->Ribbon(), index);
    Register(t);
    return t;
}

TRibbonGroup* TMainRibbonBuilder::Group(TRibbonTab* tab, const char* name, const char* caption)
{
    TRibbonGroup* g = tab->AddGroup(name, U(caption));
    Register(g);
    return g;
}

QAction* TMainRibbonBuilder::Command(const char* name, const char* caption, bool large)
{
    // Parented to the owner, the action is deleted with it; the caption passes through U for both
    // the text and the tooltip.
    auto* a = new QAction(CommandIcon(name), U(caption), &m_owner);
    a->setObjectName(name);
    a->setToolTip(U(caption));
    a->setProperty("barKind", large ? "LargeButton" : "Button");
    // Until its handler is wired, a command is shown but cannot be used.
    a->setEnabled(false);
    Register(a);
    return a;
}

QAction* TMainRibbonBuilder::Large(TRibbonGroup* group, const char* name, const char* caption)
{
    QAction* a = Command(name, caption, true);
    group->AddLargeButton(a);
    return a;
}

QLineEdit* TMainRibbonBuilder::Edit(const char* name, const char* caption, int width, bool readOnly)
{
    auto* e = new QLineEdit(&m_owner);
    e->setObjectName(name);
    e->setProperty("barKind", "Edit");
    e->setProperty("caption", U(caption));
    e->setToolTip(U(caption));
    e->setFixedWidth(width);
    e->setReadOnly(readOnly);
    Register(e);
    return e;
}

QComboBox* TMainRibbonBuilder::Combo(const char* name, const char* caption, int width, const QStringList& items,
                                     bool editable)
{
    auto* c = new QComboBox(&m_owner);
    c->setObjectName(name);
    c->setProperty("barKind", "Combo");
    c->setProperty("caption", U(caption));
    c->setToolTip(U(caption));
    c->setFixedWidth(width);
    c->setEditable(editable);
    c->addItems(items);
    Register(c);
    return c;
}

QDateEdit* TMainRibbonBuilder::Date(const char* name, const char* caption)
{
    auto* d = new QDateEdit(QDate::currentDate(), &m_owner);
    d->setObjectName(name);
    d->setProperty("barKind", "DateCombo");
    d->setProperty("caption", U(caption));
    d->setToolTip(U(caption));
    d->setDisplayFormat("yyyy-MM-dd");
    d->setCalendarPopup(true);
    d->setFixedWidth(120);
    Register(d);
    return d;
}

QMenu* TMainRibbonBuilder::Menu(const char* name)
{
    // Unlike the other items, a menu is not registered.
    auto* m = new QMenu(&m_owner);
    m->setObjectName(name);
    return m;
}

void TMainRibbonBuilder::Digits(QLineEdit* edit, int max)
{
    edit->setMaxLength(max);
    // The validator is parented to the edit and is deleted with it; the pattern accepts an empty
    // text, so an empty field stays valid.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
}

// Parented to the window, the controller is deleted with it.
TMainController::TMainController(TMainShell& window) : QObject(&window), Build(window), m_window(window) {}

TTerminalListModel& TMainController::Rows() const { return m_window.Rows(); }

WindowLink& TMainController::Link() const { return m_window.Link(); }

TBatchRunner& TMainController::Batches() const { return m_window.Batches(); }

QProgressBar* TMainController::ProgressBar() const { return m_window.Progress(); }


void TMainController::Connect(QAction* action, std::function<void()> handler)
{
    ConnectCommand(action, this, std::move(handler));
    // Enabled only after the connection exists, so a click never reaches an unwired command.
    action->setEnabled(true);
}

void NoDatabaseNotice(QWidget* owner, const QString& reason, TDbFailure failure)
{
    AppMessageBox(NotConnectedNotice(failure, reason), MsgCaption1, MbNotice, owner);
}

bool DatabaseReady(QWidget* owner)
{
    // A lost server and a database that did not open are opened again here, so that a
    // command finds the database once the reason it could not be used has gone.
    if (QString notice; !DM->ReconnectIfLost(&notice)) {
        AppMessageBox(notice, MsgCaption1, MbNotice, owner);
        return false;
    }
    // Only a top-level window that is a TMainShell is told the database is reachable; a null owner
    // or any other window skips this step.
    if (auto* shell = owner ? dynamic_cast<TMainShell*>(owner->window()) : nullptr) shell->DatabaseReachable();
    return true;
}

void ConnectCommand(QAction* action, QObject* context, std::function<void()> handler)
{
    // What works without the database: the look, the settings file (parameters,
    // password), choosing another database, ending the program or a running operation,
    // and marking rows of the lists.
    static const QStringList withoutDatabase{"S_blue", "S_Black", "S_Silver", "S_BaseSet", "S_OP", "S_DB",
                                             "S_Exit", "S_End",   "S_All",   "S_Other",  "S_AllU", "S_NoneU"};
    // Matched by object name, so any action whose name is not on the list needs the database.
    const bool needsDatabase = !withoutDatabase.contains(action->objectName());
    QObject::connect(action, &QAction::triggered, context, [action, needsDatabase, handler = std::move(handler)] {
        // The notice's parent is the action's parent when that is a widget, otherwise null; after
        // a failed check the handler does not run.
        if (needsDatabase && !DatabaseReady(qobject_cast<QWidget*>(action->parent()))) return;
        handler();
    });
}
