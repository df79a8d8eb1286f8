#include "usbtool/UsbToolStartup.h"
#include "core/gui/UnitTranslate.h"

#include <QGuiApplication>
#include <QScreen>

namespace usbtool {

TUsbToolStartup::TUsbToolStartup()
{
    AppTitle = QString::fromUtf8("砚湖通 U盘模块管理程序");
    m_form = std::make_unique<TFrmMain>(m_dm);
    m_start.StopSignals.OnStop([this] { m_form->EndBySignal(); });
}

// No signal reaches the window while it goes; the members then go in reverse order:
// the window before the data module, whose connection closes with it.
TUsbToolStartup::~TUsbToolStartup() { m_start.StopSignals.OnStop({}); }

bool TUsbToolStartup::Start()
{
    if (!m_form->FormCreate() || m_start.StopSignals.Signalled()) return false;
    m_form->FormShow();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_form->move(screen->availableGeometry().center() - m_form->rect().center());
    m_form->show();
    return true;
}

} // namespace usbtool
