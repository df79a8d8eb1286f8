/*
 * Runs the popup's single-terminal tools against the row that m_selectedRow reports. Each click
 * goes through Run, which refuses when no row is selected or the window is busy, and holds the
 * window lock for the tool's whole run. Inside, the tool opens the row's link with Open, does its
 * exchange or shows its dialog, and ends with Close. RunRoutine and RunLinkDialog are the two
 * shared shapes: one routine whose result marks the row online or offline, and a dialog that keeps
 * the link open while it lives. The link and CurMachine are shared state: Open leaves CurMachine's
 * model and device id for the tool, and Close clears its Connected flag.
 */
#include "ui/window/TerminalTools.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainController.h"

#include "ui/window/MainShell.h"

#include "core/DeviceProfile.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "terminal/MachineNumber.h"
#include "terminal/ModelFeatures.h"
#include "terminal/NetworkSettings.h"
#include "terminal/OperationLog.h"
#include "terminal/SimpleCommands.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/tools/ToolFailure.h"
#include "ui/dialogs/tools/UDownLoadLog.h"
#include "ui/dialogs/tools/USetMachineNumber.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include "ui/dialogs/tools/UnitMessage.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "ui/dialogs/tools/UnitUnitInfo.h"

#include <QAction>
#include <QScopeGuard>

TTerminalTools::TTerminalTools(TMainShell& window, std::function<int()> selectedRow)
    : TMainController(window), m_selectedRow(std::move(selectedRow))
{
    S_MachineNumber = Build.Command("S_MachineNumber", "设置机器号");
    S_Setlan = Build.Command("S_Setlan", "设置网络参数");
    S_UnitInfo = Build.Command("S_UnitInfo", "终端信息");
    S_OpenDoor = Build.Command("S_OpenDoor", "软件开门");
    S_Message = Build.Command("S_Message", "消息管理");
    S_AttPic = Build.Command("S_AttPic", "比对图像管理");
    S_ClearMG = Build.Command("S_ClearMG", "清除管理员");
    S_DownLoadLog = Build.Command("S_DownLoadLog", "下载日志");
    S_ListLog = Build.Command("S_ListLog", "查看日志");
    // Pairs each command with its member handler so that one loop can connect all nine; the lambda
    // captures the member pointer by value and calls it on this.
    const std::pair<QAction*, void (TTerminalTools::*)()> handlers[] = {
        {S_MachineNumber, &TTerminalTools::S_MachineNumberClick}, {S_Setlan, &TTerminalTools::S_SetlanClick},
        {S_UnitInfo, &TTerminalTools::S_UnitInfoClick},           {S_OpenDoor, &TTerminalTools::S_OpenDoorClick},
        {S_Message, &TTerminalTools::S_MessageClick},             {S_AttPic, &TTerminalTools::S_AttPicClick},
        {S_ClearMG, &TTerminalTools::S_ClearMGClick},             {S_DownLoadLog, &TTerminalTools::S_DownLoadLogClick},
        {S_ListLog, &TTerminalTools::S_ListLogClick}};
    // Wired but left disabled: the popup enables them while a row is selected.
    for (const auto& [action, handler] : handlers) {
        ConnectCommand(action, this, [this, handler] { (this->*handler)(); });
        RowTools << action;
    }
}

void TTerminalTools::ApplyProfile(const TDeviceProfile& p)
{
    // Only these seven tools depend on the profile; the machine-number and terminal-information
    // commands keep whatever visibility they had. Both log commands follow the same OperationLogs
    // flag.
    const std::pair<QAction*, bool> tools[] = {
        {S_Message, p.Messages},   {S_OpenDoor, p.OpenDoor},           {S_Setlan, p.NetworkSetup},
        {S_AttPic, p.AttPictures}, {S_ClearMG, p.ClearManagers},       {S_DownLoadLog, p.OperationLogs},
        {S_ListLog, p.OperationLogs}};
    for (const auto& [action, shown] : tools) action->setVisible(shown);
}

void TTerminalTools::Run(bool holdsBusy, const std::function<void(int row)>& tool)
{
    // A row of -1 (nothing selected) ends the click before the busy check and before any lock is
    // taken.
    const int row = m_selectedRow();
    if (row < 0 || Batches().RefuseWhileBusy()) return;
    // The guard lives until tool returns, so a dialog the tool shows runs under the same lock;
    // with holdsBusy false the lock is taken without setting Busy.
    const TBusyGuard hold(Batches().WindowLock(), holdsBusy, &Link());
    tool(row);
}

