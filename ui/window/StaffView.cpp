#include "ui/window/StaffView.h"
#include "ui/window/MainController.h"
#include "ui/window/BusyGuard.h"
#include "ui/widgets/DeptTree.h"
#include "ui/widgets/GridSelection.h"
#include "ui/dialogs/DialogBase.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/dialogs/staff/UnitInputDept.h"
#include "ui/dialogs/staff/UnitSdept.h"

#include "core/DeptTable.h"
#include "core/TemplateOwnerTable.h"
#include "core/TemplateRemovalTable.h"
#include "terminal/formats/TemplateFolder.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"
#include "core/UserinfoTable.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/WindowLink.h"
#include "terminal/formats/TemplateRemoval.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSet>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

void ShowDatabaseError(QWidget* owner, const QString& error)
{
    AppMessageBox(DatabaseErrorText(error), MsgCaption1, MbWarning, owner);
}

namespace {
// The status line over a listing of the staff, which takes a moment at a site's size.
QString RelistingLine() { return Msg("MsgStaffRelisting", "正在刷新人员列表..."); }

// Who still names template files, and whether a deletion of an earlier version
// committed, as the database answers it.
TRemovalMarks TemplateRemovalMarks(TDM& dm)
{
    TRemovalMarks marks;
    marks.Named = [&dm](const QList<quint64>& numbers, QString* error) -> std::optional<QSet<quint64>> {
        QStringList texts;
        for (quint64 number : numbers) texts << QString::number(number);
        const TLookup<QSet<QString>> found = StaffNumbersNamed(dm.Database(), texts);
        if (found.Failed()) {
            if (error) *error = found.Error;
            return std::nullopt;
        }
        QSet<quint64> named;
        for (const QString& text : *found.Value) named.insert(text.toULongLong());
        return named;
    };
    marks.Committed = [&dm](const QString& list, QString* error) -> std::optional<bool> {
        const TLookup<bool> found = TemplateRemovalCommitted(dm, list);
        if (found.Failed() && error) *error = found.Error;
        return found.Value;
    };
    marks.Forget = [&dm](const QString& list, QString* error) { return ForgetTemplateRemoval(dm.Database(), list, error); };
    return marks;
}

TTemplateFolder TemplatesOf(TDM& dm) { return TTemplateFolder(AppPath, TemplateOwnersOf(dm.Database())); }

std::function<bool()>& DeletionCommittedHook()
{
    static std::function<bool()> hook;
    return hook;
}
}

void SetDeletionCommittedHook(std::function<bool()> hook) { DeletionCommittedHook() = std::move(hook); }

bool DeleteUserData(TPersonDeletion& deletion, const QStringList& userids, TDeletionFailure* failure,
                    QList<quint64>* released, const std::function<void()>& between)
{
    // The database releases the numbers that no remaining person names in the deletion's
    // own transaction: from its commit on, their files are no one's.
    if (!deletion.Delete(userids, failure, {}, between)) return false;
    if (DeletionCommittedHook() && DeletionCommittedHook()()) return true;
    // Template files are named by the staff number's value, as the terminals send it
    // ("0123" and "123" both name 123: a number given twice is swept once).
    for (const QString& userid : userids)
        if (const auto number = TerminalNumberOf(userid)) *released << *number;
    return true;
}

namespace {
// The numbers whose files went: the first few, and how many in all.
QString RemovedNumbersText(QList<quint64> numbers)
{
    constexpr qsizetype Named = 5;
    std::sort(numbers.begin(), numbers.end());
    QStringList first;
    for (quint64 number : numbers.mid(0, Named)) first << QString::number(number);
    if (numbers.size() <= Named) return first.join(QStringLiteral(", "));
    return FormatLangText(Msg("MsgTemplateNumbersMore", "%s 等，共 %d 个编号"),
                          {first.join(QStringLiteral(", ")), QString::number(numbers.size())});
}

// The memo's lines: the files removed, files of deleted persons that could not go yet
// (every sweep tries them again), then each number whose files cannot be judged (its
// text says what to do).
QStringList TemplateNotes(const QStringList& pending, const TTemplateFolder::TSwept& swept)
{
    QStringList notes;
    if (swept.Removed > 0)
        notes << FormatLangText(Msg("MsgTemplatesRemoved", "已删除 %d 个指纹模板文件（编号 %s）：数据库中没有人员与它们绑定"),
                                {QString::number(swept.Removed), RemovedNumbersText(swept.Numbers)});
    if (!pending.isEmpty())
        notes << FormatLangText(Msg("MsgTemplateRemovalPending",
                                    "已删除人员的指纹文件尚未全部删除（%s），将在下次删除人员前及下次启动时删除"),
                                {pending.join(QStringLiteral("; "))});
    return notes + swept.Unjudgeable;
}
}

