#include "ui/window/StaffView.h"
#include "ui/window/MainController.h"
#include "ui/widgets/DeptTree.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/dialogs/staff/UnitInputDept.h"
#include "ui/dialogs/staff/UnitSdept.h"

#include "core/DeptTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/TemplateFile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSet>
#include <QTableView>
#include <QTreeWidget>

void ShowDatabaseError(QWidget* owner, const QString& error)
{
    AppMessageBox(FormatLangText(Msg("MsgDatabaseError", "数据库操作失败：%s"), {error}), MsgCaption1, MbWarning, owner);
}

bool DeleteUserData(TDM& dm, const QString& userid, QString* error)
{
    if (!DeletePerson(dm, userid, error)) return false;
    // Template files are named by the staff number as the terminals send it.
    bool numeric = false;
    const quint64 number = userid.toULongLong(&numeric);
    if (numeric)
        for (int finger = 1; finger <= 10; ++finger) QFile::remove(TemplateFilePath(AppPath, number, finger));
    return true;
}

namespace {
// The name as a department name: blanks and control characters at both ends do not count.
bool IsBlankName(const QString& name)
{
    for (QChar c : name)
        if (c > u' ') return false;
    return true;
}
}

TStaffView::TStaffView(const TStaffViewWidgets& widgets, TDM& dm, TStaffViewDialogs dialogs, QObject* parent)
    : QObject(parent), Model(new TStaffGridModel(this)), w_(widgets), dm_(dm), dialogs_(std::move(dialogs))
{
    SetupDeptTree(w_.cxTreeView1);
    SetupStaffGrid(w_.cxGrid2, Model);
    w_.cxTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w_.cxTreeView1, &QTreeWidget::itemClicked, this, [this] { cxTreeView1Click(); });
    // A right-click picks the department without listing its staff, then offers the menu.
    connect(w_.cxTreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        SelectNodeAt(w_.cxTreeView1, pos);
        if (!w_.cxTreeView1->currentItem()) return;
        dxPopupMenu2Popup();
        w_.dxPopupMenu2->popup(w_.cxTreeView1->viewport()->mapToGlobal(pos));
    });
    w_.cxGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w_.cxGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { w_.dxPopupMenu3->popup(w_.cxGrid2->viewport()->mapToGlobal(pos)); });
    connect(w_.cxGrid2->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { cxGrid2DBTableView1SelectionChanged(); });
    connect(w_.cxGrid2, &QTableView::doubleClicked, this, [this] { cxGrid2DBTableView1DblClick(); });

    const std::pair<QAction*, void (TStaffView::*)()> handlers[] = {
        {w_.S_AddD, &TStaffView::S_AddDClick},       {w_.S_ModifyD, &TStaffView::S_ModifyDClick},
        {w_.S_DelD, &TStaffView::S_DelDClick},       {w_.S_AllU, &TStaffView::S_AllUClick},
        {w_.S_NoneU, &TStaffView::S_NoneUClick},     {w_.S_AddU, &TStaffView::S_AddUClick},
        {w_.S_ModifyU, &TStaffView::S_ModifyUClick}, {w_.S_DelU, &TStaffView::S_DelUClick},
        {w_.S_Move, &TStaffView::S_MoveClick},       {w_.S_SetPower, &TStaffView::S_SetPowerClick},
        {w_.S_Copypower, &TStaffView::S_CopyPowerClick}, {w_.S_SearchU, &TStaffView::S_SearchUClick}};
    for (const auto& [action, handler] : handlers) ConnectCommand(action, this, [this, handler] { (this->*handler)(); });
    for (QAction* a : {w_.S_AllU, w_.S_NoneU, w_.S_AddD, w_.S_ModifyD, w_.S_DelD, w_.S_SearchU}) a->setEnabled(true);
    cxGrid2DBTableView1SelectionChanged();
}

bool TStaffView::LoadDeptTree()
{
    QString error;
    if (::LoadDeptTree(w_.cxTreeView1, dm_, &error)) return true;
    ShowDatabaseError(w_.Owner, error);
    return false;
}

bool TStaffView::Query(const TStaffFilter& filter)
{
    QList<TStaffGridRow> rows;
    QString error;
    const auto terminals = UserTerminals(dm_.Database(), &error);
    if (!terminals || !SelectStaff(dm_.Database(), filter, &rows, &error)) {
        ShowDatabaseError(w_.Owner, error);
        return false;
    }
    filter_ = filter;
    loaded_ = true;
    Model->Reload(std::move(rows), *terminals, AppPath);
    cxGrid2DBTableView1SelectionChanged();
    return true;
}

void TStaffView::cxTreeView1Click()
{
    const QTreeWidgetItem* node = w_.cxTreeView1->currentItem();
    if (!node) return;
    TStaffFilter filter;
    // The company lists everybody, also staff whose department is gone.
    if (node->parent()) filter.Departments = CollectSubDeptIds(node);
    Query(filter);
}

void TStaffView::Reload()
{
    if (!loaded_) return;
    const QStringList selected = SelectedUserids();
    if (!Query(filter_)) return;
    const QSet<QString> keep(selected.begin(), selected.end());
    QItemSelection selection;
    for (int row = 0; row < Model->rowCount(); ++row)
        if (keep.contains(Model->Text(row, TStaffGridModel::ColUserid)))
            selection.select(Model->index(row, 0), Model->index(row, Model->columnCount() - 1));
    w_.cxGrid2->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// ---- departments ---------------------------------------------------------------------

void TStaffView::dxPopupMenu2Popup()
{
    const QTreeWidgetItem* node = w_.cxTreeView1->currentItem();
    w_.S_AddD->setEnabled(true);
    w_.S_ModifyD->setEnabled(true);
    // Only a leaf below the company: staff never lose their place in the tree.
    w_.S_DelD->setEnabled(node && node->parent() && node->childCount() == 0);
}

void TStaffView::S_AddDClick()
{
    QTreeWidgetItem* parent = w_.cxTreeView1->currentItem();
    if (!parent) return;
    TFrmInputDept dialog(QString(), w_.Owner);
    ExecDialog(dialog);
    const QString name = dialog.InputDeptName();
    if (IsBlankName(name)) return;
    int id = 0;
    TDeptTable table(dm_);
    switch (table.Add(name, DeptIdOf(parent), &id)) {
    case TDeptTable::TWrite::Duplicate:
        AppMessageBox(Msg("Msg79", "输入的部门名称与已有部门重复！"), MsgCaption1, MbNotice, w_.Owner);
        return;
    case TDeptTable::TWrite::Error:
        ShowDatabaseError(w_.Owner, table.LastError().text());
        return;
    case TDeptTable::TWrite::Done:
        AddDeptNode(w_.cxTreeView1, parent, name, id);
        w_.cxTreeView1->expandAll();
        return;
    }
}

void TStaffView::S_ModifyDClick()
{
    QTreeWidgetItem* node = w_.cxTreeView1->currentItem();
    if (!node) return;
    TFrmInputDept dialog(node->text(0), w_.Owner);
    ExecDialog(dialog);
    const QString name = dialog.InputDeptName();
    if (IsBlankName(name)) return;
    TDeptTable table(dm_);
    switch (table.Rename(DeptIdOf(node), name)) {
    case TDeptTable::TWrite::Duplicate:
        AppMessageBox(Msg("Msg79", "输入的部门名称与已有部门重复！"), MsgCaption1, MbNotice, w_.Owner);
        return;
    case TDeptTable::TWrite::Error:
        ShowDatabaseError(w_.Owner, table.LastError().text());
        return;
    case TDeptTable::TWrite::Done:
        node->setText(0, name);
        return;
    }
}

void TStaffView::S_DelDClick()
{
    QTreeWidgetItem* node = w_.cxTreeView1->currentItem();
    // The menu offers it only for a leaf below the company; a shortcut must not do more.
    if (!node || !node->parent() || node->childCount() > 0) return;
    if (AppMessageBox(Msg("Msg80", " 确定要删除当前选择的部门吗？"), MsgCaption2, MbConfirm, w_.Owner) != IDOK) return;
    TDeptTable table(dm_);
    if (!table.Remove(DeptIdOf(node), DeptIdOf(node->parent()))) {
        ShowDatabaseError(w_.Owner, table.LastError().text());
        return;
    }
    delete node;
}

// ---- staff ------------------------------------------------------------------------------

QStringList TStaffView::SelectedUserids() const
{
    QStringList ids;
    for (int row : SelectedStaffRows(w_.cxGrid2)) ids << Model->Text(row, TStaffGridModel::ColUserid);
    return ids;
}

TStaffSelection TStaffView::Selection() const
{
    TStaffSelection selection;
    for (int row : SelectedStaffRows(w_.cxGrid2)) selection.Rows.push_back(Model->StaffRow(row));
    return selection;
}

void TStaffView::cxGrid2DBTableView1SelectionChanged()
{
    const qsizetype selected = SelectedStaffRows(w_.cxGrid2).size();
    w_.S_AddU->setEnabled(bool(dialogs_.EditUser));
    w_.S_ModifyU->setEnabled(selected == 1 && dialogs_.EditUser);
    w_.S_DelU->setEnabled(selected > 0);
    w_.S_Move->setEnabled(selected > 0);
    w_.S_SetPower->setEnabled(selected > 0 && dialogs_.SetPower);
    w_.S_Copypower->setEnabled(selected > 0 && dialogs_.CopyPower);
}

void TStaffView::cxGrid2DBTableView1DblClick()
{
    if (SelectedStaffRows(w_.cxGrid2).size() == 1 && w_.S_ModifyU->isEnabled()) S_ModifyUClick();
}

void TStaffView::S_AllUClick() { w_.cxGrid2->selectAll(); }
void TStaffView::S_NoneUClick() { w_.cxGrid2->clearSelection(); }

void TStaffView::ReloadAfter(QDialog* dialog)
{
    if (dialog && ExecDialog(*dialog) == QDialog::Accepted) Reload();
}

void TStaffView::S_AddUClick()
{
    if (!dialogs_.EditUser) return;
    const std::unique_ptr<QDialog> dialog =
        dialogs_.EditUser(w_.Owner, 0, QString(), DeptIdOf(w_.cxTreeView1->currentItem()));
    ReloadAfter(dialog.get());
}

void TStaffView::S_ModifyUClick()
{
    const QStringList ids = SelectedUserids();
    if (!dialogs_.EditUser || ids.size() != 1) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.EditUser(w_.Owner, 1, ids[0], DeptIdOf(w_.cxTreeView1->currentItem()));
    ReloadAfter(dialog.get());
}

void TStaffView::S_SetPowerClick()
{
    if (!dialogs_.SetPower) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.SetPower(w_.Owner, SelectedUserids());
    ReloadAfter(dialog.get());
}

void TStaffView::S_CopyPowerClick()
{
    if (!dialogs_.CopyPower) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.CopyPower(w_.Owner, SelectedUserids());
    ReloadAfter(dialog.get());
}

void TStaffView::S_MoveClick()
{
    const QStringList ids = SelectedUserids();
    if (ids.isEmpty()) return;
    TFrmSdept dialog(dm_, ids, w_.Owner);
    // Moved staff stay listed until the next click on the tree or search.
    ExecDialog(dialog);
}

void TStaffView::S_DelUClick()
{
    const QStringList ids = SelectedUserids();
    if (ids.isEmpty()) return;
    if (AppMessageBox(Msg("Msg81", "确定要删除选中的员工吗？"), MsgCaption2, MbConfirm, w_.Owner) != IDOK) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    w_.cxGrid2->setEnabled(false);
    w_.PB_->setValue(0);
    w_.PB_->setMaximum(int(ids.size()));
    QString error;
    for (const QString& id : ids) {
        QCoreApplication::processEvents();
        if (!DeleteUserData(dm_, id, &error)) break;
        w_.PB_->setValue(w_.PB_->value() + 1);
    }
    w_.cxGrid2->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // The persons deleted so far leave the grid; the one that failed and the rest stay.
    Reload();
    if (!error.isEmpty()) ShowDatabaseError(w_.Owner, error);
}

void TStaffView::S_SearchUClick()
{
    TStaffFilter filter;
    filter.Userid = w_.E_Uid->text();
    filter.Name = w_.E_Uname->text();
    filter.ClientNumber = w_.E_Umachine->text();
    Query(filter);
}

void TStaffView::SetStaffIdDigits(int digits) { w_.E_Uid->setMaxLength(qMax(8, digits)); }