bool TTerminalTools::Open(int row, TMark mark, bool modelCheck, int feature)
{
    WindowLink& form = Link();
    const QString caption = RowCaption(form, row);
    // A failed connect returns before any row mark, so the row's online state stays as it was.
    if (!ConnectRow(form, row, caption)) return false;
    // OnlineAtOnce marks the row as soon as the connect succeeds; Keep leaves the mark to the
    // tool, which sets it from its own result.
    if (mark == TMark::OnlineAtOnce) MarkRowOnline(form, row, true);
    // A failed model read closes the link and marks the row offline. A model that lacks the
    // feature closes the link without changing the mark. A feature of 0 skips that check.
    if (modelCheck && !EnsureModelName(form, row, caption, CurMachine.DeviceId)) {
        Close();
        MarkRowOnline(form, row, false);
        return false;
    }
    if (feature != 0 && !ModelHasFeature(CurMachine.Model, feature)) {
        LogNoSuchFunction(form, caption, CurMachine.Model);
        Close();
        return false;
    }
    return true;
}

bool TTerminalTools::Open(int row, TMark mark, bool modelCheck, int feature, const TNotBegun& notBegun)
{
    // The lines that the connect, the model read and the connection's end write are the reason.
    TToolFailure failure(Link(), RowCaption(Link(), row));
    // The failure recorder is built before Open so that it sees the lines the connect and the
    // model read write. It is told only when Open fails and a failure text was given: with a box
    // owned by the window when notBegun.Box is set, and without one otherwise.
    if (Open(row, mark, modelCheck, feature)) return true;
    if (!notBegun.Failure.isEmpty()) failure.Tell(notBegun.Failure, notBegun.Box ? &Window() : nullptr);
    return false;
}

void TTerminalTools::Close()
{
    // Logged before the disconnect, while CurMachineCaption still names the terminal.
    LogLinkLoss(Link(), CurMachineCaption());
    DisconnectTerminal();
    CurMachine.Connected = false;
}

void TTerminalTools::RunRoutine(int row, int feature, const std::function<bool(const QString&, qint64)>& routine,
                                const TNotBegun& notBegun)
{
    WindowLink& form = Link();
    // Opens with the row marked online at once and the model checked, so the routine finds the
    // device id in CurMachine.DeviceId. The routine's result then replaces that mark.
    if (!Open(row, TMark::OnlineAtOnce, true, feature, notBegun)) return;
    const bool ok = routine(RowCaption(form, row), CurMachine.DeviceId);
    MarkRowOnline(form, row, ok);
    Close();
}

void TTerminalTools::RunLinkDialog(int row, TMark mark, bool modelCheck, int feature,
                                   const std::function<void(QWidget* owner)>& showDialog, const TNotBegun& notBegun)
{
    if (!Open(row, mark, modelCheck, feature, notBegun)) return;
    // The link is closed however the dialog ends.
    const auto close = qScopeGuard([this] { Close(); });
    // The dialog is owned by the window; once it returns, or its code throws, the scope guard
    // closes the link.
    showDialog(&Window());
}

void TTerminalTools::S_OpenDoorClick()
{
    Run(true, [this](int row) {
        RunRoutine(row, mfOpenDoor, [this](const QString& caption, qint64 serial) {
            return OpenDoor(Link(), caption, serial);
        });
    });
}

void TTerminalTools::S_DownLoadLogClick()
{
    Run(true, [this](int row) {
        // A download that never began (the terminal not reached, its model unknown or
        // without a log) failed as surely as one that broke off: the status line says so,
        // as the download does for its own failures.
        RunRoutine(
            row, mfDeviceLog,
            [this](const QString& caption, qint64 serial) { return DownloadDeviceLog(Link(), caption, serial); },
            {Msg("Msg189", "下载日志失败"), false});
    });
}

void TTerminalTools::S_ClearMGClick()
{
    // Checked before the confirmation box, so a busy window refuses without asking; Run checks
    // again after the box.
    if (Batches().RefuseWhileBusy()) return;
    if (AppMessageBox(Msg("Msg162", "确定要清除设备上的管理员吗？"), MsgCaption2, MbConfirmNoDefault, &Window()) !=
        IDOK)
        return;
    Run(true, [this](int row) {
        WindowLink& form = Link();
        // No model check and no feature: the clear needs only the connect, and the row is marked
        // by whether the clear succeeded.
        if (!Open(row, TMark::Keep, false)) return;
        MarkRowOnline(form, row, ClearAdministrators(form, RowCaption(form, row), CurMachine.DeviceId));
        Close();
    });
}

