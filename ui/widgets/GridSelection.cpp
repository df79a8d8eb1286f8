#include "ui/widgets/GridSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>
#include <vector>

QList<int> SelectedRowsInOrder(const QAbstractItemView* view)
{
    // Walked range by range: selectedRows() asks each row of each range whether it is
    // selected, and each asking goes through all the ranges again.
    QList<int> rows;
    const QItemSelectionModel* selection = view->selectionModel();
    const QAbstractItemModel* model = view->model();
    if (!selection || !model) return rows;
    const int lastColumn = model->columnCount() - 1;
    std::vector<bool> seen(size_t(std::max(model->rowCount(), 0)));
    for (const QItemSelectionRange& range : selection->selection()) {
        if (range.parent().isValid()) continue;
        // A range of some cells only counts where its row is selected whole.
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        for (int row = std::max(range.top(), 0); row <= range.bottom() && size_t(row) < seen.size(); ++row) {
            if (seen[size_t(row)] || (!wholeRows && !selection->isRowSelected(row, {}))) continue;
            seen[size_t(row)] = true;
            rows << row;
        }
    }
    return rows;
}

QItemSelection RowRanges(const QAbstractItemModel& model, const std::function<bool(int row)>& selected)
{
    QItemSelection ranges;
    const int rows = model.rowCount(), lastColumn = model.columnCount() - 1;
    for (int row = 0; row < rows; ++row) {
        if (!selected(row)) continue;
        const int first = row;
        while (row + 1 < rows && selected(row + 1)) ++row;
        ranges.append(QItemSelectionRange(model.index(first, 0), model.index(row, lastColumn)));
    }
    return ranges;
}

namespace {
const char* const HeldProperty = "selectionHeld";
}

bool SelectionHeld(const QAbstractItemView* view) { return view->property(HeldProperty).toBool(); }

TSelectionHold::TSelectionHold(QAbstractItemView* view) : view_(view)
{
    QItemSelectionModel* selection = view->selectionModel();
    const QAbstractItemModel* model = view->model();
    if (!selection || !model) return;
    model_ = model;
    const int lastColumn = model->columnCount() - 1;
    const QList<int> rows = SelectedRowsInOrder(view);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qsizetype first = i;
        while (i + 1 < rows.size() && rows[i + 1] == rows[i] + 1) ++i;
        rows_.append(QItemSelectionRange(model->index(rows[first], 0), model->index(rows[i], lastColumn)));
    }
    view->setProperty(HeldProperty, true);
    selection->clearSelection();
}

TSelectionHold::~TSelectionHold()
{
    if (!view_) return;
    view_->setProperty(HeldProperty, false);
    // Rows of a model reset meanwhile are gone from the ranges: nothing of them comes back.
    if (view_->model() == model_ && view_->selectionModel() && !rows_.isEmpty())
        view_->selectionModel()->select(rows_, QItemSelectionModel::ClearAndSelect);
}
