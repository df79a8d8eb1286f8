#include "ui/window/ManagerStartup.h"
#include "core/UnitDM.h"
#include "core/gui/UnitTranslate.h"
#include "platform/EventPump.h"

#include <QApplication>

TManagerStartup::TManagerStartup()
{
    AppTitle = QString::fromUtf8("砚湖通 管理软件");
    m_form = std::make_unique<TFrmMain>();
    m_start.StopSignals.OnStop([this] { m_form->EndBySignal(); });
    // The program ends with its window: whatever still runs beneath it once it has closed
    // (a pass between two terminals, a wait for a terminal or for a name) gives up its
    // waits at once instead of living on unseen.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [] { GiveUpWaits(); });
}

TManagerStartup::~TManagerStartup()
{
    m_start.StopSignals.OnStop({});
    m_form.reset();
    DM->Close();
}

bool TManagerStartup::Start(const QString& appFolder)
{
    // The window is shown before the database is opened and checked: what the start finds
    // on the disk (a cold file cache, a log left by a run that did not end cleanly) is read
    // with the window on screen and answering.
    if (!m_form->FormCreate(appFolder, TFrmMain::TDatabaseSteps::OnceShown)) return false;
    if (m_form->TerminateRequested()) return false;
    m_form->show();
    // A stop signal that came while a box of the showing stood open has closed the window.
    return !m_form->TerminateRequested();
}
