#pragma once
// The terminal list cxListView1: one checkable row per terminal (TTerminalRow of
// WindowLink.h), shown as a 48 x 48 icon (its TRowImage) with its caption. The rows are
// the working set of the batch commands and the cache of what the program learnt about
// each terminal.
#include "terminal/WindowLink.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QVector>

struct TFingerClient;

class TTerminalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TTerminalListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int Count() const { return int(m_rows.size()); }
    // Out-of-range rows read as empty and ignore writes.
    TTerminalRow Row(int row) const;
    void SetRow(int row, const TTerminalRow& data);
    int Image(int row) const;
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    int CheckedCount() const;
    // Index of the first checked row, -1 when none.
    int FirstChecked() const;

    int Append(const TTerminalRow& row);
    void Remove(int row);
    void Clear();

    // The row the list shows for one FingerClient record: an empty (NULL) serial,
    // status and floor read 0, an empty baud rate 5; checked, offline.
    static TTerminalRow RowFromRecord(const TFingerClient& record);

    // The list's pictures: 0 online, 1 offline, 2 online with the state flag set.
    static QIcon RowIcon(int image);

private:
    QVector<TTerminalRow> m_rows;
};
