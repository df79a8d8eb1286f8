/*
 * Builds the terminals ribbon tab and runs its commands over the terminal list model Rows(). The
 * constructor builds the tab, then the popup menu, then wires the list view, so the actions and
 * Tools exist before any list signal can reach a handler. The clock, initialisation and clearing
 * commands go through Batches().RunBatch with a batch kind and a routine. The parameter dialogs
 * get a callback that starts such a batch while they stay open. ShowTerminals fills the list from
 * the FingerClient table, for one area chosen in the tree or for all; the editor's add and modify
 * re-read the saved record and append or update one row. Deletion walks the checked rows under a
 * busy guard that the user can stop.
 */
#include "ui/window/MainTerminals.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainController.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/widgets/TerminalList.h"
#include "ui/window/TerminalTools.h"
#include "ui/window/MainShell.h"
#include "ui/dialogs/terminal/UnitNew.h"
#include "ui/dialogs/terminal/UnitSet.h"
#include "ui/dialogs/terminal/UnitSetRing.h"
#include "ui/dialogs/terminal/UnitSetStatus.h"
#include "ui/dialogs/terminal/UnitSetgroup.h"

#include "core/DeviceProfile.h"
#include "core/FingerClientTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "terminal/RecordDownload.h"
#include "terminal/SimpleCommands.h"
#include "terminal/TerminalClock.h"
#include "terminal/WindowLink.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QAction>
#include <algorithm>
#include <QCursor>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSqlError>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

// A database error in a handler is shown and ends the handler; the window goes on.
static void ShowDatabaseError(QWidget* parent, const QSqlError& error)
{
    AppMessageBox(DbErrorText(error), MsgCaption1, MbNotice, parent);
}

TMainTerminals::TMainTerminals(TMainShell& window, QListView* list, QTreeWidget* areas,
                               const TTerminalTabGuests& guests)
    : TMainController(window), m_list(list), m_areas(areas)
{
    // BuildPopupMenu must run before WireList: the list's context-menu lambda opens dxPopupMenu1
    // and the click handlers use Tools, both of which BuildPopupMenu sets.
    BuildTab(guests);
    BuildPopupMenu();
    WireList();
}

void TMainTerminals::BuildTab(const TTerminalTabGuests& guests)
{
    TRibbonTab* tab = Build.Tab(TMainShell::TabTerminals, "dxRibbon1Tab1", "考勤机管理");
    TRibbonGroup* bar2 = Build.Group(tab, "dxBarManager1Bar2", "终端管理");
    S_AddC = Build.Large(bar2, "S_AddC", "增加终端");
    S_ModifyC = Build.Large(bar2, "S_ModifyC", "修改终端");
    S_DelC = Build.Large(bar2, "S_DelC", "删除终端");
    TRibbonGroup* bar4 = Build.Group(tab, "dxBarManager1Bar4", "考勤机管理");
    S_SyncTime = Build.Large(bar4, "S_SyncTime", "同步时间");
    S_Init = Build.Large(bar4, "S_Init", "初始化设备");
    bar4->AddSeparator();
    S_Set = Build.Large(bar4, "S_Set", "考勤机参数");
    S_SetRing = Build.Large(bar4, "S_SetRing", "打铃设置");
    S_SetGroup = Build.Large(bar4, "S_SetGroup", "时段/组 设置");
    S_Status = Build.Large(bar4, "S_Status", "状态自动切换设置");
    bar4->AddSeparator();
    // The guests' actions are only placed in this group; no Wire call below touches them, so they
    // keep the handlers of the controllers that made them.
    bar4->AddLargeButton(guests.S_ReadNewRec);
    bar4->AddLargeButton(guests.S_ReadRec);
    S_DelRec = Build.Large(bar4, "S_DelRec", "清除记录");
    bar4->AddSeparator();
    bar4->AddLargeButton(guests.S_Backup);
    bar4->AddLargeButton(guests.S_Restore);

    Wire(S_AddC, &TMainTerminals::S_AddCClick);
    Wire(S_ModifyC, &TMainTerminals::S_ModifyCClick);
    Wire(S_DelC, &TMainTerminals::S_DelCClick);
    Wire(S_SyncTime, &TMainTerminals::S_SyncTimeClick);
    Wire(S_Init, &TMainTerminals::S_InitClick);
    Wire(S_DelRec, &TMainTerminals::S_DelRecClick);
    Wire(S_Set, &TMainTerminals::S_SetClick);
    Wire(S_SetRing, &TMainTerminals::S_SetRingClick);
    Wire(S_SetGroup, &TMainTerminals::S_SetGroupClick);
    Wire(S_Status, &TMainTerminals::S_StatusClick);
}

