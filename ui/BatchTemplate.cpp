/*
 * Runs every batch command of the main window over the terminal rows. BatchMember hands out one
 * row of a static table per TBatchKind: its confirm flags, stop and online rules, model and
 * feature checks, the start, per-row and end texts, and the routine to run. RunBatch refuses while
 * busy and asks for confirmation; WalkTerminals then connects to each checked row in turn, runs
 * the routine, marks the row online or offline and steps the gauge. Busy is shared with
 * SP_StopClick, and clearing it ends a stoppable walk before its next row. The two record
 * downloads choose between reading new and all records by CurMachine's repair state.
 */
#include "ui/BatchTemplate.h"
#include "ui/DialogExec.h"
#include "ui/MainWindowLink.h"
#include "ui/StaffBatches.h"
#include "ui/TerminalList.h"
#include "ui/UnitMain.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/RecordDownload.h"
#include "terminal/RecordRepair.h"
#include "terminal/SimpleCommands.h"
#include "terminal/TerminalClock.h"
#include "terminal/TerminalParams.h"

#include <QAction>
#include <QDialog>
#include <QListView>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

// The table is a function-local static, built on the first call and handed out by reference after
// that; kind indexes the array directly, so it must be below BatchKindCount and the entries must
// follow TBatchKind's order.
TBatchMember& BatchMember(TBatchKind kind)
{
    // Staff members all confirm with MbConfirm, can be stopped, count a stop as online and skip
    // the per-row pause; every staff command but the deletion also checks the model name. They run
    // through RowRoutine, which gets the row as well as the caption, and leave Routine null.
    auto staffMember = [](const char* command, TStaffCommand staff, const char* startKey, const char* startText,
                          const char* rowKey, const char* rowText, const char* doneKey, const char* doneText) {
        TBatchMember m{command, MbConfirm, true, staff != TStaffCommand::DelU2, 0, true, false,
                       startKey, startText, doneKey, doneText, nullptr};
        m.RowRoutine = StaffRowRoutine(staff);
        // Backup, restore and upload write records of the format the firmware decides;
        // the deletion (0x4C) is the same on every model.
        m.Firmware = staff == TStaffCommand::Backup || staff == TStaffCommand::Restore || staff == TStaffCommand::UpFP;
        // WalkTerminals closes the link to a model with mfNoFingerprints and marks its row offline
        // instead of downloading.
        if (staff == TStaffCommand::DownFP) m.RefuseFeature = mfNoFingerprints;
        // WalkTerminals puts this text, followed by the caption, in the status line and the log
        // before each terminal.
        m.RowKey = rowKey;
        m.RowText = rowText;
        return m;
    };
    // The status-switch row is the only one that pauses per row, and a stop does not count as
    // online there, so a row whose routine fails after a stop is marked offline.
    static TBatchMember table[BatchKindCount] = {
        // command      flags  stop   model  feat.  stop=online pause start / end texts
        {"S_SyncTime", MbConfirm, false, false, 0, false, false, "Msg41", "同步考勤机时间...", "Msg43", "同步考勤机完成",
         SetTerminalTime},
        {"S_Init", MbConfirmNoDefault, true, false, 0, true, false, "Msg44", "初始化考勤机...", "Msg45", "初始化考勤机完成",
         InitializeTerminal},
        {"S_DelRec", MbConfirmNoDefault, true, false, 0, true, false, "Msg118", "清除考勤记录...", "Msg122", "清除考勤记录完成",
         ClearAllRecords},
        // The dialog-driven members get their routine with their dialog.
        {nullptr, MbConfirm, true, true, 0, true, false, "Msg168", "设置终端状态列表...", "Msg169", "设置终端状态列表完成",
         nullptr},
        {nullptr, MbConfirm, true, true, 0, true, false, "Msg59", "设置考勤机参数...", "Msg60", "设置考勤机高级参数完成",
         nullptr},
        {nullptr, MbConfirm, true, true, mfBellSchedule, true, false, "Msg50", "设置打铃时间...", "Msg51",
         "设置打铃时间完成", nullptr},
        {nullptr, MbConfirm, true, true, mfDoorAccess, true, false, "Msg53", "设置开门时间段...", "Msg54",
         "设置开门时间段完成", nullptr},
        {nullptr, MbConfirm, true, true, mfDoorAccess, true, false, "Msg55", "设置组...", "Msg56", "设置组完成", nullptr},
        // No key of the language files holds this end text yet: Msg177 is its own.
        {nullptr, MbConfirm, true, true, mfTenFingers, false, true, "Msg176", "设置考勤状态切换...", "Msg177",
         "设置考勤状态切换完成", nullptr},
        {"S_ReadNewRec", MbConfirm, true, true, 0, true, false, "Msg61", "读取考勤记录...", "Msg63", "读取考勤记录完成",
         DownloadNewRecords, true},
        {"S_ReadRec", MbConfirm, true, true, 0, true, false, "Msg61", "读取考勤记录...", "Msg63", "读取考勤记录完成",
         DownloadAllRecords, true},
        staffMember("S_Backup", TStaffCommand::Backup, "Msg64", "备份人员...", "Msg65", "备份人员：", "Msg66", "备份人员完成"),
        staffMember("S_Restore", TStaffCommand::Restore, "Msg67", "恢复人员...", "Msg68", "恢复人员：", "Msg69",
                    "恢复人员完成"),
        staffMember("S_DownFP", TStaffCommand::DownFP, "Msg70", "下载指纹...", "Msg71", "下载指纹：", "Msg72",
                    "下载指纹完成"),
        staffMember("S_UpFP", TStaffCommand::UpFP, "Msg73", "上传人员和指纹...", "Msg74", "上传人员和指纹：", "Msg75",
                    "上传人员和指纹完成"),
        staffMember("S_DelU2", TStaffCommand::DelU2, "Msg76", "从设备删除人员...", "Msg77", "从设备删除人员：", "Msg78",
                    "从设备删除人员完成"),
    };
    return table[kind];
}


