#pragma once
// The staff grid cxGrid2DBTableView1: the persons of the department or search, one
// row each, in the grid's binding column order. The terminal, finger and password
// cells are computed when the rows are loaded (a template download or an assignment
// shows at the next load).
#include "core/UserinfoTable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <vector>

class QTableView;
struct TStaffRow;

class TStaffGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Columns by position (0-based). The transfer routines read 0, 1, 2, 4, 5, 13, 14.
    enum TColumn {
        ColUserid = 0, ColCardnum, ColName, ColSex, ColPwd, ColMgFlag, ColDuty, ColBrithday, ColEmployDate,
        ColTelephone, ColAddress, ColTerminals, ColDeptid, ColGroupid, ColUserFlag, ColFinger1,
        ColPassword = ColFinger1 + 10, ColumnCount
    };
    // The design's captions; the language file replaces them (Captions).
    static QStringList DesignCaptions();

    explicit TStaffGridModel(QObject* parent = nullptr);

    // Replaces the rows. terminals: Userid -> the person's machine numbers; fingers: staff
    // number -> the fingers of the person's template files (bit n: finger n + 1), from one
    // reading of the template folder instead of ten probes a person.
    void Reload(QList<TStaffGridRow> rows, const QHash<QString, QString>& terminals,
                const QHash<QString, quint16>& fingers);
    void Clear();

    // The cell's text (for the drawn columns: the terminals, "" for the icons).
    QString Text(int row, int column) const;
    // The person of a row as the staff upload sends them (the grid's values by position).
    TStaffRow StaffRow(int row) const;
    bool HasTemplate(int row, int finger) const;   // finger 0..9

    QStringList Captions;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    // By the column's text; the drawn columns do not sort.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Row {
        TStaffGridRow Fields;
        QString Terminals;
        quint16 Fingers = 0;   // bit n: finger n + 1 has a template file
    };
    std::vector<Row> rows_;
};

// Draws a cell's icon at a fixed distance from its left edge, at its top (the
// finger columns at 20 pixels, the password column at 15).
class TIconCellDelegate : public QStyledItemDelegate {
public:
    TIconCellDelegate(int left, QObject* parent) : QStyledItemDelegate(parent), left_(left) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int left_;
};

// Gives the view the grid's behaviour: rows selected (several), no editing, the
// model's columns and widths, the drawn columns' delegates, hidden columns.
void SetupStaffGrid(QTableView* view, TStaffGridModel* model);
// The selected rows in selection order.
QList<int> SelectedStaffRows(const QTableView* view);