// The parameter dialogs hand their batch the routine that reads the open dialog for
// each terminal.
void TMainTerminals::S_SetClick()
{
    if (RefuseTerminalDialog()) return;
    // RefuseTerminalDialog has already required a checked row, so FirstChecked gives a real row
    // here. The lambda lets the open dialog start a parameters batch each time the user applies
    // it.
    TFrmSet dialog(Link(), Rows().FirstChecked(), [this](const TBatchRoutine& r) { BatchSetParams(r); }, &Window());
    ExecDialog(dialog);
}

void TMainTerminals::S_SetRingClick()
{
    if (RefuseTerminalDialog()) return;
    // The bell dialog gets no link or row, only the callback that starts its batch.
    TFrmSetRing dialog([this](const TBatchRoutine& r) { return BatchSetBells(r); }, &Window());
    ExecDialog(dialog);
}

void TMainTerminals::S_SetGroupClick()
{
    if (RefuseTerminalDialog()) return;
    // This dialog chooses the batch kind itself, so it gets RunBatch with the kind as an argument
    // rather than a wrapper with a fixed kind.
    TFrmSetGroup dialog([this](TBatchKind kind, const TBatchRoutine& r) { return Batches().RunBatch(kind, r); },
                        &Window());
    ExecDialog(dialog);
}

void TMainTerminals::S_StatusClick()
{
    if (RefuseTerminalDialog()) return;
    // Like S_SetClick, the status dialog gets the link and the first checked row, and a callback
    // bound to the state-switch batch.
    TFrmSetStatus dialog(Link(), Rows().FirstChecked(), [this](const TBatchRoutine& r) { return BatchSetStateSwitch(r); },
                         &Window());
    ExecDialog(dialog);
}

// These three commands open no dialog: each hands RunBatch a fixed routine for its own batch kind.
void TMainTerminals::S_SyncTimeClick() { Batches().RunBatch(bkSyncTime, SetTerminalTime); }
void TMainTerminals::S_InitClick() { Batches().RunBatch(bkInit, InitializeTerminal); }
void TMainTerminals::S_DelRecClick() { Batches().RunBatch(bkDelRec, ClearAllRecords); }

void TMainTerminals::BuildPopupMenu()
{
    S_All = Build.Command("S_All", "全选");
    S_Other = Build.Command("S_Other", "反选");
    // Tools asks for the selected row through this callback each time it needs it, so it acts on
    // the list's current selection and not on a row fixed when it was built.
    Tools = new TTerminalTools(Window(), [this] { return SelectedTerminalRow(); });
    dxPopupMenu1 = Build.Menu("dxPopupMenu1");
    dxPopupMenu1->addActions({S_All, S_Other});
    dxPopupMenu1->addSeparator();
    dxPopupMenu1->addActions({Tools->S_MachineNumber, Tools->S_Setlan, Tools->S_UnitInfo, Tools->S_OpenDoor,
                              Tools->S_Message, Tools->S_AttPic, Tools->S_ClearMG});
    dxPopupMenu1->addSeparator();
    dxPopupMenu1->addActions({Tools->S_DownLoadLog, Tools->S_ListLog});
    Wire(S_All, &TMainTerminals::S_AllClick);
    Wire(S_Other, &TMainTerminals::S_OtherClick);
    // aboutToShow runs just before the menu opens, so the row tools are enabled or disabled by the
    // selection at that moment.
    connect(dxPopupMenu1, &QMenu::aboutToShow, this, &TMainTerminals::dxPopupMenu1Popup);
}

void TMainTerminals::WireList()
{
    m_list->setModel(&Rows());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A fixed grid cell together with setUniformItemSizes lets the view lay out the icons without
    // measuring each item.
    m_list->setGridSize(QSize(110, 78));
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu1->popup(m_list->viewport()->mapToGlobal(pos)); });
    connect(m_list, &QListView::clicked, this, &TMainTerminals::cxListView1Click);
    connect(m_list, &QListView::doubleClicked, this, &TMainTerminals::cxListView1DblClick);
    connect(m_areas, &QTreeWidget::itemClicked, this, &TMainTerminals::cxTreeView2Click);
}

void TMainTerminals::ApplyProfile(const TDeviceProfile& p)
{
    // Only these three commands depend on the profile here; the tab's other commands stay visible
    // for every family, and the row tools follow the same profile through Tools.
    const std::pair<QAction*, bool> commands[] = {
        {S_SetRing, p.Bells}, {S_SetGroup, p.AccessGroups}, {S_Status, p.StatusSwitch}};
    for (const auto& [action, shown] : commands) action->setVisible(shown);
    Tools->ApplyProfile(p);
}