bool RemoveReleasedTemplates(TDM& dm, const QList<quint64>& numbers, QStringList* notes,
                             const std::function<void(qsizetype done, qsizetype all)>& progress)
{
    QString error;
    TTemplateFolder::TSwept swept;
    const bool done = TemplatesOf(dm).Sweep(
        numbers, &error,
        [&progress](qsizetype stepsDone, qsizetype steps) {
            if (progress) progress(stepsDone, steps);
            ProcessMessages();
            return true;
        },
        &swept);
    *notes << TemplateNotes(done ? QStringList() : QStringList{error}, swept);
    return done && swept.Unjudgeable.isEmpty();
}

bool FinishTemplateRemovalsOf(TDM& dm, QStringList* notes, QList<quint64>* links, const std::function<bool()>& go)
{
    QStringList pending;
    QString reason;
    TTemplateFolder::TSwept swept;
    swept.LeaveLinks = links != nullptr;
    if (!FinishTemplateRemovals(AppPath, TemplateRemovalMarks(dm), &reason, [] { ProcessMessages(); })) pending << reason;
    const auto pump = [&go](qsizetype, qsizetype) {
        ProcessMessages();
        return !go || go();
    };
    if (!TemplatesOf(dm).Sweep(&reason, pump, &swept) && !reason.isEmpty()) pending << reason;
    *notes << TemplateNotes(pending, swept);
    if (links) *links = swept.Links;
    return pending.isEmpty() && swept.Unjudgeable.isEmpty();
}

