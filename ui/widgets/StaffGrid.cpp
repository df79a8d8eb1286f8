/*
 * Holds the staff list behind a table view. Reload takes field rows with their persons, and data()
 * serves text, red rows for one user flag value, and check-box images for each fingerprint and the
 * password. The terminals column and the fingerprint marks come from the cells_ callback, read
 * lazily one page of rows at a time when a row is first asked for; a read failure is reported once
 * per load through the CellsFailed signal. SetupStaffGrid wires a QTableView with widths, hidden
 * columns, icon delegates and an initial sort on ColUserid, and sort() reorders whole rows while
 * remapping persistent indexes.
 */
#include "ui/widgets/StaffGrid.h"
#include "ui/widgets/GridSelection.h"
#include "ui/widgets/RibbonIcons.h"

#include "core/Language.h"
#include "terminal/StaffTransfer.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <numeric>

namespace {
// Grid column -> StaffGridFields index; -1 for the drawn columns.
int FieldOf(int column)
{
    using M = TStaffGridModel;
    // Columns up to ColAddress read the field of the same index, columns from ColDeptid to
    // ColUserFlag read field column − 1, and every other column reads no field.
    if (column <= M::ColAddress) return column;
    if (column >= M::ColDeptid && column <= M::ColUserFlag) return column - 1;
    return -1;
}

// A date stored with no time of day shows as the date alone, as the person editor gave it.
QString ShownDate(const QString& stored)
{
    // A text ending in " 00:00:00" drops those last nine characters (a space plus eight) and keeps
    // the date; any other text is shown as stored.
    return stored.endsWith(QLatin1String(" 00:00:00")) ? stored.left(stored.size() - 9) : stored;
}
}

QStringList TStaffGridModel::DesignCaptions()
{
    // Captions in column order: fifteen named columns (one of them empty), ten numbered
    // fingerprint captions built with arg(), and a last caption, 26 in all. headerData reads them
    // by section, and setHeaderData can replace them at run time.
    QStringList captions;
    for (const char* c : {"编号", "卡号", "姓名", "性别", "密码", "验证方式", "职务", "出生日期", "聘用日期", "联系电话",
                          "联系地址", "机器", "", "组号", "比对方式"})
        captions << U(c);
    for (int i = 1; i <= 10; ++i) captions << U("指纹%1").arg(i);
    captions << U("密码");
    return captions;
}

TStaffGridModel::TStaffGridModel(QObject* parent) : QAbstractTableModel(parent), Captions(DesignCaptions()) {}

void TStaffGridModel::Reload(QList<TStaffGridRow> rows, const QList<TTemplatePerson>& persons)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Row r;
        r.Person = i < persons.size() ? persons[i] : TTemplatePerson{rows[i].value(0), {}, {}};
        r.Fields = std::move(rows[i]);
        rows_.push_back(std::move(r));
    }
    failureTold_ = false;
    endResetModel();
}

const TStaffGridModel::Row& TStaffGridModel::WithCells(int row) const
{
    Row& wanted = rows_[size_t(row)];
    if (wanted.CellsRead || !cells_) return wanted;
    const int first = row / CellPage * CellPage, end = std::min(first + CellPage, int(rows_.size()));
    QList<TTemplatePerson> persons;
    for (int r = first; r < end; ++r)
        if (!rows_[size_t(r)].CellsRead) persons.append(rows_[size_t(r)].Person);
    QString error;
    const std::optional<TStaffCells> read = cells_(persons, &error);
    for (int r = first; r < end; ++r) {
        Row& at = rows_[size_t(r)];
        if (at.CellsRead) continue;
        // A page that could not be read is not asked again at every painting (a server
        // that is down would hold the window at each): the next load tries it again.
        at.CellsRead = true;
        // After a failed read the page's rows keep the terminals and fingers they already had, and
        // stay marked as read.
        if (!read) continue;
        at.Terminals = read->Terminals.value(at.Person.Userid);
        at.Fingers = read->Fingers.value(at.Person.Userid);
    }
    if (!read && !failureTold_) {
        failureTold_ = true;
        // Told once the painting is over: no box opens inside it.
        auto* model = const_cast<TStaffGridModel*>(this);
        QMetaObject::invokeMethod(model, [model, error] { emit model->CellsFailed(error); }, Qt::QueuedConnection);
    }
    return wanted;
}

void TStaffGridModel::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString TStaffGridModel::Text(int row, int column) const
{
    // Out-of-range rows and drawn columns give an empty string; only the terminals column triggers
    // the page read.
    if (row < 0 || row >= int(rows_.size())) return {};
    if (column == ColTerminals) return WithCells(row).Terminals;
    const int field = FieldOf(column);
    return field < 0 ? QString() : rows_[size_t(row)].Fields.value(field);
}

