#pragma once
// The columns of the real-time grid cxGrid1 over the real-time table MemRecord
// (DM.DSRealRecord): the grid's own order and captions, the headers translatable.
#include <QAbstractTableModel>
#include <QStringList>

class QTableView;
class TMemTableModel;

// Keeps the last row in view as rows arrive, unless the user scrolled away from it.
void FollowNewestRows(QTableView* grid);

class TFieldColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // fields: one per column, in column order; captions: the headers.
    TFieldColumnsModel(TMemTableModel* source, const QStringList& fields, const QStringList& captions,
                       QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

    int FieldColumn(const QString& field) const { return int(m_fields.indexOf(field)); }

private:
    TMemTableModel* m_source;
    QStringList m_fields;
    QStringList m_captions;
};
