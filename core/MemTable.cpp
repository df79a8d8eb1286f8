/*
 * Keeps rows as lists of QVariant, one value per field definition, and tells at most one
 * TMemTableModel of each change through its begin and end signals. While DisableControls is in
 * force, a single reset brackets the whole batch instead. Every write goes through Coerce, which
 * fits a value to its field's type and size. Locate and SortOn both compare with CompareValues.
 * SetDefinitions sets the fields first; Open, Close and the first Append then start or end a run
 * of rows.
 */
#include "core/MemTable.h"
#include <algorithm>

namespace {
// Orders values as the grids expect: empty first, numbers as numbers, text by code point.
int CompareValues(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull(), bn = b.isNull();
    // A null sorts before every other value, and two nulls are equal.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    auto integral = [](const QVariant& v) { return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong; };
    // Only two Int or LongLong values compare as numbers; any other pair, an integer against text
    // included, compares as strings, so 10 sorts before "9".
    if (integral(a) && integral(b))
        return a.toLongLong() < b.toLongLong() ? -1 : (a.toLongLong() > b.toLongLong() ? 1 : 0);
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}
}

TMemTable::TMemTable(QString name) : name_(std::move(name)) {}

void TMemTable::SetDefinitions(QList<TMemFieldDef> fields, QList<TMemIndexDef> indexes)
{
    // The rows are dropped because they were laid out for the old fields, and the table is left
    // inactive, so the next Append opens it.
    if (model_ && !suspended_) model_->beginResetModel();
    active_ = false;
    rows_.clear();
    fields_ = std::move(fields);
    indexes_ = std::move(indexes);
    if (model_ && !suspended_) model_->endResetModel();
}

bool TMemTable::HasIndex(const QString& name) const
{
    return std::any_of(indexes_.begin(), indexes_.end(),
                       [&](const TMemIndexDef& i) { return i.Name.compare(name, Qt::CaseInsensitive) == 0; });
}

int TMemTable::FieldIndex(const QString& field) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].Name.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TMemTable::Open()
{
    if (model_ && !suspended_) model_->beginResetModel();
    rows_.clear();
    // Numbering restarts: the first Append after this gives the auto-increment field 0.
    lastAutoInc_ = -1;
    active_ = true;
    if (model_ && !suspended_) model_->endResetModel();
}

void TMemTable::Close()
{
    if (model_ && !suspended_) model_->beginResetModel();
    rows_.clear();
    active_ = false;
    if (model_ && !suspended_) model_->endResetModel();
}

QVariant TMemTable::Coerce(int column, const QVariant& value) const
{
    const TMemFieldDef& f = fields_[column];
    if (value.isNull() || !value.isValid()) return {};
    switch (f.Type) {
    case TMemFieldType::Text: {
        QString s = value.toString();
        if (f.Size > 0 && s.size() > f.Size) s.truncate(f.Size);
        s.squeeze();   // a table may hold a terminal's 200,000 rows: no spare room in each text
        return s;
    }
    case TMemFieldType::Integer:
    case TMemFieldType::AutoInc:
        return value.toInt();
    case TMemFieldType::LargeInt:
        return value.toLongLong();
    }
    return {};
}

int TMemTable::Append(const QVariantMap& values)
{
    if (!active_) Open();
    QList<QVariant> row(fields_.size());
    for (int c = 0; c < fields_.size(); ++c)
        if (fields_[c].Type == TMemFieldType::AutoInc) row[c] = ++lastAutoInc_;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int c = FieldIndex(it.key());
        // Keys that name no field are ignored, and so is any value given for an auto-increment
        // field; fields not given stay null.
        if (c >= 0 && fields_[c].Type != TMemFieldType::AutoInc) row[c] = Coerce(c, it.value());
    }
    const int at = int(rows_.size());
    if (model_ && !suspended_) model_->beginInsertRows({}, at, at);
    rows_.append(row);
    if (model_ && !suspended_) model_->endInsertRows();
    return at;
}