TStaffRow TStaffGridModel::StaffRow(int row) const
{
    return StaffRowFromTexts(Text(row, ColUserid), Text(row, ColCardnum), Text(row, ColName), Text(row, ColPwd),
                             Text(row, ColMgFlag), Text(row, ColGroupid), Text(row, ColUserFlag));
}

bool TStaffGridModel::HasTemplate(int row, int finger) const
{
    // Fingers is a bit mask in which bit finger set means that finger has a template; for example,
    // 5 (binary 101) marks fingers 0 and 2. An out-of-range row gives false without reading.
    return row >= 0 && row < int(rows_.size()) && (WithCells(row).Fingers >> finger & 1);
}

int TStaffGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int TStaffGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TStaffGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == ColBrithday || column == ColEmployDate) return ShownDate(Text(row, column));
        return Text(row, column);
    case Qt::DecorationRole:
        // Fingerprint columns show StaffImage 4 (ticked) or 3 (empty); the password column does
        // the same, depending on whether the hidden ColPwd text is empty.
        if (column >= ColFinger1 && column < ColFinger1 + 10) return StaffImage(HasTemplate(row, column - ColFinger1) ? 4 : 3);
        if (column == ColPassword) return StaffImage(Text(row, ColPwd).isEmpty() ? 3 : 4);
        return {};
    case Qt::ForegroundRole:
        // Administrators in red.
        if (Text(row, ColMgFlag) == QLatin1String("3")) return QColor(Qt::red);
        return {};
    case Qt::TextAlignmentRole:
        if (column == ColTerminals) return int(Qt::AlignLeft | Qt::AlignTop);
        return {};
    default:
        return {};
    }
}

QVariant TStaffGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Captions.value(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();   // the row indicator
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TStaffGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Only horizontal captions within range, set with EditRole, can change; headerDataChanged
    // makes the view repaint that one section.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount || role != Qt::EditRole) return false;
    Captions[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void TStaffGridModel::sort(int column, Qt::SortOrder order)
{
    const int field = FieldOf(column);
    // Drawn columns have no field, so sorting on them leaves the order unchanged and emits
    // nothing.
    if (field < 0) return;
    // Rows move whole: the view's selection and current row stay on their persons (the
    // selection keeps one index a row under this hint, not one a cell).
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> sorted(rows_.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    // Sorts row positions, not rows. stable_sort keeps rows with equal values in their former
    // order in both directions, because descending uses c > 0 instead of reversing the result.
    // QString::compare here is case-sensitive.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const int c = QString::compare(rows_[size_t(a)].Fields.value(field), rows_[size_t(b)].Fields.value(field));
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    // placedAt maps each old row number to its new one; the loop below uses it to move every
    // persistent index to its person's new row.
    std::vector<int> placedAt(rows_.size());
    for (size_t to = 0; to < sorted.size(); ++to) {
        placedAt[size_t(sorted[to])] = int(to);
        rows.push_back(std::move(rows_[size_t(sorted[to])]));
    }
    rows_.swap(rows);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) to << this->index(placedAt[size_t(index.row())], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TIconCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell's background (selection, alternate rows), then the one icon at its place.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    // The icon is always 16 × 16, drawn left_ pixels in from the cell's left edge and 2 below its
    // top, whatever the cell's size; no text is drawn.
    icon.paint(painter, QRect(option.rect.left() + left_, option.rect.top() + 2, 16, 16));
}

void SetupStaffGrid(QTableView* view, TStaffGridModel* model)
{
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->verticalHeader()->setFixedWidth(14);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSectionsMovable(false);
    view->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    view->setColumnWidth(TStaffGridModel::ColUserid, 79);
    view->setColumnWidth(TStaffGridModel::ColTerminals, 170);
    // One delegate with offset 20 serves all ten fingerprint columns, while the password column
    // gets its own with offset 15. Both are parented to the view.
    auto* fingers = new TIconCellDelegate(20, view);
    for (int n = 0; n < 10; ++n) {
        view->setItemDelegateForColumn(TStaffGridModel::ColFinger1 + n, fingers);
        view->setColumnWidth(TStaffGridModel::ColFinger1 + n, 60);
    }
    view->setItemDelegateForColumn(TStaffGridModel::ColPassword, new TIconCellDelegate(15, view));
    view->setColumnWidth(TStaffGridModel::ColPassword, 50);
    for (int hidden : {TStaffGridModel::ColPwd, TStaffGridModel::ColMgFlag, TStaffGridModel::ColDeptid,
                       TStaffGridModel::ColGroupid, TStaffGridModel::ColUserFlag})
        view->setColumnHidden(hidden, true);
    view->setSortingEnabled(true);
    // sortByColumn calls the model's sort(), so rows start in ascending ColUserid order.
    view->sortByColumn(TStaffGridModel::ColUserid, Qt::AscendingOrder);
}

QList<int> SelectedStaffRows(const QTableView* view) { return SelectedRowsInOrder(view); }
