#pragma once
// A grid's columns over an in-memory table: which field each column shows, in the
// grid's own order, under a caption that the language file can replace.
#include "core/MemTable.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace usbtool {

struct TGridColumn {
    QString Name;      // component name: the language key is Name + ".Caption"
    QString Field;
    QString Caption;
};

class TGridColumns : public QAbstractTableModel {
    Q_OBJECT
public:
    TGridColumns(TMemTableModel* source, QList<TGridColumn> columns, QObject* parent = nullptr);
    const QList<TGridColumn>& Columns() const { return columns_; }
    TMemTable* Table() const { return source_->Table(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    TMemTableModel* source_;
    QList<TGridColumn> columns_;
    QList<int> fields_;
};

} // namespace usbtool