bool TMainTerminals::RefuseTerminalDialog()
{
    // RefuseWhileBusy is checked first, and the || stops there when it refuses, so during a run
    // the user never gets the checked-row check as well.
    return Batches().RefuseWhileBusy() || !Batches().RequireCheckedTerminal();
}

int TMainTerminals::SelectedTerminalRow() const
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // With SingleSelection at most one index is selected; its row is returned, or -1 when nothing
    // is selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Appends the terminals of one area (floor < 0: all) to the list.
void TMainTerminals::ShowTerminals(int floor)
{
    QList<TFingerClient> terminals;
    TFingerClientTable table(*DM);
    // On a failed read nothing is appended; after the Clear in cxTreeView2Click the list then
    // stays empty.
    if (!table.Select(floor, &terminals)) {
        const QString why = DbErrorText(table.LastError());
        // A list that cannot be read from a file found damaged adds no box: the one
        // notice of the damage tells it.
        if (!DM->Damaged()) AppMessageBox(why, MsgCaption1, MbNotice, &Window());
        return;
    }
    // Rows are only appended here, so a caller that wants a fresh list has to clear it first.
    for (const TFingerClient& t : terminals) Rows().Append(TTerminalListModel::RowFromRecord(t));
}

void TMainTerminals::LoadTerminalList() { ShowTerminals(-1); }

void TMainTerminals::cxTreeView2Click()
{
    QTreeWidgetItem* item = m_areas->currentItem();
    if (!item) return;
    // The root shows every terminal; its children 1 to 5 the areas (floors) 0 to 4.
    const int node = item->parent() ? item->parent()->indexOfChild(item) + 1 : 0;
    Rows().Clear();
    ShowTerminals(node - 1);
}

void TMainTerminals::S_AllClick()
{
    for (int r = 0; r < Rows().Count(); ++r) Rows().SetChecked(r, true);
}

void TMainTerminals::S_OtherClick()
{
    // Each row is flipped on its own: checked rows become unchecked and unchecked rows become
    // checked.
    for (int r = 0; r < Rows().Count(); ++r) Rows().SetChecked(r, !Rows().IsChecked(r));
}

void TMainTerminals::dxPopupMenu1Popup()
{
    const bool selected = SelectedTerminalRow() >= 0;
    for (QAction* a : Tools->RowTools) a->setEnabled(selected);
}

void TMainTerminals::cxListView1DblClick()
{
    // A double click does nothing without a selected row or when the current terminal family has
    // no door opening.
    if (SelectedTerminalRow() < 0 || !CurrentDeviceProfile().OpenDoor) return;
    // The tools follow the selection also when the popup was never opened.
    dxPopupMenu1Popup();
    // Triggering the action runs the tool's own handler, and only when dxPopupMenu1Popup has just
    // left it enabled.
    if (Tools->S_OpenDoor->isEnabled()) Tools->S_OpenDoor->trigger();
}