bool RewriteMarkerLinks(TDM& dm, const QList<quint64>& numbers, QStringList* notes,
                        const std::function<bool(qsizetype done, qsizetype all)>& go)
{
    QString reason;
    if (TemplatesOf(dm).RewriteLinks(numbers, &reason, go)) return true;
    *notes << FormatLangText(Msg("MsgTemplateMarkersPending",
                                 "部分指纹模板文件的标记尚未更新为新格式（%s），它们照常使用，将在下次启动时更新"),
                             {reason});
    return false;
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

TStaffView::TStaffView(TMainRibbonBuilder& build, QTreeWidget* departments, QTableView* staff, QProgressBar* progress,
                       TDM& dm, TStaffViewDialogs dialogs, TStaffViewRun run, QObject* parent)
    : QObject(parent), Model(new TStaffGridModel(this)), owner_(&build.Owner()), tree_(departments), grid_(staff),
      progress_(progress), dm_(dm), dialogs_(std::move(dialogs)), run_(std::move(run))
{
    S_AddU = build.Command("S_AddU", "增加人员", true);
    S_ModifyU = build.Command("S_ModifyU", "修改人员", true);
    S_DelU = build.Command("S_DelU", "删除人员", true);
    S_Move = build.Command("S_Move", "调动部门", true);
    S_SetPower = build.Command("S_SetPower", "设置权限", true);
    S_Copypower = build.Command("S_Copypower", "复制权限", true);
    E_Uid = build.Edit("E_Uid", "人员编号", 120);
    TMainRibbonBuilder::Digits(E_Uid, 8);
    E_Uname = build.Edit("E_Uname", "人员姓名", 120);
    E_Umachine = build.Edit("E_Umachine", "所在机器", 120);
    TMainRibbonBuilder::Digits(E_Umachine, 10);
    S_SearchU = build.Command("S_SearchU", "查询人员", true);
    S_AddD = build.Command("S_AddD", "增加部门");
    S_ModifyD = build.Command("S_ModifyD", "修改部门");
    S_DelD = build.Command("S_DelD", "删除部门");
    dxPopupMenu2 = build.Menu("dxPopupMenu2");
    dxPopupMenu2->addActions({S_AddD, S_ModifyD, S_DelD});
    S_AllU = build.Command("S_AllU", "全选");
    S_NoneU = build.Command("S_NoneU", "全不选");
    dxPopupMenu3 = build.Menu("dxPopupMenu3");
    dxPopupMenu3->addActions({S_AllU, S_NoneU});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_Move, S_Copypower});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_AddU, S_ModifyU, S_DelU});

    SetupDeptTree(tree_);
    SetupStaffGrid(grid_, Model);
    // Only the persons shown are asked about, whatever the folder and the site hold.
    Model->SetCellSource([this](const QList<TTemplatePerson>& persons, QString* error) -> std::optional<TStaffCells> {
        QStringList ids;
        for (const TTemplatePerson& p : persons) ids << p.Userid;
        auto terminals = UserTerminals(dm_.Database(), ids, error);
        if (!terminals) return std::nullopt;
        auto fingers = TemplatesOf(dm_).Fingers(persons, error);
        if (!fingers) return std::nullopt;
        return TStaffCells{std::move(*terminals), std::move(*fingers)};
    });
    connect(Model, &TStaffGridModel::CellsFailed, this, &TStaffView::ShowLoadError);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::itemClicked, this, [this] { cxTreeView1Click(); });
    // A right-click picks the department without listing its staff, then offers the menu.
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        SelectNodeAt(tree_, pos);
        if (!tree_->currentItem()) return;
        dxPopupMenu2Popup();
        dxPopupMenu2->popup(tree_->viewport()->mapToGlobal(pos));
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu3->popup(grid_->viewport()->mapToGlobal(pos)); });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { cxGrid2DBTableView1SelectionChanged(); });
    connect(grid_, &QTableView::doubleClicked, this, [this] { cxGrid2DBTableView1DblClick(); });

    const std::pair<QAction*, void (TStaffView::*)()> handlers[] = {
        {S_AddD, &TStaffView::S_AddDClick},       {S_ModifyD, &TStaffView::S_ModifyDClick},
        {S_DelD, &TStaffView::S_DelDClick},       {S_AllU, &TStaffView::S_AllUClick},
        {S_NoneU, &TStaffView::S_NoneUClick},     {S_AddU, &TStaffView::S_AddUClick},
        {S_ModifyU, &TStaffView::S_ModifyUClick}, {S_DelU, &TStaffView::S_DelUClick},
        {S_Move, &TStaffView::S_MoveClick},       {S_SetPower, &TStaffView::S_SetPowerClick},
        {S_Copypower, &TStaffView::S_CopyPowerClick}, {S_SearchU, &TStaffView::S_SearchUClick}};
    // Listing and selecting go on under another command; changing persons or departments waits.
    const QSet<QAction*> changing{S_AddD,    S_ModifyD, S_DelD,     S_AddU,     S_ModifyU,
                                  S_DelU,    S_Move,    S_SetPower, S_Copypower};
    for (const auto& [action, handler] : handlers)
        ConnectCommand(action, this, [this, handler, refuses = changing.contains(action)] {
            if (refuses && run_.RefuseWhileBusy && run_.RefuseWhileBusy()) return;
            (this->*handler)();
        });
    for (QAction* a : {S_AllU, S_NoneU, S_AddD, S_ModifyD, S_DelD, S_SearchU}) a->setEnabled(true);
    cxGrid2DBTableView1SelectionChanged();
}

bool TStaffView::LoadDeptTree()
{
    QString error;
    if (::LoadDeptTree(tree_, dm_, &error)) return true;
    ShowLoadError(error);
    return false;
}

