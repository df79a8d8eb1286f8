#pragma once
// The terminal list cxListView1: one checkable row per terminal, shown as a 48 x 48
// icon with its caption, carrying twelve sub-items (TRowSubItem of WindowLink.h and
// the columns below) and an image (TRowImage). The rows are the working set of the
// batch commands and the cache of what the program learnt about each terminal.
#include "terminal/WindowLink.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>
#include <QVector>
#include <array>

struct TFingerClient;

// The sub-items that WindowLink.h does not name.
enum TRowMoreSubItem { RowBaudRate = 6, RowRecStatus = 7, RowFloor = 8 };
constexpr int RowSubItemCount = 12;

struct TTerminalRow {
    QString Caption;                               // machine number + "[" + name + "]"
    std::array<QString, RowSubItemCount> SubItems;
    int Image = RowImageOffline;
    bool Checked = true;
};

class TTerminalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TTerminalListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int Count() const { return int(m_rows.size()); }
    const TTerminalRow& Row(int row) const { return m_rows.at(row); }
    // Out-of-range rows read as empty and ignore writes.
    QString SubItem(int row, int subItem) const;
    void SetSubItem(int row, int subItem, const QString& text);
    void SetCaption(int row, const QString& caption);
    int Image(int row) const;
    void SetImage(int row, int image);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    int CheckedCount() const;
    // Index of the first checked row, -1 when none.
    int FirstChecked() const;

    int Append(const TTerminalRow& row);
    void Remove(int row);
    void Clear();

    // The row the list shows for one FingerClient record: an empty (NULL) serial,
    // status and floor read "0", an empty baud rate "5"; checked, offline.
    static TTerminalRow RowFromRecord(const TFingerClient& record);

    // The list's pictures: 0 online, 1 offline, 2 online with the state flag set.
    static QIcon RowIcon(int image);

private:
    QVector<TTerminalRow> m_rows;
};