void TMainTerminals::cxListView1Click()
{
    const int row = SelectedTerminalRow();
    // Without a selection the stored tooltip is cleared as well, so hovering does not bring back
    // the hint of an earlier row.
    if (row < 0) {
        m_list->setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    const TTerminalRow t = Rows().Row(row);
    QStringList lines{Res("MachineID", "机器编号：") + t.ClientNumber, Res("MachineName", "机器名称：") + t.Name,
                      Res("MachineSID", "机器序列号：") + QString::number(t.Serial)};
    // Link modes outside these five add no connection line. Only network and RS485 add a second
    // line with Address, read as the IP address or the serial port.
    switch (t.LinkMode) {
    case lmUsbDriver: lines << Res("MachineFlag10", "连接方式：串口"); break;
    case lmNetwork:
        lines << Res("MachineFlag20", "连接方式：网络") << Res("MachineFlag21", "IP地址：") + t.Address;
        break;
    case lmRs485:
        lines << Res("MachineFlag22", "连接方式：RS485") << Res("MachineFlag11", "串口号：") + t.Address;
        break;
    case lmUsbDriverless: lines << Res("MachineFlag23", "连接方式：USB"); break;
    case lmNetworkClient: lines << Res("MachineFlag24", "连接方式：网络（客户端）"); break;
    default: break;
    }
    lines << (t.Online ? Res("MachineLink2", "连接状态：正常") : Res("MachineLink1", "连接状态：异常"));
    m_list->setToolTip(lines.join('\n'));
    // setToolTip keeps the hint for later hovers, and showText shows it at once at the cursor
    // without waiting for a hover.
    QToolTip::showText(QCursor::pos(), m_list->toolTip(), m_list);
}

void TMainTerminals::S_AddCClick()
{
    TFrmNew editor(&Window());
    QList<TFingerClient> terminals;
    // The result of Select is not checked: after a failed read terminals is empty, and the
    // proposal falls back to number 1 in area 0.
    TFingerClientTable(*DM).Select(-1, &terminals);
    // The next number after the highest one, in the area of that terminal: the list's
    // order puts it last of the numbers (other machine numbers come after them).
    auto last = std::find_if(terminals.crbegin(), terminals.crend(),
                             [](const TFingerClient& t) { return IsWholeMachineNumber(t.ClientNumber); });
    const bool found = last != terminals.crend();
    // Example: if the last whole machine number in the list's order is 7, on floor 2, the editor
    // proposes 8 in area 2.
    editor.Propose(found ? QString::number(last->ClientNumber.toLongLong() + 1) : QStringLiteral("1"),
                   found ? last->FloorID.toInt() : 0);
    // The row is built from the record stored under the number in E_ID, so the list shows what was
    // saved and not what the dialog held.
    if (ExecDialog(editor) == QDialog::Accepted) ShowSavedTerminal(editor.E_ID->text(), true);
}

void TMainTerminals::S_ModifyCClick()
{
    // Exactly one row must be checked; both zero and several give Msg52.
    if (Rows().CheckedCount() != 1) {
        AppMessageBox(Msg("Msg52", "请只选择一个考勤机！"), MsgCaption1, MbNotice, &Window());
        return;
    }
    const TTerminalRow t = Rows().Row(Rows().FirstChecked());
    TFrmNew editor(&Window());
    editor.ShowTerminal(t);
    if (ExecDialog(editor) == QDialog::Accepted) ShowSavedTerminal(editor.E_ID->text(), false);
}

void TMainTerminals::ShowSavedTerminal(const QString& clientNumber, bool added)
{
    QList<TFingerClient> saved;
    // A failed read, or no record under this number, leaves the list as it is.
    if (!TFingerClientTable(*DM).SelectNumber(clientNumber, &saved) || saved.isEmpty()) return;
    const TTerminalRow stored = TTerminalListModel::RowFromRecord(saved.first());
    if (added) {
        Rows().Append(stored);
        return;
    }
    // The row of this terminal, found by its machine number (never another one's); what
    // the program learnt of the terminal stays.
    for (int r = 0; r < Rows().Count(); ++r) {
        TTerminalRow row = Rows().Row(r);
        if (row.ClientNumber != clientNumber) continue;
        row.Name = stored.Name;
        row.Serial = stored.Serial;
        row.LinkMode = stored.LinkMode;
        row.Address = stored.Address;
        row.BaudRate = stored.BaudRate;
        row.RecStatus = stored.RecStatus;
        row.Floor = stored.Floor;
        Rows().SetRow(r, row);
        return;
    }
}

void TMainTerminals::S_DelCClick()
{
    // Removing rows under a run would move the rows it is walking.
    if (Batches().RefuseWhileBusy() || !Batches().ConfirmCheckedTerminals(MbConfirm)) return;
    // The loop pumps events: a batch started meanwhile would walk rows that vanish. The
    // stop button or a stop signal ends it between two terminals.
    TBusyGuard hold(Batches().WindowLock());
    hold.EnableStop(Batches().StopButton());
    TFingerClientTable table(*DM);
    int deleted = 0;
    // The walk goes from the last row down, so Remove(r) only moves rows the loop has already
    // passed. Example: removing row 3 shifts rows 4 and up, which have been visited.
    for (int r = Rows().Count() - 1; r >= 0; --r) {
        // Pumping events lets a click on the stop button run, which can clear Busy before the next
        // check.
        ProcessMessages();
        if (!Busy) {
            // Stopped: the status bar says so, as for every stopped command, and the memo
            // how many terminals went before the stop.
            Link().SetStatusText(StoppedRunText());
            LogLine(Link(), QString(), FormatLangText(Msg("MsgTermDelStopped", "删除终端已停止，已删除：%d 台"),
                                                      {QString::number(deleted)}));
            break;
        }
        if (!Rows().IsChecked(r)) continue;
        // The terminal and its staff rights go together or not at all.
        if (!table.Remove(Rows().Row(r).ClientNumber)) {
            ShowDatabaseError(&Window(), table.LastError());
            // A database failure ends the walk. Terminals deleted before it stay deleted, and the
            // failing row stays in the list.
            break;
        }
        Rows().Remove(r);
        // The count is what the stopped message reports.
        ++deleted;
    }
}