bool TStaffView::Query(const TStaffFilter& filter)
{
    QList<TStaffGridRow> rows;
    QString error;
    QList<TTemplatePerson> listed;
    // The window answers between the parts of a large register. A listing asked for
    // meanwhile (another department, a search) is the one shown; this one ends.
    const quint64 listing = ++listings_;
    const auto current = [&] {
        ProcessMessages();
        return listing == listings_;
    };
    if (!SelectStaff(dm_.Database(), filter, &rows, &error, &listed, current)) {
        if (listing == listings_) ShowLoadError(error);
        return false;
    }
    if (listing != listings_) return false;
    filter_ = filter;
    loaded_ = true;
    Model->Reload(std::move(rows), listed);
    cxGrid2DBTableView1SelectionChanged();
    return true;
}

void TStaffView::ShowLoadError(const QString& error)
{
    // A view that cannot be filled from a file found damaged adds no box: the one notice
    // of the damage tells it (the start meets it in several views at once).
    if (dm_.Damaged()) return;
    ShowDatabaseError(owner_, error);
}

void TStaffView::cxTreeView1Click()
{
    const QTreeWidgetItem* node = tree_->currentItem();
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
    if (selected.isEmpty()) return;
    const QSet<QString> keep(selected.begin(), selected.end());
    // Runs of consecutive rows go back as one range each, not a range per row.
    grid_->selectionModel()->select(
        RowRanges(*Model, [&](int row) { return keep.contains(Model->Text(row, TStaffGridModel::ColUserid)); }),
        QItemSelectionModel::ClearAndSelect);
}

// ---- departments ---------------------------------------------------------------------

void TStaffView::dxPopupMenu2Popup()
{
    const QTreeWidgetItem* node = tree_->currentItem();
    S_AddD->setEnabled(true);
    S_ModifyD->setEnabled(true);
    // Only a leaf below the company: staff never lose their place in the tree.
    S_DelD->setEnabled(node && node->parent() && node->childCount() == 0);
}

// The department name typed over current; empty when the user typed none.
QString TStaffView::AskDeptName(const QString& current)
{
    TFrmInputDept dialog(current, owner_);
    ExecDialog(dialog);
    const QString name = dialog.InputDeptName();
    return IsBlankName(name) ? QString() : name;
}

// True when the department was written; otherwise the user is told why.
bool TStaffView::DeptWritten(TDeptTable::TWrite result, const TDeptTable& table)
{
    switch (result) {
    case TDeptTable::TWrite::Duplicate:
        AppMessageBox(Msg("Msg79", "输入的部门名称与已有部门重复！"), MsgCaption1, MbNotice, owner_);
        return false;
    case TDeptTable::TWrite::Error:
        ShowDatabaseError(owner_, DbErrorText(table.LastError()));
        return false;
    case TDeptTable::TWrite::Done:
        break;
    }
    return true;
}

void TStaffView::S_AddDClick()
{
    QTreeWidgetItem* parent = tree_->currentItem();
    if (!parent) return;
    const QString name = AskDeptName(QString());
    if (name.isEmpty()) return;
    int id = 0;
    TDeptTable table(dm_);
    if (!DeptWritten(table.Add(name, DeptIdOf(parent), &id), table)) return;
    AddDeptNode(tree_, parent, name, id);
    tree_->expandAll();
}

void TStaffView::S_ModifyDClick()
{
    QTreeWidgetItem* node = tree_->currentItem();
    if (!node) return;
    const QString name = AskDeptName(node->text(0));
    if (name.isEmpty()) return;
    TDeptTable table(dm_);
    if (DeptWritten(table.Rename(DeptIdOf(node), name), table)) node->setText(0, name);
}

void TStaffView::S_DelDClick()
{
    QTreeWidgetItem* node = tree_->currentItem();
    // The menu offers it only for a leaf below the company; a shortcut must not do more.
    if (!node || !node->parent() || node->childCount() > 0) return;
    if (AppMessageBox(Msg("Msg80", " 确定要删除当前选择的部门吗？"), MsgCaption2, MbConfirm, owner_) != IDOK) return;
    TDeptTable table(dm_);
    if (!table.Remove(DeptIdOf(node), DeptIdOf(node->parent()))) {
        ShowDatabaseError(owner_, DbErrorText(table.LastError()));
        return;
    }
    delete node;
}

