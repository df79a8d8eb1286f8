#pragma once
// The staff grid cxGrid2DBTableView1: the persons of the department or search, one
// row each, in the grid's binding column order. The terminal and finger cells of a
// person are read when a row of theirs is first shown, for the rows around it at once,
// and kept until the next load (a template download or an assignment shows then): a
// load costs the persons' own fields, not the assignments and files of the whole site.
#include "core/UserinfoTable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

class QTableView;
struct TStaffRow;

// The drawn cells of some persons: Userid -> their machine numbers ("2,10"), and Userid
// -> the fingers of their template files (bit n: finger n + 1); a person with none is
// left out.
struct TStaffCells {
    QHash<QString, QString> Terminals;
    QHash<QString, quint16> Fingers;
};
// Reads the cells of the persons given; nullopt with the reason when it cannot.
using TStaffCellSource = std::function<std::optional<TStaffCells>(const QList<TTemplatePerson>& persons, QString* error)>;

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

    // Rows read this many at a time for their drawn cells: a screen's worth and more.
    static constexpr int CellPage = 100;

    explicit TStaffGridModel(QObject* parent = nullptr);

    // Where the drawn cells come from; without one they stay empty.
    void SetCellSource(TStaffCellSource source) { cells_ = std::move(source); }
    // Replaces the rows; persons: each row's person with their template values, in the
    // same order.
    void Reload(QList<TStaffGridRow> rows, const QList<TTemplatePerson>& persons);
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

signals:
    // The drawn cells of some rows could not be read (they stay empty until the next
    // load); told once a load, after the painting that met it.
    void CellsFailed(const QString& error);

private:
    struct Row {
        TStaffGridRow Fields;
        TTemplatePerson Person;   // with the values the person's fingers are told by
        bool CellsRead = false;
        QString Terminals;
        quint16 Fingers = 0;   // bit n: finger n + 1 has a template file
    };
    // The row's drawn cells, read with those of its page's rows not read yet.
    const Row& WithCells(int row) const;
    mutable std::vector<Row> rows_;
    TStaffCellSource cells_;
    mutable bool failureTold_ = false;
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