// Returns the read's result, or false when the repair move fails. Example: an old-format model
// whose repair is not yet done moves its records and then reads all of them rather than only the
// new ones.
bool DownloadNewRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    // New-format models need no repair, so the flag is set and only new records are read.
    if (ModelHasFeature(CurMachine.Model, mfNewTimeFormat)) {
        CurMachine.RepairDone = true;
        return ReadNewRecords(form, name, deviceId);
    }
    // A database that refused the repair's move: better no download than a half repair.
    if (!MoveRecordsForRepair(form)) return false;
    // Not yet repaired: read everything, so the moved records can be put back right.
    return CurMachine.RepairDone ? ReadNewRecords(form, name, deviceId) : ReadAllRecords(form, name, deviceId);
}

// Same choice as DownloadNewRecords, except that every path that gets past the move reads all
// records.
bool DownloadAllRecords(WindowLink& form, const QString& name, qint64 deviceId)
{
    if (ModelHasFeature(CurMachine.Model, mfNewTimeFormat))
        CurMachine.RepairDone = true;
    else if (!MoveRecordsForRepair(form))
        return false;
    return ReadAllRecords(form, name, deviceId);
}

bool TFrmMain::RefuseWhileBusy()
{
    // One run and one link at a time: a second run would fail on the open link and
    // mark terminals that answer as offline.
    if (!Busy && !PortBusy) return false;
    // Returns true after the notice, so the caller drops the command.
    AppMessageBox(Msg("MsgBusy", "正在执行其他操作，请稍后再试！"), MsgCaption1, MbNotice, this);
    return true;
}

// Disables the ribbon and both list views while locked and enables them again on false.
void TFrmMain::LockWindow(bool locked)
{
    for (QWidget* w : {static_cast<QWidget*>(dxRibbon1), static_cast<QWidget*>(cxListView1),
                       static_cast<QWidget*>(cxTreeView2)})
        w->setEnabled(!locked);
}

