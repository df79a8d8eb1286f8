/*
 * Defines the global Busy flag and the guard that raises it, or the window link's busy state when
 * a link is given, for the lifetime of one command.
 */
#include "ui/window/BusyGuard.h"
#include "terminal/WindowLink.h"
#include <QWidget>

bool Busy = false;

TBusyGuard::TBusyGuard(std::function<void(bool locked)> lockWindow, bool busy, WindowLink* form)
    : m_lockWindow(std::move(lockWindow)), m_busy(busy), m_form(form)
{
    if (m_lockWindow) m_lockWindow(true);
    if (!m_busy) return;
    if (m_form) m_form->SetBusy(true);
    else Busy = true;
}

void TBusyGuard::EnableStop(QWidget* stop)
{
    m_stop = stop;
    if (m_stop) m_stop->setEnabled(true);
}

TBusyGuard::~TBusyGuard()
{
    if (m_stop) m_stop->setEnabled(false);
    if (m_busy) {
        if (m_form) {
            m_form->EndProgress();
            m_form->SetBusy(false);   // shows the end the bar may have held back
        }
        else Busy = false;
    }
    // The window lock is released last, after Busy is cleared and the progress ended, the reverse
    // of the constructor's order.
    if (m_lockWindow) m_lockWindow(false);
}
