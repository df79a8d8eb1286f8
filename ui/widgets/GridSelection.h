#pragma once
// Selections of whole rows in the grids, kept and read as ranges of consecutive rows.
// Qt's selection model does its bookkeeping range by range, and its row questions go
// through every range: a selection made of one range per row costs the square of its
// rows, most of a minute for 20,000 persons.
#include <QItemSelection>
#include <QList>
#include <QPointer>
#include <functional>

class QAbstractItemModel;
class QAbstractItemView;

// The rows of the view that are selected whole, in selection order (the order their
// ranges were selected, top to bottom within one), each once.
QList<int> SelectedRowsInOrder(const QAbstractItemView* view);
// The rows of model for which selected is true as a selection of whole rows: one range
// for each run of consecutive rows.
QItemSelection RowRanges(const QAbstractItemModel& model, const std::function<bool(int row)>& selected);

// Holds a view's selection off during a long work that lets the window be (the view is
// disabled meanwhile and its rows were taken at the start): every painting of the view
// and its headers asks the selection about each cell and section, and each question
// goes through every range, so a selection picked a row at a time would cost the window
// its pieces at each painting. The view shows no selection meanwhile; at the end its
// rows are selected again in the same order, a range for each run of consecutive rows.
// What follows the selection (the commands on its rows) stays as it was meanwhile: it
// asks SelectionHeld and lets the emptied selection pass.
class TSelectionHold {
public:
    explicit TSelectionHold(QAbstractItemView* view);
    ~TSelectionHold();
    TSelectionHold(const TSelectionHold&) = delete;
    TSelectionHold& operator=(const TSelectionHold&) = delete;

private:
    QPointer<QAbstractItemView> view_;
    const QAbstractItemModel* model_ = nullptr;
    QItemSelection rows_;
};
// Whether the view's selection is held off by a TSelectionHold.
bool SelectionHeld(const QAbstractItemView* view);
