#include "ui/window/TerminalTools.h"
#include "ui/window/MainController.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/MachineNumber.h"
#include "terminal/ModelFeatures.h"
#include "terminal/NetworkSettings.h"
#include "terminal/OperationLog.h"
#include "terminal/SimpleCommands.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/tools/UDownLoadLog.h"
#include "ui/dialogs/tools/USetMachineNumber.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include "ui/dialogs/tools/UnitMessage.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "ui/dialogs/tools/UnitUnitInfo.h"

#include <QAction>
#include <QScopeGuard>

TTerminalTools::TTerminalTools(TTerminalToolHost host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

QList<QAction*> TTerminalTools::Wire(const TTerminalToolActions& a)
{
    const std::pair<QAction*, void (TTerminalTools::*)()> handlers[] = {
        {a.S_MachineNumber, &TTerminalTools::S_MachineNumberClick}, {a.S_Setlan, &TTerminalTools::S_SetlanClick},
        {a.S_UnitInfo, &TTerminalTools::S_UnitInfoClick},           {a.S_OpenDoor, &TTerminalTools::S_OpenDoorClick},
        {a.S_Message, &TTerminalTools::S_MessageClick},             {a.S_AttPic, &TTerminalTools::S_AttPicClick},
        {a.S_ClearMG, &TTerminalTools::S_ClearMGClick},             {a.S_DownLoadLog, &TTerminalTools::S_DownLoadLogClick},
        {a.S_ListLog, &TTerminalTools::S_ListLogClick}};
    QList<QAction*> wired;
    for (const auto& [action, handler] : handlers) {
        ConnectCommand(action, this, [this, handler] { (this->*handler)(); });
        wired << action;
    }
    return wired;
}

void TTerminalTools::Run(bool holdsBusy, const std::function<void(int row)>& tool)
{
    const int row = m_host.SelectedRow();
    if (row < 0 || m_host.RefuseWhileBusy()) return;
    WindowLink& form = *m_host.Form;
    m_host.LockWindow(true);
    if (holdsBusy) form.SetBusy(true);
    const auto unlock = qScopeGuard([&] {
        if (holdsBusy) form.SetBusy(false);
        m_host.LockWindow(false);
    });
    tool(row);
}

bool TTerminalTools::Open(int row, TMark mark, bool modelCheck, int feature)
{
    WindowLink& form = *m_host.Form;
    const QString caption = RowCaption(form, row);
    if (!ConnectRow(form, row, caption)) return false;
    if (mark == TMark::OnlineAtOnce) MarkRowOnline(form, row, true);
    if (modelCheck && !EnsureModelName(form, row, caption, CurMachine.DeviceId)) {
        Close();
        MarkRowOnline(form, row, false);
        return false;
    }
    if (feature != 0 && !ModelHasFeature(CurMachine.Model, feature)) {
        LogLine(form, caption, Msg("Msg99", "该机型无此功能") + CurMachine.Model);
        Close();
        return false;
    }
    return true;
}

void TTerminalTools::Close()
{
    DisconnectTerminal();
    CurMachine.Connected = false;
}

void TTerminalTools::RunRoutine(int row, int feature, const std::function<bool(const QString&, qint64)>& routine)
{
    WindowLink& form = *m_host.Form;
    if (!Open(row, TMark::OnlineAtOnce, true, feature)) return;
    const bool ok = routine(RowCaption(form, row), CurMachine.DeviceId);
    MarkRowOnline(form, row, ok);
    Close();
}

void TTerminalTools::RunLinkDialog(int row, TMark mark, bool modelCheck, int feature,
                                   const std::function<void(QWidget* owner)>& showDialog)
{
    if (!Open(row, mark, modelCheck, feature)) return;
    // The link is closed however the dialog ends.
    const auto close = qScopeGuard([this] { Close(); });
    showDialog(m_host.Owner);
}

void TTerminalTools::S_OpenDoorClick()
{
    Run(true, [this](int row) {
        RunRoutine(row, mfOpenDoor, [this](const QString& caption, qint64 serial) {
            return OpenDoor(*m_host.Form, caption, serial);
        });
    });
}

void TTerminalTools::S_DownLoadLogClick()
{
    Run(true, [this](int row) {
        RunRoutine(row, mfDeviceLog, [this](const QString& caption, qint64 serial) {
            return DownloadDeviceLog(*m_host.Form, caption, serial);
        });
    });
}

void TTerminalTools::S_ClearMGClick()
{
    if (m_host.RefuseWhileBusy()) return;
    if (AppMessageBox(Msg("Msg162", "确定要清除设备上的管理员吗？"), MsgCaption2, MbConfirmNoDefault, m_host.Owner) !=
        IDOK)
        return;
    Run(true, [this](int row) {
        WindowLink& form = *m_host.Form;
        if (!Open(row, TMark::Keep, false)) return;
        MarkRowOnline(form, row, ClearAdministrators(form, RowCaption(form, row), CurMachine.DeviceId));
        Close();
    });
}

void TTerminalTools::S_MessageClick()
{
    Run(true, [this](int row) {
        RunLinkDialog(row, TMark::OnlineAtOnce, true, mfMessages, [this, row](QWidget* owner) {
            TFrmMessage dialog(*m_host.Form, row, DM->MemMessage, owner);
            ExecDialog(dialog);
        });
    });
}

void TTerminalTools::S_AttPicClick()
{
    Run(true, [this](int row) {
        RunLinkDialog(row, TMark::OnlineAtOnce, true, mfTenFingers, [this, row](QWidget* owner) {
            TFrmAttPic dialog(*m_host.Form, row, DM->MemAttPic, owner);
            ExecDialog(dialog);
        });
    });
}

void TTerminalTools::S_UnitInfoClick()
{
    Run(true, [this](int row) {
        RunLinkDialog(row, TMark::Keep, false, 0, [this, row](QWidget* owner) {
            TFrmUnitInfo dialog(*m_host.Form, row, owner);
            ExecDialog(dialog);
        });
    });
}

void TTerminalTools::S_SetlanClick()
{
    Run(true, [this](int row) {
        WindowLink& form = *m_host.Form;
        if (!Open(row, TMark::Keep, true)) return;
        const QString caption = RowCaption(form, row);
        if (ModelHasFeature(CurMachine.Model, mfNoNetworkSettings)) {
            LogLine(form, caption, Msg("Msg99", "该机型无此功能") + CurMachine.Model);
            Close();
            return;
        }
        TNetParams params;
        const bool read = GetNetParams(form, caption, params, CurMachine.DeviceId);
        MarkRowOnline(form, row, read);
        Close();
        if (!read) return;
        TFrmNetinfo dialog(form, row, params, m_host.Owner);
        ExecDialog(dialog);
    });
}

void TTerminalTools::S_MachineNumberClick()
{
    Run(true, [this](int row) {
        WindowLink& form = *m_host.Form;
        const QString caption = RowCaption(form, row);
        if (!Open(row, TMark::Keep, false)) return;
        const qint64 serial = CurMachine.DeviceId;
        if (!GetTerminalModel(form, caption, serial)) {
            Close();
            MarkRowOnline(form, row, false);
            return;
        }
        const QString model = CurMachine.Model;
        // Cleared first: a failed read shows an empty field, never another terminal's number.
        QString number;
        const bool read = ModelHasFeature(model, mfMachineNumberEx) ? GetMachineNumberEx(form, caption, number, serial)
                                                                    : GetMachineNumber(form, caption, number, serial);
        Close();
        if (!read) {
            number.clear();
            AppMessageBox(Msg("Msg139", "获取终端信息失败！"), MsgCaption1, MbNotice, m_host.Owner);
            MarkRowOnline(form, row, false);
        }
        TFrmSetMachineNumber dialog(form, row, number, model, m_host.Owner);
        ExecDialog(dialog);
    });
}

void TTerminalTools::S_ListLogClick()
{
    Run(false, [this](int row) {
        TFrmDownLoadLog dialog(m_host.Form->Row(row).Serial, m_host.Owner);
        ExecDialog(dialog);
    });
}
