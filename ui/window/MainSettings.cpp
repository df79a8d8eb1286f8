#include "ui/window/MainSettings.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/window/MainMonitoring.h"
#include "ui/window/MainQuery.h"
#include "ui/dialogs/settings/UnitBaseSet.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/window/MainShell.h"
#include "ui/dialogs/terminal/UnitStatus.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/gui/SaveFailedBox.h"
#include "core/gui/UnitSetpwd.h"
#include "core/gui/VoiceThread.h"
#include "platform/gui/MessageBox.h"
#include "terminal/PeerServer.h"

#include <QAction>
#include <QMenu>

TMainSettings::TMainSettings(TMainShell& window, QAction* autoDown) : TMainController(window) { BuildMenu(autoDown); }

void TMainSettings::BuildMenu(QAction* autoDown)
{
    S_BaseSet = Build.Command("S_BaseSet", "基本参数设置");
    S_State = Build.Command("S_State", "设置考勤状态");
    S_OP = Build.Command("S_OP", "设置管理密码");
    S_DB = Build.Command("S_DB", "设置数据库连接");
    S_Exit = Build.Command("S_Exit", "退出系统");
    Wire(S_BaseSet, &TMainSettings::S_BaseSetClick);
    Wire(S_State, &TMainSettings::S_StateClick);
    Wire(S_OP, &TMainSettings::S_OPClick);
    Wire(S_DB, &TMainSettings::S_DBClick);
    Wire(S_Exit, &TMainSettings::S_ExitClick);
    dxBarApplicationMenu1 = Build.Menu("dxBarApplicationMenu1");
    dxBarApplicationMenu1->addActions({S_BaseSet, S_State, autoDown});
    dxBarApplicationMenu1->addSeparator();
    dxBarApplicationMenu1->addActions({S_OP, S_DB});
    dxBarApplicationMenu1->addSeparator();
    dxBarApplicationMenu1->addAction(S_Exit);
}

// The saved database again after another was refused. One that did not open at start
// is tried as well, so that it stays the one the next command opens (which then runs
// the start-up's skipped steps), never the refused one.
static void ReopenSavedDatabase(TMainShell& w, bool wasOpen)
{
    w.DBConnected = DM->Open(DBConnStr) && wasOpen;
}

void TMainSettings::S_DBClick()
{
    TMainShell& w = Window();
    const QString chosen = PromptDataSource(&w, DBConnStr);
    if (chosen.isEmpty()) return;
    if (chosen == DBConnStr) {
        // OK on the database in use takes it anew: a backup put in place of a damaged file
        // is used from now on, without a new start. A refusal is told as at the start.
        w.Query().CloseQuery();
        QString why;
        if (!DM->Open(DBConnStr, &why)) {
            NoDatabaseNotice(&w, why, DM->OpenFailure);
            w.DBConnected = false;
            return;
        }
        w.DatabaseReachable();
        // Still the damaged file (its notice was told before): the user asked, so it is said.
        if (DM->Damaged()) AppMessageBox(DM->LastErrorText(), MsgCaption1, MbWarning, &w);
        return;
    }
    const bool wasOpen = DM->IsOpen();
    w.Query().CloseQuery();   // its rows belong to the connection being closed
    DM->Close();
    // The new string is kept only once it has opened, so a mistyped one never
    // stops the next start.
    QString why;
    if (DM->Open(chosen, &why)) {
        QString error;
        if (!SaveDBConnection(chosen, &error)) {
            SettingsSaveFailedBox(&w, error);
            DM->Close();
            ReopenSavedDatabase(w, wasOpen);
            return;
        }
        DBConnStr = chosen;
        w.DBConnected = true;
        AppMessageBox(Res("LinkDB", "数据库设置成功，需要重新登录软件！"), MsgCaption1, MbNotice, &w);
        // The program ends without its close handler; the next start uses the new database.
        w.RequestTerminate();
        return;
    }
    NoDatabaseNotice(&w, why, DM->OpenFailure);
    ReopenSavedDatabase(w, wasOpen);
}

void TMainSettings::S_OPClick()
{
    TFrmSetPwd dlg(&Window());
    ExecDialog(dlg);
}

void TMainSettings::S_BaseSetClick()
{
    PeerServer* server = Window().Monitoring().Server;
    // Links take their read time-out from SysParam when they open: nothing more to set.
    TFrmBaseSet dlg({nullptr,
                     [](bool on) { on ? StartVoiceThread() : StopVoiceThread(); },
                     [server](int port) {
                         if (!server) return false;
                         server->DisconnectAll();
                         server->Stop();
                         return server->Start(quint16(port));
                     }},
                    &Window());
    ExecDialog(dlg);
}

void TMainSettings::S_StateClick()
{
    TFrmStatus dlg(*DM,
                   [this](const TBatchRoutine& routine) { Batches().RunBatch(bkStatusList, routine); },
                   &Window());
    ExecDialog(dlg);
}

void TMainSettings::S_ExitClick() { Window().close(); }
