/*
 * Shows chosen fields of a TMemTableModel's table as a Qt table model, with its own column order
 * and captions that can be edited. The constructor turns each column's field name into a field
 * index once, then forwards the source model's reset, row-insert and data-change signals, so that
 * views over this model stay in step with the table. data and rowCount read the table directly, so
 * no values are copied here.
 */
#include "usbtool/GridColumns.h"

namespace usbtool {

TGridColumns::TGridColumns(TMemTableModel* source, QList<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), source_(source), columns_(std::move(columns))
{
    // fields_ holds one field index per column, in the same order. data relies on this parallel
    // order.
    for (const TGridColumn& c : columns_) fields_ << source_->Table()->FieldIndex(c.Field);
    // The table's changes reach the grid as they reach its own model.
    connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(source_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    // Whole rows across every grid column are refreshed, because the source's changed columns are
    // not mapped to grid columns.
    connect(source_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
    });
}

int TGridColumns::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : source_->Table()->RecordCount();
}

int TGridColumns::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant TGridColumns::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // A column with no entry in fields_ passes -1 as the field index.
    return source_->Table()->Value(index.row(), fields_.value(index.column(), -1));
}

QVariant TGridColumns::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section >= 0 && section < columns_.size() ? columns_[section].Caption : QVariant();
    // Vertical headers number rows from 1: section 0 shows 1.
    return section + 1;
}

bool TGridColumns::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Only in-range horizontal captions set with EditRole are accepted. The signal covers just
    // that one section, so views repaint only that header.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size() || role != Qt::EditRole) return false;
    columns_[section].Caption = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace usbtool
