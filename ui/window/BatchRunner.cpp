#include "ui/window/BatchRunner.h"
#include "ui/window/BusyGuard.h"
#include "ui/widgets/TerminalList.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "terminal/CommandRoutine.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "terminal/LinkLayer.h"
#include "terminal/ModelFeatures.h"
#include "terminal/SimpleCommands.h"
#include "terminal/TerminalParams.h"

#include <QThread>
#include <QToolButton>
#include <QWidget>
#include <functional>

QString StoppedRunText()
{
    return WaitsGivenUp() ? Msg("MsgRunStopped", "运行已停止：程序正在退出") : Msg("Msg110", "结束当前操作");
}

TBatchRowRoutine RowRoutine(TBatchRoutine routine)
{
    if (!routine) return nullptr;
    return [routine = std::move(routine)](WindowLink& form, int, const QString& name, qint64 deviceId) {
        return routine(form, name, deviceId);
    };
}

bool TBatchRunner::RefuseWhileBusy()
{
    // One run and one link at a time: a second run would fail on the open link and
    // mark terminals that answer as offline.
    if (!m_parts.Form->Busy() && !PortBusy) return false;
    AppMessageBox(Msg("MsgBusy", "正在执行其他操作，请稍后再试！"), MsgCaption1, MbNotice, m_parts.Owner);
    return true;
}

void TBatchRunner::LockWindow(bool locked, QWidget* spared)
{
    if (!locked) {
        for (const QPointer<QWidget>& w : std::as_const(m_locked))
            if (w) w->setEnabled(true);
        m_locked.clear();
        return;
    }
    // A widget on the way to the spared control stays enabled; its other children are
    // locked instead. One disabled already (a command not available) is left alone.
    std::function<void(QWidget*)> lock = [&](QWidget* w) {
        if (w == spared) return;
        if (spared && w->isAncestorOf(spared)) {
            for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) lock(child);
        } else if (!w->testAttribute(Qt::WA_ForceDisabled)) {
            w->setEnabled(false);
            m_locked << w;
        }
    };
    for (QWidget* w : m_parts.LockedWhileRunning) lock(w);
}

bool TBatchRunner::RequireCheckedTerminal()
{
    if (m_parts.Rows->CheckedCount() > 0) return true;
    AppMessageBox(Msg("Msg40", "尚未选择考勤机！"), MsgCaption1, MbNotice, m_parts.Owner);
    return false;
}

bool TBatchRunner::ConfirmCheckedTerminals(unsigned flags)
{
    if (!RequireCheckedTerminal()) return false;
    const TTerminalListModel& rows = *m_parts.Rows;
    QString list = "\n";
    for (int row = 0; row < rows.Count(); ++row)
        if (rows.IsChecked(row)) list += rows.Row(row).Caption() + "\n";
    const QString question = FormatLangText(Msg("Msg00", "本操作将处理所有选择的机器：%s确定要继续吗？"), {list});
    return AppMessageBox(question, MsgCaption2, flags, m_parts.Owner) == IDOK;
}

bool TBatchRunner::RunBatch(TBatchKind kind, const TBatchRoutine& routine)
{
    return RunBatch(kind, RowRoutine(routine));
}

bool TBatchRunner::RunBatch(TBatchKind kind, const TBatchRowRoutine& routine)
{
    if (!routine) return false;
    if (RefuseWhileBusy()) return false;
    const TBatchMember& member = BatchMember(kind);
    if (!ConfirmCheckedTerminals(member.ConfirmFlags)) return false;
    TBatchWalk walk;
    // A download tells its start per terminal.
    walk.ShowStart = walk.LogStart = !member.Download;
    WalkTerminals(kind, walk, routine);
    return true;
}