bool TFrmMain::RequireCheckedTerminal()
{
    if (CheckedTerminalCount() > 0) return true;
    AppMessageBox(Msg("Msg40", "尚未选择考勤机！"), MsgCaption1, MbNotice, this);
    return false;
}

// Builds the question from every checked row's caption, one per line: with rows A and B checked
// the list is "\nA\nB\n". With nothing checked the user sees Msg40 and no question.
bool TFrmMain::ConfirmCheckedTerminals(unsigned flags)
{
    if (!RequireCheckedTerminal()) return false;
    QString list = "\n";
    for (int row = 0; row < TerminalRows->Count(); ++row)
        if (TerminalRows->IsChecked(row)) list += TerminalRows->Row(row).Caption + "\n";
    // Only IDOK goes on; any other answer counts as declined.
    const QString question = FormatLangText(Msg("Msg00", "本操作将处理所有选择的机器：%s确定要继续吗？"), {list});
    return AppMessageBox(question, MsgCaption2, flags, this) == IDOK;
}

// Returns false when the kind has no routine, when busy, or when the user declines; true once the
// walk has run.
bool TFrmMain::RunBatch(TBatchKind kind)
{
    const TBatchMember& member = BatchMember(kind);
    if (!member.HasRoutine()) return false;
    if (RefuseWhileBusy()) return false;
    if (!ConfirmCheckedTerminals(member.ConfirmFlags)) return false;
    TBatchWalk walk;
    // A download tells its start per terminal.
    walk.ShowStart = walk.LogStart = !member.Download;
    WalkTerminals(kind, walk);
    return true;
}

