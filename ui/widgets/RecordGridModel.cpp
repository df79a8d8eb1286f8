/*
 * Presents the record query's rows in a grid, asking the query for a row only when the view asks
 * for one of its cells. One extra last column shows text derived from the AttFlag value. A page
 * that fails to read is reported once per Reload through a queued signal. Captions live in the
 * public Captions list, which setHeaderData fills.
 */
#include "ui/widgets/RecordGridModel.h"

QString VerificationText(const QVariant& attFlag, const QStringList& names)
{
    auto name = [&names](int i) { return names.value(i); };
    const QString flag = attFlag.toString();
    // Flags 1, 2, 4 and 8 each name one method. The others join two names, the higher bit first: 5
    // is 4 + 1, giving names[2] + "+" + names[0]. A missing name is empty, from
    // QStringList::value.
    if (flag == QLatin1String("1")) return name(0);
    if (flag == QLatin1String("2")) return name(1);
    if (flag == QLatin1String("4")) return name(2);
    if (flag == QLatin1String("8")) return name(3);
    if (flag == QLatin1String("5")) return name(2) + "+" + name(0);
    if (flag == QLatin1String("6")) return name(2) + "+" + name(1);
    if (flag == QLatin1String("9")) return name(3) + "+" + name(0);
    if (flag == QLatin1String("10")) return name(3) + "+" + name(1);
    if (flag == QLatin1String("12")) return name(3) + "+" + name(2);
    return {};
}

TRecordGridModel::TRecordGridModel(TRecordQuery* query, QObject* parent)
    : QAbstractTableModel(parent), query_(query)
{
}

void TRecordGridModel::Reload()
{
    beginResetModel();
    // Clearing the flag lets a failure after the reload be reported again.
    failureSent_ = false;
    endResetModel();
}

int TRecordGridModel::rowCount(const QModelIndex& parent) const
{
    // A closed query shows no rows.
    return parent.isValid() || !query_->IsOpen() ? 0 : query_->Count();
}

int TRecordGridModel::columnCount(const QModelIndex& parent) const
{
    // One column past the query's columns, holding the verification text.
    return parent.isValid() ? 0 : RecordColumnCount + 1;
}

QVariant TRecordGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const TRecordRow& row = query_->Row(index.row());
    // The error is checked after Row, which reads the row's page. While it is set, cells of a
    // failed page are blank.
    if (!query_->PageError().isEmpty()) {
        if (!failureSent_) {
            failureSent_ = true;
            auto* self = const_cast<TRecordGridModel*>(this);
            // The signal is queued so receivers run from the event loop, not inside data() while
            // the view paints. The const_cast is needed because data() is const.
            QMetaObject::invokeMethod(self, [self, error = query_->PageError()] { emit self->ReadFailed(error); },
                                      Qt::QueuedConnection);
        }
        return {};
    }
    if (index.column() == VerificationColumn) return VerificationText(row[rcAttFlag], VerificationNames);
    return row[index.column()];
}

QVariant TRecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1.
    if (orientation == Qt::Vertical) return section + 1;
    return Captions.value(section);
}

QModelIndexList TRecordGridModel::match(const QModelIndex&, int, const QVariant&, int, Qt::MatchFlags) const
{
    return {};
}

bool TRecordGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= columnCount())
        return false;
    while (Captions.size() <= section) Captions << QString();
    Captions[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
