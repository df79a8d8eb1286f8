#pragma once
// The record grid's rows: a table model over the record query that reads rows
// only as the view shows them, so a million records open as fast as a hundred.
#include "core/RecordQuery.h"
#include <QAbstractTableModel>
#include <QStringList>

// The verification text of a record's AttFlag: names are AttFlag1..AttFlag4
// (finger 1, finger 2, password, card); any other flag gives "".
QString VerificationText(const QVariant& attFlag, const QStringList& names);

class TRecordGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Grid column 13: the verification text drawn from the hidden AttFlag column.
    static constexpr int VerificationColumn = RecordColumnCount;

    TRecordGridModel(TRecordQuery* query, QObject* parent = nullptr);
    // After the query was opened or closed.
    void Reload();

    QStringList Captions;            // the thirteen column captions
    QStringList VerificationNames;   // AttFlag1..AttFlag4

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The language's captions.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    // Finds nothing, so that the grid has no type-to-search: the view's search tries
    // row after row for each key typed, and every row it tries is paged in from the
    // database (seconds a key on a million records).
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

signals:
    // A page of rows could not be read (once until the next Reload): its rows would
    // show as blank records. Sent from the event loop, not while the view paints.
    void ReadFailed(const QString& error);

private:
    TRecordQuery* query_;
    mutable bool failureSent_ = false;
};