// ---- staff ------------------------------------------------------------------------------

QStringList TStaffView::SelectedUserids() const
{
    QStringList ids;
    for (int row : SelectedStaffRows(grid_)) ids << Model->Text(row, TStaffGridModel::ColUserid);
    return ids;
}

TStaffSelection TStaffView::Selection() const
{
    TStaffSelection selection;
    for (int row : SelectedStaffRows(grid_)) selection.Rows.push_back(Model->StaffRow(row));
    return selection;
}

void TStaffView::cxGrid2DBTableView1SelectionChanged()
{
    // The persons of a long work are taken: the commands refuse meanwhile as every command does.
    if (SelectionHeld(grid_)) return;
    const qsizetype selected = SelectedStaffRows(grid_).size();
    S_AddU->setEnabled(bool(dialogs_.EditUser));
    S_ModifyU->setEnabled(selected == 1 && dialogs_.EditUser);
    S_DelU->setEnabled(selected > 0);
    S_Move->setEnabled(selected > 0);
    S_SetPower->setEnabled(selected > 0 && dialogs_.SetPower);
    S_Copypower->setEnabled(selected > 0 && dialogs_.CopyPower);
}

void TStaffView::cxGrid2DBTableView1DblClick()
{
    if (SelectedStaffRows(grid_).size() == 1 && S_ModifyU->isEnabled()) S_ModifyU->trigger();
}

void TStaffView::S_AllUClick() { grid_->selectAll(); }
void TStaffView::S_NoneUClick() { grid_->clearSelection(); }

void TStaffView::ReloadShown(const QString& line)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!line.isEmpty() && run_.Form) {
        run_.Form->SetStatusText(line);
        ProcessMessages();   // painted before the list is read
    }
    Reload();
    QApplication::restoreOverrideCursor();
}

void TStaffView::ReloadAfter(QDialog* dialog)
{
    bool relisted = false;
    if (dialog && ExecTold(dialog, &relisted) && !relisted) ReloadShown();
}

bool TStaffView::ExecTold(QDialog* dialog, bool* relisted)
{
    // A dialog's work that pumps events holds off every other run as a batch does (the
    // window stays usable): a timer pass would otherwise find its transaction open.
    std::optional<TBusyGuard> hold;
    QList<QMetaObject::Connection> links;
    bool reloaded = false;
    if (auto* base = qobject_cast<TDialogBase*>(dialog)) {
        links << connect(base, &TDialogBase::BusyWorkChanged, this, [&hold](bool running) {
            // Under a run already going (a scheduled download that pumps while the dialog
            // is open) the Busy is that run's, and stays.
            if (running && !Busy) hold.emplace(std::function<void(bool)>{});
            else if (!running) hold.reset();
        });
        // The dialog's work shows on the window's bar and status line.
        links << connect(base, &TDialogBase::BusyWorkProgress, this, [this](qint64 done, qint64 total) {
            // A bar of maximum 0 is Qt's busy form: nothing to count shows full.
            const int max = int(std::max<qint64>(total, 1));
            if (progress_->maximum() != max || progress_->minimum() != 0) progress_->setRange(0, max);
            progress_->setValue(int(total > 0 ? done : max));
        });
        links << connect(base, &TDialogBase::BusyWorkText, this, [this](const QString& text) {
            if (run_.Form) run_.Form->SetStatusText(text);
        });
        // What the work saved is listed before its dialog says anything more, while its
        // busy cursor still shows: closing a notice afterwards costs nothing.
        links << connect(base, &TDialogBase::BusyWorkSaved, this, [this, &reloaded] {
            ReloadShown(RelistingLine());
            reloaded = true;
        });
    }
    const bool accepted = ExecDialog(*dialog) == QDialog::Accepted;
    for (const QMetaObject::Connection& link : std::as_const(links)) disconnect(link);
    hold.reset();
    if (relisted) *relisted = reloaded;
    return accepted;
}