void TMemTable::Delete(int row)
{
    if (row < 0 || row >= rows_.size()) return;
    if (model_ && !suspended_) model_->beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    if (model_ && !suspended_) model_->endRemoveRows();
}

void TMemTable::DeleteIf(const std::function<bool(int row)>& remove)
{
    // remove sees the unchanged table, so it may read Value(row, ...) by the index it is given;
    // the kept rows replace the table only after every row has been asked.
    QList<QList<QVariant>> kept;
    kept.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row)
        if (!remove(row)) kept << rows_[row];
    if (kept.size() == rows_.size()) return;
    // The swap gets one reset, or none of its own when an outer DisableControls is already in
    // force.
    DisableControls();
    rows_ = std::move(kept);
    EnableControls();
}

QVariant TMemTable::Value(int row, int column) const
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= fields_.size()) return {};
    return rows_[row][column];
}

QVariant TMemTable::Value(int row, const QString& field) const { return Value(row, FieldIndex(field)); }

void TMemTable::SetValue(int row, int column, const QVariant& value)
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= fields_.size()) return;
    rows_[row][column] = Coerce(column, value);
    if (fields_[column].Type == TMemFieldType::AutoInc)
        lastAutoInc_ = std::max(lastAutoInc_, rows_[row][column].toInt());
    if (model_ && !suspended_) {
        const QModelIndex i = model_->index(row, column);
        emit model_->dataChanged(i, i);
    }
}

void TMemTable::SetValue(int row, const QString& field, const QVariant& value)
{
    SetValue(row, FieldIndex(field), value);
}

int TMemTable::Locate(const QString& field, const QVariant& value) const
{
    const int c = FieldIndex(field);
    if (c < 0) return -1;
    // The sought value is coerced like a stored one, so the text "7" finds an Integer field
    // holding 7.
    const QVariant wanted = Coerce(c, value);
    for (int r = 0; r < rows_.size(); ++r)
        if (CompareValues(rows_[r][c], wanted) == 0) return r;
    return -1;
}

void TMemTable::SortOn(const QString& fieldList)
{
    SortOn(fieldList.split(';', Qt::SkipEmptyParts));
}

void TMemTable::SortOn(const QStringList& fields)
{
    QList<int> columns;
    for (const QString& f : fields)
        if (const int c = FieldIndex(f.trimmed()); c >= 0) columns.append(c);
    if (model_ && !suspended_) model_->beginResetModel();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const QList<QVariant>& a, const QList<QVariant>& b) {
        for (int c : columns)
            if (const int d = CompareValues(a[c], b[c]); d != 0) return d < 0;
        return false;
    });
    if (model_ && !suspended_) model_->endResetModel();
}

void TMemTable::DisableControls()
{
    // Only the outermost call starts a reset; nested calls just count, and no method signals while
    // the count is above zero.
    if (suspended_++ == 0 && model_) model_->beginResetModel();
}

void TMemTable::EnableControls()
{
    if (suspended_ == 0) return;
    if (--suspended_ == 0 && model_) model_->endResetModel();
}

TMemTableModel::TMemTableModel(TMemTable* table, QObject* parent) : QAbstractTableModel(parent), table_(table)
{
    // The table notifies only the model given last; an earlier model of the same table gets no
    // further signals.
    table_->model_ = this;
}

TMemTableModel::~TMemTableModel()
{
    // Only the model still registered unhooks itself, so destroying a replaced model leaves the
    // newer one attached.
    if (table_->model_ == this) table_->model_ = nullptr;
}

int TMemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_->RecordCount();
}

int TMemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(table_->FieldDefs().size());
}

QVariant TMemTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return table_->Value(index.row(), index.column());
}

QVariant TMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < table_->FieldDefs().size() ? table_->FieldDefs()[section].Name : QVariant();
    return section + 1;
}
