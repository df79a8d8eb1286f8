#pragma once
// Rows that live only while the program runs (staff exchanged with a terminal, the
// real-time records, a terminal's messages and photo index), with the numbering and
// discard rules the windows rely on: each opening restarts Lsh at 0, closing empties.
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

enum class TMemFieldType { AutoInc, Text, Integer, LargeInt };   // LargeInt: 64 bits

struct TMemFieldDef {
    QString Name;
    TMemFieldType Type = TMemFieldType::Text;
    int Size = 0;   // characters, for Text
};

struct TMemIndexDef {
    QString Name;
    QStringList Fields;   // never unique: two rows may share the indexed values
};

class TMemTableModel;

class TMemTable {
public:
    explicit TMemTable(QString name = {});

    const QString& Name() const { return name_; }
    // Definitions; the table must be closed. Defining discards any rows.
    void SetDefinitions(QList<TMemFieldDef> fields, QList<TMemIndexDef> indexes);
    const QList<TMemFieldDef>& FieldDefs() const { return fields_; }
    bool HasIndex(const QString& name) const;
    int FieldIndex(const QString& field) const;   // case-insensitive; -1 when unknown

    void Open();    // empty table, numbering restarts
    void Close();   // discards every row
    bool Active() const { return active_; }
    // Close and open again: the way every user empties a table.
    void Empty() { Close(); Open(); }

    int RecordCount() const { return int(rows_.size()); }
    // Appends a row (the table must be open) and returns its index; the
    // auto-increment field is numbered, the given values are written field by field.
    int Append(const QVariantMap& values = {});
    // Removes one row (nothing for a row out of range).
    void Delete(int row);
    // Removes every row for which remove(row) holds, in one pass (bound grids are reset
    // once): removing thousands of rows one by one would move the rest each time.
    void DeleteIf(const std::function<bool(int row)>& remove);
    QVariant Value(int row, const QString& field) const;
    void SetValue(int row, const QString& field, const QVariant& value);
    QVariant Value(int row, int column) const;
    void SetValue(int row, int column, const QVariant& value);
    // First row whose field equals value (text compared with regard to case), or -1.
    int Locate(const QString& field, const QVariant& value) const;
    // Stable ascending sort on a field list ("Lsh" or "Udept;Ucode").
    void SortOn(const QString& fieldList);
    void SortOn(const QStringList& fields);

    // Bound grids are told of every change; while many rows change, suspend them
    // and resume once (one reset instead of a signal per row).
    void DisableControls();
    void EnableControls();

private:
    friend class TMemTableModel;
    QVariant Coerce(int column, const QVariant& value) const;

    QString name_;
    QList<TMemFieldDef> fields_;
    QList<TMemIndexDef> indexes_;
    QList<QList<QVariant>> rows_;
    bool active_ = false;
    int lastAutoInc_ = -1;
    int suspended_ = 0;
    TMemTableModel* model_ = nullptr;
};

// The data source of a grid: shows one in-memory table, headers are field names.
class TMemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMemTableModel(TMemTable* table, QObject* parent = nullptr);
    ~TMemTableModel() override;
    TMemTable* Table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class TMemTable;
    TMemTable* table_;
};