void TStaffView::S_AddUClick()
{
    if (!dialogs_.EditUser) return;
    const std::unique_ptr<QDialog> dialog =
        dialogs_.EditUser(owner_, 0, QString(), DeptIdOf(tree_->currentItem()));
    ReloadAfter(dialog.get());
}

void TStaffView::S_ModifyUClick()
{
    const QStringList ids = SelectedUserids();
    if (!dialogs_.EditUser || ids.size() != 1) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.EditUser(owner_, 1, ids[0], DeptIdOf(tree_->currentItem()));
    ReloadAfter(dialog.get());
}

void TStaffView::S_SetPowerClick()
{
    if (!dialogs_.SetPower) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.SetPower(owner_, SelectedUserids());
    ReloadAfter(dialog.get());
}

void TStaffView::S_CopyPowerClick()
{
    if (!dialogs_.CopyPower) return;
    const std::unique_ptr<QDialog> dialog = dialogs_.CopyPower(owner_, SelectedUserids());
    ReloadAfter(dialog.get());
}

void TStaffView::S_MoveClick()
{
    const QStringList ids = SelectedUserids();
    if (ids.isEmpty()) return;
    TFrmSdept dialog(dm_, ids, owner_);
    // Moved staff stay listed until the next click on the tree or search.
    ExecTold(&dialog);
}

