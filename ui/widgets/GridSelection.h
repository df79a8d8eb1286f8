#pragma once
// Selections of whole rows in the grids, kept and read as ranges of consecutive rows.
// Qt's selection model does its bookkeeping range by range, and its row questions go
// through every range: a selection made of one range per row costs the square of its
// rows, most of a minute for 20,000 persons.
#include <QItemSelection>
#include <QList>
#include <functional>

class QAbstractItemModel;
class QAbstractItemView;

// The rows of the view that are selected whole, in selection order (the order their
// ranges were selected, top to bottom within one), each once.
QList<int> SelectedRowsInOrder(const QAbstractItemView* view);
// The rows of model for which selected is true as a selection of whole rows: one range
// for each run of consecutive rows.
QItemSelection RowRanges(const QAbstractItemModel& model, const std::function<bool(int row)>& selected);
