// The main window's terminal list and area tree: loading, the editor launchers,
// deleting, checking, the popup menu and the hint.
#include "ui/DialogExec.h"
#include "ui/MainWindowLink.h"
#include "ui/TerminalList.h"
#include "ui/UnitMain.h"
#include "ui/UnitNew.h"

#include "core/DeviceProfile.h"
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
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>


// A database error in a handler is shown and ends the handler; the window goes on.
static void ShowDatabaseError(QWidget* parent, const QSqlError& error)
{
    AppMessageBox(error.text(), MsgCaption1, MbNotice, parent);
}

void TFrmMain::BuildTerminalList()
{
    TerminalRows = new TTerminalListModel(this);
    cxListView1->setModel(TerminalRows);
    cxListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    EnableTerminalCommands();
}

int TFrmMain::CheckedTerminalCount() const { return TerminalRows->CheckedCount(); }

int TFrmMain::SelectedTerminalRow() const
{
    const QModelIndexList selected = cxListView1->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// The statement of an area-tree node: all terminals, or the group of node k (floor k - 1).
static QString AreaQuery(int node)
{
    if (node <= 0) return "Select * from FingerClient order by Clientnumber";
    return "Select * from FingerClient where floorid=" + QString::number(node - 1) + " order by Clientnumber";
}

void TFrmMain::LoadTerminalList()
{
    QSqlQuery q(DM->Database());
    if (!q.exec(AreaQuery(0))) return ShowDatabaseError(this, q.lastError());
    TerminalRows->AppendRecords(q);
}

void TFrmMain::cxTreeView2Click()
{
    QTreeWidgetItem* item = cxTreeView2->currentItem();
    if (!item) return;
    // Absolute index: the root is 0, its children 1 to 5.
    const int node = item->parent() ? item->parent()->indexOfChild(item) + 1 : 0;
    TerminalRows->Clear();
    QSqlQuery q(DM->Database());
    if (!q.exec(AreaQuery(node))) return ShowDatabaseError(this, q.lastError());
    TerminalRows->AppendRecords(q);
}

void TFrmMain::S_AllClick()
{
    for (int r = 0; r < TerminalRows->Count(); ++r) TerminalRows->SetChecked(r, true);
}

void TFrmMain::S_OtherClick()
{
    for (int r = 0; r < TerminalRows->Count(); ++r) TerminalRows->SetChecked(r, !TerminalRows->IsChecked(r));
}

void TFrmMain::dxPopupMenu1Popup()
{
    const bool selected = SelectedTerminalRow() >= 0;
    for (QAction* a : RowTools) a->setEnabled(selected);
}

void TFrmMain::cxListView1DblClick()
{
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
    lines << (sub(RowConnected) == "0" ? Res("MachineLink1", "连接状态：异常") : Res("MachineLink2", "连接状态：正常"));
    cxListView1->setToolTip(lines.join('\n'));
    QToolTip::showText(QCursor::pos(), cxListView1->toolTip(), cxListView1);
}

// The item lists of the editor in the active language, the design texts as default.
static void TranslateItems(QComboBox* list, const char* key)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    const QString text = ReadLangString("FrmNew", QString::fromLatin1(key), items.join('\n'));
    QStringList translated = text.split('\n');
    while (!translated.isEmpty() && translated.last().isEmpty()) translated.removeLast();
    list->clear();
    list->addItems(translated);
}

void TFrmMain::S_AddCClick()
{
    TFrmNew editor(this);
    QSqlQuery q(DM->Database());
    bool proposed = false;
    if (q.exec("Select * from FingerClient order by Clientnumber") && q.last()) {
        bool number = false;
        const qint64 last = q.value(q.record().indexOf("ClientNumber")).toString().trimmed().toLongLong(&number);
        if (number) {
            const QString next = QString::number(last + 1);
            editor.E_ID->setText(next);
            editor.E_Name->setText(next);
            editor.E_SID->setText(next);
            TranslateItems(editor.E_Group, "E_Group.Items.Text");
            TranslateItems(editor.E_ZT, "E_ZT.Items.Text");
            editor.E_Group->setCurrentIndex(q.value(q.record().indexOf("Floorid")).toInt());
            editor.E_ZT->setCurrentIndex(0);
            proposed = true;
        }
    }
    q.finish();
    if (!proposed) {
        for (QLineEdit* e : {editor.E_ID, editor.E_Name, editor.E_SID}) e->setText("1");
        TranslateItems(editor.E_Group, "E_Group.Items.Text");
        TranslateItems(editor.E_ZT, "E_ZT.Items.Text");
        editor.E_Group->setCurrentIndex(0);
        editor.E_ZT->setCurrentIndex(0);
    }
    ExecDialog(editor);
}

void TFrmMain::S_ModifyCClick()
{
    if (CheckedTerminalCount() != 1) {
        AppMessageBox(Msg("Msg52", "请只选择一个考勤机！"), MsgCaption1, MbNotice, this);
        return;
    }
    const int row = TerminalRows->FirstChecked();
    auto sub = [&](int i) { return TerminalRows->SubItem(row, i); };
    TFrmNew editor(this);
    editor.E_ID->setEnabled(false);
    editor.E_ID->setText(sub(RowMachineNumber));
    editor.E_Name->setText(sub(RowName));
    editor.E_SID->setText(sub(RowSerial));
    TranslateItems(editor.E_Group, "E_Group.Items.Text");
    editor.E_Group->setCurrentIndex(sub(RowFloor).toInt());
    TranslateItems(editor.E_ZT, "E_ZT.Items.Text");
    editor.E_ZT->setCurrentIndex(sub(RowRecStatus).toInt());
    bool isNumber = false;
    const int mode = sub(RowLinkMode).toInt(&isNumber);
    if (isNumber) editor.CheckLinkMode(mode);
    if (isNumber && mode == lmNetwork) editor.E_IP->setText(sub(RowAddress));
    if (isNumber && mode == lmRs485) editor.SelectComAddress(sub(RowAddress));
    ExecDialog(editor);
}

void TFrmMain::S_DelCClick()
{
    // Removing rows under a run would move the rows it is walking.
    if (RefuseWhileBusy() || !ConfirmCheckedTerminals(MbConfirm)) return;
    // The loop pumps events: a batch started meanwhile would walk rows that vanish.
    Busy = true;
    const auto notBusy = qScopeGuard([] { Busy = false; });
    QSqlDatabase db = DM->Database();
    for (int r = TerminalRows->Count() - 1; r >= 0; --r) {
        ProcessMessages();
        if (!TerminalRows->IsChecked(r)) continue;
        // The terminal and its staff rights go together or not at all.
        const QString number = TerminalRows->SubItem(r, RowMachineNumber);
        QSqlQuery q(db);
        bool ok = DM->BeginTrans();
        for (const char* sql : {"Delete from FingerClient where ClientNumber=:ClientNumber",
                                "Delete from UserPower where ClientNumber=:ClientNumber"}) {
            if (!ok) break;
            ok = q.prepare(sql);
            q.bindValue(":ClientNumber", number);
            ok = ok && q.exec();
        }
        const QSqlError error = ok ? QSqlError() : q.lastError().isValid() ? q.lastError() : db.lastError();
        q.finish();
        if (!ok || !DM->CommitTrans()) {
            DM->RollbackTrans();
            ShowDatabaseError(this, ok ? db.lastError() : error);
            break;
        }
        TerminalRows->Remove(r);
    }
    DM->QryRecStatus.finish();
    DM->QryRecStatus.exec();
}
