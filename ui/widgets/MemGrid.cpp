/*
 * Builds and fills the read-only grids over an in-memory table. MakeMemGrid gives each view its
 * own QStandardItemModel. MemGridModel casts back to that model, and FillMemGrid refills it row by
 * row. SelectedMemGridRows reads the whole-row selection. TWaitCursor sets the application's
 * override cursor for its lifetime and restores it when destroyed.
 */
#include "ui/widgets/MemGrid.h"
#include "ui/widgets/GridSelection.h"

#include "core/MemTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>

QTableView* MakeMemGrid(QWidget* parent, const char* name, const char* viewName, const QStringList& captions)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    QStringList columns;
    // Column names count from 1. For viewName "X" and three captions they are XColumn1, XColumn2
    // and XColumn3, kept in the view's columnNames property.
    for (int i = 1; i <= captions.size(); ++i) columns << QString("%1Column%2").arg(viewName).arg(i);
    view->setProperty("columnNames", columns);
    auto* model = new QStandardItemModel(0, int(captions.size()), view);
    model->setHorizontalHeaderLabels(captions);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setSectionsMovable(false);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

// The cast holds only for grids made by MakeMemGrid, whose model is a QStandardItemModel parented
// to the view.
QStandardItemModel* MemGridModel(QTableView* grid) { return static_cast<QStandardItemModel*>(grid->model()); }

void FillMemGrid(QTableView* grid, const TMemTable& table, const QStringList& fields)
{
    QStandardItemModel* model = MemGridModel(grid);
    // Each fill starts from no rows, so old rows never mix with the table's. An empty table leaves
    // the grid empty.
    model->removeRows(0, model->rowCount());
    for (int r = 0; r < table.RecordCount(); ++r) {
        QList<QStandardItem*> row;
        for (const QString& field : fields)
            row << new QStandardItem(field.isEmpty() ? QString() : table.Value(r, field).toString());
        model->appendRow(row);
    }
}

QList<int> SelectedMemGridRows(const QTableView* grid)
{
    QList<int> rows = SelectedRowsInOrder(grid);
    // SelectedRowsInOrder gives rows in selection order; sorting turns that into grid order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }
