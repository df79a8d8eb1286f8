#include "ui/window/BusyGuard.h"

bool Busy = false;

TBusyGuard::TBusyGuard(std::function<void(bool locked)> lockWindow, bool busy)
    : m_lockWindow(std::move(lockWindow)), m_busy(busy)
{
    if (m_lockWindow) m_lockWindow(true);
    if (m_busy) Busy = true;
}

TBusyGuard::~TBusyGuard()
{
    if (m_busy) Busy = false;
    if (m_lockWindow) m_lockWindow(false);
}
