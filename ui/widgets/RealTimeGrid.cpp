/*
 * Serves the real-time table's rows through a model whose columns are a chosen list of the table's
 * fields, and keeps a grid scrolled to its newest rows. TFieldColumnsModel passes on the source's
 * resets, insertions and value changes as its own. It reads each cell from the source's table by
 * field name.
 */
#include "ui/widgets/RealTimeGrid.h"
#include "core/MemTable.h"

#include <QScrollBar>
#include <QTableView>
#include <memory>

void FollowNewestRows(QTableView* grid)
{
    // The flag is shared by both connections. The position must be read before the insertion,
    // because afterwards the maximum has grown and the bar would no longer stand at it.
    auto atEnd = std::make_shared<bool>(true);
    QAbstractItemModel* model = grid->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, grid, [grid, atEnd] {
        const QScrollBar* bar = grid->verticalScrollBar();
        *atEnd = bar->value() >= bar->maximum();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, [grid, atEnd] {
        if (*atEnd) grid->scrollToBottom();
    });
}

TFieldColumnsModel::TFieldColumnsModel(TMemTableModel* source, const QStringList& fields, const QStringList& captions,
                                       QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_fields(fields), m_captions(captions)
{
    // The table tells of resets, appended rows and changed values; nothing else.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // Rows are passed on at the same positions, so row numbers here match the source's.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    // A change in any source columns repaints whole rows here, since this model's columns are
    // picked by field, not by the source's column numbers.
    connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
    });
}

int TFieldColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source->rowCount();
}

int TFieldColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TFieldColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const TMemTable* table = m_source->Table();
    // With no table, or for a row past the table's end, the cell is empty.
    if (!table || index.row() >= table->RecordCount()) return {};
    // A column outside fields looks up an empty field name, as QStringList::value gives an empty
    // string there.
    return table->Value(index.row(), m_fields.value(index.column()));
}

QVariant TFieldColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole))
        return m_captions.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TFieldColumnsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Only existing horizontal sections take a caption; the caption list never grows here.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_captions.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_captions[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
