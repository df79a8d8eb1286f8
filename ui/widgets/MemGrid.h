#pragma once
// The read-only grids of the tool dialogs that show an in-memory table (a terminal's
// messages, its photo index): the grid keeps the component names of its columns for
// the translation, and is refilled from the table after each operation.
#include <QList>
#include <QStringList>

class QStandardItemModel;
class QTableView;
class QWidget;
class TMemTable;

// A grid named name whose columns are viewName + "Column1".."ColumnN" with the given
// captions; several rows can be selected, nothing edited.
QTableView* MakeMemGrid(QWidget* parent, const char* name, const char* viewName, const QStringList& captions);
QStandardItemModel* MemGridModel(QTableView* grid);
// One grid row per table row, in table order; fields[i] fills column i (empty: left blank).
void FillMemGrid(QTableView* grid, const TMemTable& table, const QStringList& fields);
// The selected rows, in the order they stand in the grid.
QList<int> SelectedMemGridRows(const QTableView* grid);

// The wait cursor for as long as it lives.
struct TWaitCursor {
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};