// Sets up the gauge, texts and Busy, walks the rows, shows and logs the stop or end text, then
// clears Busy, disables the stop button and unlocks. The walk settings pick which rows run, what
// gets logged and whether the state is polled.
void TFrmMain::WalkTerminals(TBatchKind kind, const TBatchWalk& walk)
{
    const TBatchMember& member = BatchMember(kind);
    TMainWindowLink& form = Link();
    DM->ReconnectIfLost();   // a scheduled download is a command too
    const bool ribbonCommand = member.Command != nullptr;
    // Only members with a command name lock the window; the dialog-driven ones leave it as it is.
    if (ribbonCommand) LockWindow(true);
    form.SetProgressPosition(0);
    // When the routines move the gauge themselves its maximum stays 0 and the walk skips its own
    // step after a routine; the failure paths below still step.
    form.SetProgressMax(member.RoutinesOwnProgress() ? 0 : CheckedTerminalCount());
    const QString startText = Msg(member.StartKey, member.StartText);
    if (walk.ShowStart) form.SetStatusText(startText);
    if (walk.LogStart) LogLine(form, QString(), startText);
    Busy = true;
    // The stop button is enabled only for members that can be stopped.
    SP_Stop->setEnabled(member.Stoppable);

    auto advance = [&form] { form.SetProgressPosition(form.ProgressPosition() + 1); };
    // The count is taken once; rows removed meanwhile read as empty.
    const int rows = TerminalRows->Count();
    for (int row = 0; row < rows; ++row) {
        // The stop is tested before each row, so after a stop no further terminal is connected.
        if (member.Stoppable && !Busy) break;
        form.PumpEvents();
        if (member.PausePerRow) QThread::msleep(1);
        // Unchecked rows run only when the walk covers all rows.
        if (!walk.AllRows && !TerminalRows->IsChecked(row)) continue;
        const QString caption = TerminalRows->Row(row).Caption;
        const qint64 serial = form.RowSubItem(row, RowSerial).toLongLong();
        CurClientNumberText = form.RowSubItem(row, RowMachineNumber);
        if (member.Download) {
            form.SetStatusText(caption + startText);
            if (!walk.Quiet) LogLine(form, caption, startText);
        }
        if (member.RowKey) {
            const QString rowText = Msg(member.RowKey, member.RowText) + caption;
            form.SetStatusText(rowText);
            LogLine(form, QString(), rowText);
        }
        // Only Failed marks the row offline and frees PortBusy; any other result that is not
        // Connected leaves both untouched. In a quiet walk a failed connection is neither logged
        // nor counted on the gauge.
        const TConnectResult connected = ConnectMachine(MachineFromRow(form, row), walk.Timeouts);
        if (connected != TConnectResult::Connected) {
            if (!walk.Quiet) {
                LogMessage(form, caption, "Msg42", QString::fromUtf8("连接不到机器"));
                advance();
            }
            // A link opened by someone else is theirs: neither the row nor the flag is ours.
            if (connected == TConnectResult::Failed) {
                MarkRowOnline(form, row, false);
                PortBusy = false;
            }
            continue;
        }
        TTerminalParams params;
        // The checks short-circuit in this order: model name, then firmware version for downloads
        // and firmware-dependent members, then a refused feature. The first one that fails closes
        // the link, steps the gauge and marks the row offline.
        if ((member.ModelCheck && !EnsureModelName(form, row, caption, serial)) ||
            ((member.Download || member.Firmware) && !EnsureFirmwareVersion(form, row, caption, params, serial)) ||
            (member.RefuseFeature != 0 && ModelHasFeature(CurMachine.Model, member.RefuseFeature))) {
            DisconnectTerminal();
            CurMachine.Connected = false;
            advance();
            MarkRowOnline(form, row, false);
            continue;
        }
        // A missing feature is logged with the model name and the row's online mark is left as it
        // was.
        if (member.Feature != 0 && !ModelHasFeature(CurMachine.Model, member.Feature)) {
            LogLine(form, caption, Msg("Msg99", "该机型无此功能") + CurMachine.Model);
            advance();
            DisconnectTerminal();
            CurMachine.Connected = false;
            continue;
        }
        // RowRoutine takes precedence when both routines are set.
        const bool ok = member.RowRoutine ? member.RowRoutine(form, row, caption, serial) : member.Routine(form, caption, serial);
        // A failure after the stop is the stop, not the terminal: it was reached.
        MarkRowOnline(form, row, ok || (member.StopMarksOnline && !Busy));
        // The poll overrides the mark: 0 means offline, 2 shows RowImageState2, and any other
        // value shows the online image.
        if (walk.PollState && ModelHasFeature(CurMachine.Model, mfStatePoll)) {
            // A terminal that does not answer the poll is offline, whatever the download did.
            const int state = PollTerminalState(form, serial);
            MarkRowOnline(form, row, state != 0, state == 2 ? RowImageState2 : RowImageOnline);
        }
        DisconnectTerminal();
        CurMachine.Connected = false;
        if (!member.RoutinesOwnProgress()) advance();
    }
    // The stop text replaces the end text only for members that can be stopped.
    if (member.Stoppable && !Busy) {
        const QString stopped = Msg("Msg110", "结束当前操作");
        form.SetStatusText(stopped);
        if (walk.LogStop) LogLine(form, QString(), stopped);
    } else {
        const QString endText = Msg(member.EndKey, member.EndText);
        form.SetStatusText(endText);
        if (walk.LogEnd) LogLine(form, QString(), endText);
    }
    Busy = false;
    SP_Stop->setEnabled(false);
    if (ribbonCommand) LockWindow(false);
}

// Does nothing when no command runs. If the user cancels, the command runs on; otherwise Busy is
// cleared and the walk stops before its next row.
void TFrmMain::SP_StopClick()
{
    if (!Busy) return;
    if (AppMessageBox(Msg("Msg109", "确定要结束当前的操作吗？"), MsgCaption2, MbConfirm, this) == IDCANCEL) return;
    Busy = false;
    SP_Stop->setEnabled(false);
}
