/*
 * Gives the main window's dialogs their shared behaviour. The constructor sets the name, the
 * caption and the fonts; setVisible applies the language once, just before the first show, and
 * widens the dialog so the title fits; showEvent then runs FormShow once and recentres the dialog
 * if it grew. TBusyWork is a scope object that raises the m_busyWork count, which makes reject do
 * nothing, shows the wait cursor, disables controls, and lends S_Exit to the lock-wait hooks until
 * it is destroyed. AddOkExitRow builds the standard OK/Cancel row.
 */
#include "ui/dialogs/DialogBase.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/gui/UnitTranslate.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/OwnerCentre.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLayout>
#include <QPushButton>
#include <QShowEvent>

TDialogBase::TDialogBase(const char* name, const char* caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(U(caption));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(U("宋体"), 9));
    ApplyFontSet(this);
}

void TDialogBase::setVisible(bool visible)
{
    // Translated before Qt lays the dialog out and places it over its parent.
    if (visible && !m_translated) {
        // Set first so that later shows never translate or resize the dialog again.
        m_translated = true;
        ApplyLanguage(this);
        // Wide enough for the whole title beside the close button (title bars use a bold font).
        if (!testAttribute(Qt::WA_Resized)) adjustSize();
        QFont bold = font();
        bold.setBold(true);
        // Example: a bold title 200 pixels wide gives a titleRoom of 264, so a 240-pixel dialog is
        // widened to 264 and keeps its height.
        const int titleRoom = QFontMetrics(bold).horizontalAdvance(windowTitle()) + 64;
        if (width() < titleRoom) resize(titleRoom, height());
    }
    QDialog::setVisible(visible);
}

void TDialogBase::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows, such as restoring the window, are ignored; FormShow runs on the first
    // show made by the program.
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        const QSize before = size();
        FormShow();
        // What FormShow filled in may need more room: the dialog grows and stays centred.
        if (layout()) layout()->activate();
        if (size() != before) CentreOnParent(*this);
    }
}

TDialogBase::TBusyWork::TBusyWork(TDialogBase& dialog, std::initializer_list<QWidget*> controls) : m_dialog(dialog)
{
    // A counter, so busy works can nest; reject stays blocked until the last one ends.
    ++m_dialog.m_busyWork;
    for (QWidget* c : controls)
        if (c && c->isEnabled()) {
            c->setEnabled(false);
            m_disabled << c;
        }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit m_dialog.BusyWorkChanged(true);
    auto* cancel = m_dialog.findChild<QPushButton*>(QStringLiteral("S_Exit"));
    // Without an S_Exit button no hooks are installed, and m_stopLink stays empty, which tells the
    // destructor there are no hooks to restore.
    if (!cancel) return;
    m_stopLink = QObject::connect(cancel, &QPushButton::clicked, [this] { m_stopped = true; });
    // The previous hooks are kept in m_windowHooks. The new wait predicate holds only while Cancel
    // was not clicked and the window's own CommandRuns hook exists and returns true.
    m_windowHooks = SetLockWaitHooks(
        {[this] { return !m_stopped && m_windowHooks.CommandRuns && m_windowHooks.CommandRuns(); },
         [this, cancel, enabled = false](bool waiting) mutable {
             // Example: if S_Exit was one of the disabled controls, the start of a wait records
             // false and enables it, and the end of the wait disables it again.
             if (waiting) enabled = cancel->isEnabled();
             cancel->setEnabled(waiting || enabled);
             if (m_windowHooks.Waiting) m_windowHooks.Waiting(waiting);
         }});
}

TDialogBase::TBusyWork::~TBusyWork()
{
    if (m_stopLink) {
        QObject::disconnect(m_stopLink);
        SetLockWaitHooks(m_windowHooks);
    }
    QApplication::restoreOverrideCursor();
    for (QWidget* c : m_disabled) c->setEnabled(true);
    // The count is lowered before the signal, so handlers of BusyWorkChanged(false) already see
    // the work as ended.
    --m_dialog.m_busyWork;
    emit m_dialog.BusyWorkChanged(false);
}

void TDialogBase::reject()
{
    if (m_busyWork == 0) QDialog::reject();
}

bool TDialogBase::Refuse(const QString& text, QWidget* field)
{
    AppMessageBox(text, MsgCaption1, MbNotice, this);
    if (field) field->setFocus();
    return false;
}

QHBoxLayout* TDialogBase::AddOkExitRow(QBoxLayout* layout, QPushButton*& ok, QPushButton*& exit, TEnterKey enter,
                                       const char* okCaption, const char* exitCaption)
{
    ok = new QPushButton(U(okCaption), this);
    ok->setObjectName("S_OK");
    exit = new QPushButton(U(exitCaption), this);
    exit->setObjectName("S_Exit");
    // A button that took the focus must not turn Enter in a field into its click.
    ok->setAutoDefault(false);
    exit->setAutoDefault(false);
    // With TEnterKey::None neither button is the default, so Enter presses no button.
    ok->setDefault(enter == TEnterKey::Ok);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(exit);
    // With no layout given, the caller has to place the returned row itself.
    if (layout) layout->addLayout(row);
    return row;
}