void TBatchRunner::WalkTerminals(TBatchKind kind, const TBatchWalk& walk, const TBatchRowRoutine& routine)
{
    const TBatchMember& member = BatchMember(kind);
    WindowLink& form = *m_parts.Form;
    const TTerminalListModel& rowList = *m_parts.Rows;
    // A scheduled download is a command too; a server it cannot reach is said in the memo,
    // where no one may be watching for a box.
    if (QString error; !DM->ReconnectIfLost(&error))
        LogLine(form, QString(), DatabaseErrorText(error));
    // A ribbon command's button is locked with the window (but what the walk spares); a
    // timer pass leaves it usable.
    const TBusyGuard hold(member.Command ? WindowLock(walk.StaysUsable) : nullptr, true, &form);
    form.SetProgressPosition(0);
    form.SetProgressMax(member.RoutinesOwnProgress() ? 0 : rowList.CheckedCount());
    const QString startText = Msg(member.StartKey, member.StartText);
    if (walk.ShowStart) form.SetStatusText(startText);
    if (walk.LogStart) LogLine(form, QString(), startText);
    m_parts.Stop->setEnabled(member.Stoppable);

    auto advance = [&form] { form.SetProgressPosition(form.ProgressPosition() + 1); };
    // A terminal of the run that was not reached, failed its model or firmware check, or
    // whose routine failed: the run did not do its work everywhere and never says it did.
    bool failed = false;
    // A routine ended the run at a failed step (AutoDisconnect): Busy is clear as after a
    // stop, but the run failed and was not stopped.
    bool endedAtFailure = false;
    // The terminals a monitoring pass could not reach: no failure of the pass, but a pass
    // that missed one never says that the records were read.
    int unreached = 0;
    // The count is taken once; rows removed meanwhile read as empty.
    const int rows = rowList.Count();
    int row = 0;
    for (; row < rows; ++row) {
        // The clock offers no stop button, but a stop signal or the window's close ends it too.
        if (!form.Busy()) break;
        form.PumpEvents();
        if (member.PausePerRow) QThread::msleep(1);
        if (!walk.AllRows && !rowList.IsChecked(row)) continue;
        const TTerminalRow terminal = rowList.Row(row);
        const QString caption = terminal.Caption();
        const qint64 serial = terminal.Serial;
        CurClientNumberText = terminal.ClientNumber;
        if (member.Download) {
            form.SetStatusText(caption + startText);
            if (!walk.Quiet) LogLine(form, caption, startText);
        }
        if (member.RowKey) {
            const QString rowText = Msg(member.RowKey, member.RowText) + caption;
            form.SetStatusText(rowText);
            LogLine(form, QString(), rowText);
        }
        const TConnectResult connected = ConnectMachine(MachineFromRow(form, row), walk.Timeouts);
        if (connected != TConnectResult::Connected) {
            // The monitoring pass writes no line for a terminal it cannot reach and does not
            // fail for it either: the row's mark tells, and the pass's end counts them.
            if (walk.Quiet) {
                ++unreached;
            } else {
                LogCannotReach(form, caption);
                advance();
                failed = true;
            }
            // A link opened by someone else is theirs: neither the row nor the flag is ours.
            if (connected == TConnectResult::Failed) {
                MarkRowOnline(form, row, false);
                PortBusy = false;
            }
            continue;
        }
        // Reached: the model (and firmware) made known, then the routine; whatever
        // happens, the link is closed at one place below.
        TTerminalParams params;
        bool step = true;   // the terminal counts one step of the progress
        const auto logNoSuchFunction = [&] { LogNoSuchFunction(form, caption, CurMachine.Model); };
        if ((member.ModelCheck && !EnsureModelName(form, row, caption, serial)) ||
            ((member.Download || member.Firmware) && !EnsureFirmwareVersion(form, row, caption, params, serial))) {
            // Served as one not reached: the command was not done there.
            MarkRowOnline(form, row, false);
            failed = true;
        } else if (member.RefuseFeature != 0 && ModelHasFeature(CurMachine.Model, member.RefuseFeature)) {
            // A model with nothing to give (no fingerprints): the terminal answered, but the
            // command was not done there; the reason is in the log.
            logNoSuchFunction();
            MarkRowOnline(form, row, true);
            failed = true;
        } else if (member.Feature != 0 && !ModelHasFeature(CurMachine.Model, member.Feature)) {
            // Left alone on purpose, with the reason in the log: what the model cannot hold
            // was not asked of it, and the run is not failed for it.
            logNoSuchFunction();
        } else {
            const bool ok = routine(form, row, caption, serial);
            if (!ok) failed = true;
            endedAtFailure = form.TakeEndedAtFailure();
            // A failure after the stop is the stop, not the terminal: it was reached; so was
            // a terminal whose last request was answered (the database or a short read
            // failed). A run ended at a failed step marks the terminal by that step's answer.
            const bool stopped = !form.Busy() && !endedAtFailure;
            MarkRowOnline(form, row, ok || TerminalAnswered() || (member.StopMarksOnline && stopped));
            if (walk.PollState && ModelHasFeature(CurMachine.Model, mfStatePoll)) {
                // A terminal that does not answer the poll is offline, whatever the download did.
                const int state = PollTerminalState(form, serial);
                MarkRowOnline(form, row, state != 0, state == 2 ? RowImageState2 : RowImageOnline);
            }
            step = !member.RoutinesOwnProgress();
        }
        if (!walk.Quiet) LogLinkLoss(form, caption);
        DisconnectTerminal();
        CurMachine.Connected = false;
        if (step) advance();
    }
    if (endedAtFailure) {
        // The run ended at a terminal's failed step: the terminals after it were never
        // connected, and the user must know which ones to serve again.
        QStringList unserved;
        for (; row < rows; ++row)
            if (walk.AllRows || rowList.IsChecked(row)) unserved << rowList.Row(row).Caption();
        if (!unserved.isEmpty())
            LogLine(form, QString(),
                    FormatLangText(Msg("MsgBatchUnserved", "运行已在失败处结束，未处理的考勤机：%s"), {unserved.join(", ")}));
    }
    // A run that the program's end stopped is stopped, whatever step it was at and
    // whether its member offers the stop button.
    if (WaitsGivenUp() || (member.Stoppable && !form.Busy() && !endedAtFailure)) {
        const QString stopped = StoppedRunText();
        form.SetStatusText(stopped);
        if (walk.LogStop) LogLine(form, QString(), stopped);
    } else {
        // A command that failed on a terminal never shows its completion text; a walk
        // that logs its end logs the failure as well.
        QString endText = Msg(member.EndKey, member.EndText);
        if (failed)
            endText = Msg("MsgBatchFailed", "操作未能全部完成，请查看信息栏");
        else if (unreached > 0)
            endText = FormatLangText(Msg("MsgPassUnreached", "连接不到的考勤机：%d 台，其考勤记录未读取"),
                                     {QString::number(unreached)});
        form.SetStatusText(endText);
        if (walk.LogEnd) LogLine(form, QString(), endText);
    }
    // However the run ended (its last terminal, the stop, a failed step that ended it at
    // its first terminal, nothing to count), the guard leaves PB_ full.
    m_parts.Stop->setEnabled(false);
}