void TStaffView::S_DelUClick()
{
    const QStringList ids = SelectedUserids();
    if (ids.isEmpty()) return;
    if (AppMessageBox(Msg("Msg81", "确定要删除选中的员工吗？"), MsgCaption2, MbConfirm, owner_) != IDOK) return;
    enum class TEnd { Whole, Stopped, Refused, Locked, Failed, FileMoved };
    TEnd end = TEnd::Whole;
    TDeletionFailure failure;
    QString fileMoved;
    QString refusedId;
    QStringList fileNotes;
    qsizetype deleted = 0;
    {
        // The window stays alive between groups of persons: it is held as a batch holds it,
        // and the stop button or a stop signal ends the deletion between two whole groups.
        TBusyGuard hold(run_.LockWindow);
        hold.EnableStop(run_.Stop);
        // The persons are taken: the grid's painting meanwhile costs nothing of the
        // selection's pieces, and those that stay are selected again at the end.
        const TSelectionHold selection(grid_);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        grid_->setEnabled(false);
        tree_->setEnabled(false);
        // What an earlier deletion left between its commit and its files is done first,
        // under a bar that tells work of a length not known yet.
        progress_->setRange(0, 0);
        FinishTemplateRemovalsOf(dm_, &fileNotes);
        // The persons, then their files: on a site's staff the files take longer.
        const int persons = int(ids.size());
        TPersonDeletion deletion(dm_);
        // Their records are found first, beside the window, while the bar still tells
        // work of a length not known yet: a group then holds the database only as long
        // as its own rows take.
        if (ids.size() > 1)
            deletion.FindRecords(ids, [] {
                ProcessMessages();
                return Busy;
            });
        progress_->setRange(0, 2 * persons);
        progress_->setValue(0);
        QList<quint64> released;
        // The groups start with one person and double: the bar moves and a stop is
        // heard at once, and a large selection goes in groups of many persons (where the
        // records were not found before, a group reads the record table once).
        // A group the database refuses is taken again from one person, so that everybody
        // before the person it refuses goes, and the deletion ends at that person. A lock
        // or a lost connection is no person's: the deletion ends there at once.
        qsizetype size = 1;
        // The window is served between groups, and another program waiting for the write
        // lock gets it.
        std::int64_t heldMs = 0;
        while (deleted < ids.size()) {
            ProcessMessages();
            dm_.GiveOtherWritersTheirTurn(heldMs, [] { return Busy; });
            if (!Busy) {
                end = TEnd::Stopped;
                break;
            }
            const QStringList group = ids.mid(deleted, size);
            TDeletionFailure refused;
            const std::int64_t started = currentClock().tickMs();
            const bool groupDeleted = DeleteUserData(deletion, group, &refused, &released, [] { ProcessMessages(); });
            heldMs = currentClock().tickMs() - started;
            if (!groupDeleted) {
                const bool personsFault = refused.PersonsFault();
                if (personsFault && group.size() > 1) {
                    size = 1;
                    continue;
                }
                failure = refused;
                if (refused.Kind == TDbFailure::Locked) end = TEnd::Locked;
                else if (!personsFault) end = TEnd::Failed;
                else {
                    end = TEnd::Refused;
                    refusedId = group.first();
                }
                break;
            }
            deleted += group.size();
            progress_->setValue(int(deleted));
            size = std::min(2 * size, TPersonDeletion::GroupSize);
        }
        // Deleted from a file removed or replaced meanwhile (a group's commit finds it), the
        // persons are still in the file now at the path: their files stay, and the deletion
        // does not tell done.
        if (!dm_.StillWritesItsFile(&fileMoved, TDM::TStep::DatabaseOnly)) {
            end = TEnd::FileMoved;
            released.clear();
        }
        // The deleted persons' files go once, after every group that went: one reading of
        // the template folder rather than one a group.
        const int personsDone = int(deleted);
        progress_->setMaximum(personsDone + int(released.size()));
        RemoveReleasedTemplates(dm_, released, &fileNotes, [&](qsizetype stepsDone, qsizetype steps) {
            if (steps > 0) progress_->setValue(personsDone + int(released.size() * stepsDone / steps));
        });
        // However it ended, the bar is left as a run that went through leaves it.
        progress_->setRange(0, persons);
        progress_->setValue(persons);
        tree_->setEnabled(true);
        grid_->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // The persons deleted so far leave the grid; the one that failed and the rest stay.
    // Listing a large register again takes a moment: under the busy cursor, with its line.
    ReloadShown(RelistingLine());
    const QString counts[] = {QString::number(deleted), QString::number(ids.size())};
    QString text;
    switch (end) {
    case TEnd::Whole: text = FormatLangText(Msg("MsgStaffDeleted", "已从数据库删除人员：%d / %d"), {counts[0], counts[1]}); break;
    case TEnd::Stopped:
        text = FormatLangText(Msg("MsgStaffDeleteStopped", "删除人员已停止：已删除 %d 人，共 %d 人"), {counts[0], counts[1]});
        break;
    case TEnd::Refused:
        text = FormatLangText(Msg("MsgStaffDeleteRefused", "删除人员在人员 %s 处结束，未能删除该人员（%s）：已删除 %d 人，共 %d 人"),
                              {refusedId, failure.Reason, counts[0], counts[1]});
        break;
    case TEnd::Locked:
        text = FormatLangText(Msg("MsgStaffDeleteLocked",
                                  "删除人员已结束：数据库被其他程序锁定。已删除 %d 人，共 %d 人；请关闭该程序后再删除其余人员"),
                              {counts[0], counts[1]});
        break;
    case TEnd::Failed:
        text = FormatLangText(Msg("MsgStaffDeleteFailed", "删除人员已结束：%s。已删除 %d 人，共 %d 人"),
                              {failure.Reason, counts[0], counts[1]});
        break;
    case TEnd::FileMoved: text = fileMoved; break;
    }
    if (run_.Form) {
        fileNotes.removeDuplicates();
        for (const QString& note : std::as_const(fileNotes)) LogLine(*run_.Form, QString(), note);
        LogLine(*run_.Form, QString(), text);
        run_.Form->SetStatusText(text);
    }
    // A deletion that ended before its persons did is also told where the user looks.
    if (end != TEnd::Whole && end != TEnd::Stopped) AppMessageBox(text, MsgCaption1, MbWarning, owner_);
}

void TStaffView::S_SearchUClick()
{
    TStaffFilter filter;
    filter.Userid = E_Uid->text();
    filter.Name = E_Uname->text();
    filter.ClientNumber = E_Umachine->text();
    Query(filter);
}

void TStaffView::SetStaffIdDigits(int digits) { E_Uid->setMaxLength(qMax(8, digits)); }