void TTerminalTools::S_MessageClick()
{
    Run(true, [this](int row) {
        RunLinkDialog(
            row, TMark::OnlineAtOnce, true, mfMessages,
            [this, row](QWidget* owner) {
                TFrmMessage dialog(Link(), row, DM->MemMessage, owner);
                ExecDialog(dialog);
            },
            {Msg("Msg103", "读取消息索引失败"), true});
    });
}

void TTerminalTools::S_AttPicClick()
{
    Run(true, [this](int row) {
        // A photo list that could not be read once the dialog is open gets a box; so does
        // one that could not be reached at all, with the reason.
        RunLinkDialog(
            row, TMark::OnlineAtOnce, true, mfTenFingers,
            [this, row](QWidget* owner) {
                TFrmAttPic dialog(Link(), row, DM->MemAttPic, owner);
                ExecDialog(dialog);
            },
            {Msg("Msg178", "获取比对图像信息失败"), true});
    });
}

void TTerminalTools::S_UnitInfoClick()
{
    Run(true, [this](int row) {
        RunLinkDialog(
            row, TMark::Keep, false, 0,
            [this, row](QWidget* owner) {
                TFrmUnitInfo dialog(Link(), row, owner);
                ExecDialog(dialog);
            },
            {Msg("Msg139", "获取终端信息失败！"), true});
    });
}

void TTerminalTools::S_SetlanClick()
{
    Run(true, [this](int row) {
        WindowLink& form = Link();
        const QString caption = RowCaption(form, row);
        const QString failed = Msg("Msg123", "获取网络参数失败");
        TToolFailure failure(form, caption);
        // Open has already closed the link on a failure, so only the failure is told here.
        if (!Open(row, TMark::Keep, true)) return failure.Tell(failed, &Window());
        // An inverse feature: a model that has mfNoNetworkSettings lacks network settings, so the
        // tool ends as it would for a missing feature.
        if (ModelHasFeature(CurMachine.Model, mfNoNetworkSettings)) {
            LogNoSuchFunction(form, caption, CurMachine.Model);
            Close();
            return failure.Tell(failed, &Window());
        }
        TNetParams params;
        const bool read = GetNetParams(form, caption, params, CurMachine.DeviceId);
        MarkRowOnline(form, row, read);
        // The link is closed before the dialog opens; the dialog is given the params read here, so
        // it does not run on an open link.
        Close();
        if (!read) return failure.Tell(failed, &Window());
        TFrmNetinfo dialog(form, row, params, &Window());
        ExecDialog(dialog);
    });
}

void TTerminalTools::S_MachineNumberClick()
{
    Run(true, [this](int row) {
        WindowLink& form = Link();
        const QString caption = RowCaption(form, row);
        const QString failed = Msg("Msg139", "获取终端信息失败！");
        TToolFailure failure(form, caption);
        // Opened without a model check. The model is read next by GetTerminalModel, whose failure
        // closes the link, marks the row offline and shows this tool's message.
        if (!Open(row, TMark::Keep, false)) return failure.Tell(failed, &Window());
        const qint64 serial = CurMachine.DeviceId;
        if (!GetTerminalModel(form, caption, serial)) {
            Close();
            MarkRowOnline(form, row, false);
            return failure.Tell(failed, &Window());
        }
        const QString model = CurMachine.Model;
        // Cleared first: a failed read shows an empty field, never another terminal's number.
        QString number;
        // The extended read is chosen by the model just read, and both calls use the same serial.
        const bool read = ModelHasFeature(model, mfMachineNumberEx) ? GetMachineNumberEx(form, caption, number, serial)
                                                                    : GetMachineNumber(form, caption, number, serial);
        Close();
        // A failed read still opens the dialog afterwards: the failure is told first, the number
        // is empty and the row is marked offline.
        if (!read) {
            number.clear();
            failure.Tell(failed, &Window());
            MarkRowOnline(form, row, false);
        }
        // By now the link is closed; the dialog gets the number and the model read above.
        TFrmSetMachineNumber dialog(form, row, number, model, &Window());
        ExecDialog(dialog);
    });
}

void TTerminalTools::S_ListLogClick()
{
    // The log viewer opens no link. With holdsBusy false, Busy stays clear, and the viewer needs
    // only the row's serial from the list.
    Run(false, [this](int row) {
        TFrmDownLoadLog dialog(Link().Row(row).Serial, &Window());
        ExecDialog(dialog);
    });
}
