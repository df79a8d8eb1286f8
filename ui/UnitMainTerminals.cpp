// The main window's terminal list and area tree: loading, the editor launchers,
// deleting, checking, the popup menu and the hint.
#include "ui/DialogExec.h"
#include "ui/MainWindowLink.h"
#include "ui/TerminalList.h"
#include "ui/UnitMain.h"
#include "ui/UnitNew.h"
#include "ui/UnitSet.h"

#include "core/DeviceProfile.h"
#include "core/FingerClientTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/EventPump.h"
#include "platform/SerialPort.h"

#include <QScopeGuard>
#include "platform/gui/MessageBox.h"

#include <QAction>
#include <QComboBox>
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
    // The notice names no handler; each caller returns right after it, so a failed query leaves
    // the list and the database as they were at that point.
    AppMessageBox(error.text(), MsgCaption1, MbNotice, parent);
}

// Must run before any handler that reads TerminalRows, since it creates that model and wires the
// list, tree, popup and terminal commands to their handlers.
void TFrmMain::BuildTerminalList()
{
    TerminalRows = new TTerminalListModel(this);
    cxListView1->setModel(TerminalRows);
    cxListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A fixed 110 by 78 cell for every row, so long captions wrap inside it instead of widening
    // the cell.
    cxListView1->setGridSize(QSize(110, 78));
    cxListView1->setWordWrap(true);
    cxListView1->setUniformItemSizes(true);
    connect(cxListView1, &QListView::clicked, this, &TFrmMain::cxListView1Click);
    connect(cxListView1, &QListView::doubleClicked, this, &TFrmMain::cxListView1DblClick);
    connect(dxPopupMenu1, &QMenu::aboutToShow, this, &TFrmMain::dxPopupMenu1Popup);
    connect(cxTreeView2, &QTreeWidget::itemClicked, this, &TFrmMain::cxTreeView2Click);

    connect(S_AddC, &QAction::triggered, this, &TFrmMain::S_AddCClick);
    connect(S_ModifyC, &QAction::triggered, this, &TFrmMain::S_ModifyCClick);
    connect(S_DelC, &QAction::triggered, this, &TFrmMain::S_DelCClick);
    connect(S_All, &QAction::triggered, this, &TFrmMain::S_AllClick);
    connect(S_Other, &QAction::triggered, this, &TFrmMain::S_OtherClick);
    connect(S_SyncTime, &QAction::triggered, this, &TFrmMain::S_SyncTimeClick);
    connect(S_Init, &QAction::triggered, this, &TFrmMain::S_InitClick);
    connect(S_DelRec, &QAction::triggered, this, &TFrmMain::S_DelRecClick);
    connect(S_Set, &QAction::triggered, this, &TFrmMain::S_SetClick);
    connect(S_SetRing, &QAction::triggered, this, &TFrmMain::S_SetRingClick);
    connect(S_SetGroup, &QAction::triggered, this, &TFrmMain::S_SetGroupClick);
    connect(S_Status, &QAction::triggered, this, &TFrmMain::S_StatusClick);
    connect(SP_Stop, &QToolButton::clicked, this, &TFrmMain::SP_StopClick);
    // Each call builds a fresh parameter dialog for the first checked row; the dialog gets a
    // callback that runs the parameter batch with the routine it hands over.
    SetDialog = [this](QWidget* owner) -> std::unique_ptr<QDialog> {
        // The parameter batch reads the open dialog for each terminal.
        return std::make_unique<TFrmSet>(
            Link(), TerminalRows->FirstChecked(),
            [this](const TBatchRoutine& routine) {
                // The routine is installed only for the length of BatchSetParams and cleared
                // afterwards, so no later parameter batch calls into a dialog that has since been
                // destroyed.
                BatchMember(bkParams).Routine = routine;
                BatchSetParams();
                BatchMember(bkParams).Routine = nullptr;
            },
            owner);
    };
    EnableTerminalCommands();
}

int TFrmMain::CheckedTerminalCount() const { return TerminalRows->CheckedCount(); }

int TFrmMain::SelectedTerminalRow() const
{
    const QModelIndexList selected = cxListView1->selectionModel()->selectedIndexes();
    // With SingleSelection there is at most one selected index; -1 means none, which the popup,
    // double-click and hint handlers test for.
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Appends the terminals of one area (floor < 0: all) to the list.
static void ShowTerminals(QWidget* parent, TTerminalListModel& rows, int floor)
{
    QList<TFingerClient> terminals;
    TFingerClientTable table(*DM);
    // On a failed query nothing is appended.
    if (!table.Select(floor, &terminals)) return ShowDatabaseError(parent, table.LastError());
    // Rows are appended and the list is never cleared here: LoadTerminalList expects an empty
    // model, and cxTreeView2Click clears the model first.
    for (const TFingerClient& t : terminals) rows.Append(TTerminalListModel::RowFromRecord(t));
}

void TFrmMain::LoadTerminalList() { ShowTerminals(this, *TerminalRows, -1); }

void TFrmMain::cxTreeView2Click()
{
    QTreeWidgetItem* item = cxTreeView2->currentItem();
    if (!item) return;
    // The root shows every terminal; its children 1 to 5 the areas (floors) 0 to 4.
    const int node = item->parent() ? item->parent()->indexOfChild(item) + 1 : 0;
    TerminalRows->Clear();
    // Example: the third child (index 2) gives node 3 and floor 2; the root gives node 0 and floor
    // -1, which lists every terminal.
    ShowTerminals(this, *TerminalRows, node - 1);
}

void TFrmMain::S_AllClick()
{
    for (int r = 0; r < TerminalRows->Count(); ++r) TerminalRows->SetChecked(r, true);
}

void TFrmMain::S_OtherClick()
{
    // Inverts each row's check, so with rows 0 and 2 of three checked, only row 1 is checked
    // afterwards.
    for (int r = 0; r < TerminalRows->Count(); ++r) TerminalRows->SetChecked(r, !TerminalRows->IsChecked(r));
}

void TFrmMain::dxPopupMenu1Popup()
{
    const bool selected = SelectedTerminalRow() >= 0;
    // The row tools are usable only while a row is selected.
    for (QAction* a : RowTools) a->setEnabled(selected);
}

void TFrmMain::cxListView1DblClick()
{
    // Nothing happens without a selected row or when the current device profile has no OpenDoor
    // support.
    if (SelectedTerminalRow() < 0 || !CurrentDeviceProfile().OpenDoor) return;
    // The tools follow the selection also when the popup was never opened.
    dxPopupMenu1Popup();
    if (S_OpenDoor->isEnabled()) S_OpenDoor->trigger();
}

void TFrmMain::cxListView1Click()
{
    const int row = SelectedTerminalRow();
    if (row < 0) {
        cxListView1->setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    auto sub = [&](int i) { return TerminalRows->SubItem(row, i); };
    QStringList lines{Res("MachineID", "机器编号：") + sub(RowMachineNumber), Res("MachineName", "机器名称：") + sub(RowName),
                      Res("MachineSID", "机器序列号：") + sub(RowSerial)};
    bool isMode = false;
    // A link mode that is not a number becomes -1 and falls to default, which adds no connection
    // line.
    const int mode = sub(RowLinkMode).toInt(&isMode);
    switch (isMode ? mode : -1) {
    case lmUsbDriver: lines << Res("MachineFlag10", "连接方式：串口"); break;
    case lmNetwork:
        lines << Res("MachineFlag20", "连接方式：网络") << Res("MachineFlag21", "IP地址：") + sub(RowAddress);
        break;
    case lmRs485:
        lines << Res("MachineFlag22", "连接方式：RS485") << Res("MachineFlag11", "串口号：") + sub(RowAddress);
        break;
    case lmUsbDriverless: lines << Res("MachineFlag23", "连接方式：USB"); break;
    case lmNetworkClient: lines << Res("MachineFlag24", "连接方式：网络（客户端）"); break;
    default: break;
    }
    // Only the exact text "0" counts as a broken link; any other text, including an empty one,
    // shows as normal.
    lines << (sub(RowConnected) == "0" ? Res("MachineLink1", "连接状态：异常") : Res("MachineLink2", "连接状态：正常"));
    cxListView1->setToolTip(lines.join('\n'));
    // Shown at the cursor right away instead of waiting for the hover delay.
    QToolTip::showText(QCursor::pos(), cxListView1->toolTip(), cxListView1);
}

void TFrmMain::S_AddCClick()
{
    TFrmNew editor(this);
    QList<TFingerClient> terminals;
    // A failed query leaves the list empty, which leads to proposing number 1 and floor 0.
    TFingerClientTable(*DM).Select(-1, &terminals);
    // The next number after the last one in text order, when that one is a number.
    bool isNumber = false;
    // Example: a last number of " 12 " trims to 12 and proposes 13 on that terminal's floor; a
    // last number of "A3" is not a number and proposes 1 on floor 0.
    const qint64 last = terminals.isEmpty() ? 0 : terminals.last().ClientNumber.trimmed().toLongLong(&isNumber);
    editor.Propose(isNumber ? QString::number(last + 1) : QStringLiteral("1"),
                   isNumber ? terminals.last().FloorID.toInt() : 0);
    // On accept, the saved terminal is read back by its number and appended as a new row.
    if (ExecDialog(editor) == QDialog::Accepted) ShowSavedTerminal(editor.E_ID->text(), true);
}

void TFrmMain::S_ModifyCClick()
{
    // Exactly one checked terminal is required; zero or several only give the notice.
    if (CheckedTerminalCount() != 1) {
        AppMessageBox(Msg("Msg52", "请只选择一个考勤机！"), MsgCaption1, MbNotice, this);
        return;
    }
    const int row = TerminalRows->FirstChecked();
    auto sub = [&](int i) { return TerminalRows->SubItem(row, i); };
    TFrmNew editor(this);
    // The editor is filled from the list row's cached sub-items, not read from the database again.
    editor.ShowTerminal(sub(RowMachineNumber), sub(RowName), sub(RowSerial), sub(RowFloor).toInt(),
                        sub(RowRecStatus).toInt(), sub(RowLinkMode), sub(RowAddress));
    if (ExecDialog(editor) == QDialog::Accepted) ShowSavedTerminal(editor.E_ID->text(), false);
}

void TFrmMain::ShowSavedTerminal(const QString& clientNumber, bool added)
{
    // finish releases the query's active result before exec runs it again.
    DM->QryRecStatus.finish();
    DM->QryRecStatus.exec();
    QList<TFingerClient> saved;
    // If the saved terminal cannot be read back, the list is silently left as it was.
    if (!TFingerClientTable(*DM).SelectNumber(clientNumber, &saved) || saved.isEmpty()) return;
    const TFingerClient& t = saved.first();
    const QString caption = TerminalCaption(t.ClientNumber, t.ClientName);
    const std::pair<int, QString> columns[] = {{RowName, t.ClientName},  {RowSerial, t.Clientid},
                                               {RowLinkMode, t.Linkmode}, {RowAddress, t.IPAddress},
                                               {RowBaudRate, t.Baudrate}, {RowRecStatus, t.RecStatus},
                                               {RowFloor, t.FloorID}};
    if (added) {
        TTerminalRow row;
        row.Caption = caption;
        row.SubItems[RowMachineNumber] = t.ClientNumber;
        // A new row starts as not connected, which the hint shows as an abnormal link.
        row.SubItems[RowConnected] = "0";
        for (const auto& [sub, text] : columns) row.SubItems[sub] = text;
        TerminalRows->Append(row);
        return;
    }
    // The row of this terminal, found by its machine number (never another one's).
    for (int r = 0; r < TerminalRows->Count(); ++r) {
        if (TerminalRows->SubItem(r, RowMachineNumber) != clientNumber) continue;
        TerminalRows->SetCaption(r, caption);
        for (const auto& [sub, text] : columns) TerminalRows->SetSubItem(r, sub, text);
        // Only the first matching row is updated; if no row matches, nothing changes.
        return;
    }
}

void TFrmMain::S_DelCClick()
{
    // Removing rows under a run would move the rows it is walking.
    if (RefuseWhileBusy() || !ConfirmCheckedTerminals(MbConfirm)) return;
    // The loop pumps events: a batch started meanwhile would walk rows that vanish.
    Busy = true;
    // The guard resets Busy on every way out, including the break after a failed removal.
    const auto notBusy = qScopeGuard([] { Busy = false; });
    TFingerClientTable table(*DM);
    // Walking backwards keeps the indexes still to be visited valid when Remove(r) shifts the rows
    // after r; forward, removing row 1 of four would move row 2 to index 1, and that row would be
    // skipped.
    for (int r = TerminalRows->Count() - 1; r >= 0; --r) {
        // Events are pumped on each row so the window keeps repainting during long deletions.
        ProcessMessages();
        if (!TerminalRows->IsChecked(r)) continue;
        // The terminal and its staff rights go together or not at all.
        if (!table.Remove(TerminalRows->SubItem(r, RowMachineNumber))) {
            ShowDatabaseError(this, table.LastError());
            // The first failure stops the loop: rows already removed stay removed, and rows with
            // lower indexes stay in the list and remain checked.
            break;
        }
        TerminalRows->Remove(r);
    }
    // The query is re-run after any deletion, whether the loop finished or stopped on a failure.
    DM->QryRecStatus.finish();
    DM->QryRecStatus.exec();
}
