/*
 * Implements the terminal list model over a vector of TTerminalRow. The view reads each row's
 * caption, icon and check state, and a click on the check box comes back through setData into
 * SetChecked. The batch code reads and writes rows by index; every index-based accessor treats an
 * out-of-range row as empty, or as -1 or false, and ignores writes to it. Structural changes are
 * wrapped in Qt's insert, remove and reset notifications so that attached views stay in step. The
 * row pictures are painted once and shared.
 */
#include "ui/widgets/TerminalList.h"

#include "core/FingerClientTable.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

TTerminalListModel::TTerminalListModel(QObject* parent) : QAbstractListModel(parent) {}

// A flat list: only the invisible root has children, so any valid parent reports none.
int TTerminalListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TTerminalListModel::data(const QModelIndex& index, int role) const
{
    // A stale index, for example one held across a Remove, returns an empty variant instead of
    // reading past m_rows.
    if (!index.isValid() || index.row() >= Count()) return {};
    const TTerminalRow& r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return r.Caption();
    case Qt::DecorationRole: return RowIcon(r.Image);
    case Qt::CheckStateRole: return r.Checked ? Qt::Checked : Qt::Unchecked;
    default: return {};
    }
}

bool TTerminalListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    // Only Qt::Checked counts as checked, so PartiallyChecked reads as unchecked. True is returned
    // even when SetChecked ignores an out-of-range row or an unchanged state.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TTerminalListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

TTerminalRow TTerminalListModel::Row(int row) const
{
    // An out-of-range row comes back as a default-constructed TTerminalRow.
    if (row < 0 || row >= Count()) return {};
    return m_rows[row];
}

void TTerminalListModel::SetRow(int row, const TTerminalRow& data)
{
    if (row < 0 || row >= Count()) return;
    TTerminalRow& r = m_rows[row];
    // Only the roles whose shown value changes are reported. The caption is compared as text, so a
    // field change that leaves the caption alike repaints nothing.
    QList<int> shown;
    if (r.Caption() != data.Caption()) shown << Qt::DisplayRole;
    if (r.Image != data.Image) shown << Qt::DecorationRole;
    if (r.Checked != data.Checked) shown << Qt::CheckStateRole;
    r = data;
    // Fields that are not shown, such as Serial, are still replaced even when no signal is sent.
    if (!shown.isEmpty()) emit dataChanged(index(row), index(row), shown);
}

// -1 marks an out-of-range row and lies outside the 0..2 picture numbers.
int TTerminalListModel::Image(int row) const { return row >= 0 && row < Count() ? m_rows[row].Image : -1; }


bool TTerminalListModel::IsChecked(int row) const { return row >= 0 && row < Count() && m_rows[row].Checked; }

void TTerminalListModel::SetChecked(int row, bool checked)
{
    // Unchanged state or a bad row sends no dataChanged.
    if (row < 0 || row >= Count() || m_rows[row].Checked == checked) return;
    m_rows[row].Checked = checked;
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

int TTerminalListModel::CheckedCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const TTerminalRow& r) { return r.Checked; }));
}

int TTerminalListModel::FirstChecked() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].Checked) return i;
    return -1;
}

int TTerminalListModel::Append(const TTerminalRow& row)
{
    // New rows always go at the end, so the returned index is the old count.
    const int at = Count();
    beginInsertRows(QModelIndex(), at, at);
    m_rows.append(row);
    endInsertRows();
    return at;
}

void TTerminalListModel::Remove(int row)
{
    if (row < 0 || row >= Count()) return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void TTerminalListModel::Clear()
{
    // A reset rather than a row removal, so views drop their selection and current index too.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

TTerminalRow TTerminalListModel::RowFromRecord(const TFingerClient& record)
{
    // Integer columns that are NULL read as 0, as the list always showed them.
    TTerminalRow row;
    row.ClientNumber = record.ClientNumber;
    row.Name = record.ClientName;
    // QString::toLongLong and toInt give 0 for an empty or non-numeric text; this is how NULL
    // columns become 0.
    row.Serial = record.Clientid.toLongLong();
    row.LinkMode = record.Linkmode.toInt();
    row.Address = record.IPAddress;
    // Only an empty baud rate becomes 5; non-numeric text such as "fast" still reads 0.
    row.BaudRate = record.Baudrate.isEmpty() ? 5 : record.Baudrate.toInt();
    row.RecStatus = int(record.RecStatus.toLongLong());
    row.Floor = int(record.FloorID.toLongLong());
    return row;
}

// ---- pictures ----------------------------------------------------------------------

namespace {

QPixmap DrawTerminal(int image)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every picture except the offline one, including the state-flag one, draws the body in
    // colour.
    const bool online = image != RowImageOffline;
    // Body of the terminal: grey when it was not reached.
    QLinearGradient body(0, 3, 0, 45);
    body.setColorAt(0, online ? QColor(0x6B, 0x7F, 0x99) : QColor(0xA6, 0xA9, 0xAE));
    body.setColorAt(1, online ? QColor(0x2F, 0x3B, 0x4C) : QColor(0x73, 0x76, 0x7B));
    p.setPen(QPen(QColor(0x28, 0x2E, 0x38), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(9, 3, 30, 42), 5, 5);
    QLinearGradient screen(0, 7, 0, 21);
    screen.setColorAt(0, online ? QColor(0xBF, 0xF2, 0xFF) : QColor(0xD5, 0xD8, 0xDC));
    screen.setColorAt(1, online ? QColor(0x3A, 0xA4, 0xDE) : QColor(0x9A, 0x9E, 0xA4));
    p.setPen(QPen(QColor(0x1A, 0x22, 0x2E), 1));
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(13, 7, 22, 14), 2, 2);
    // Fingerprint window.
    p.setBrush(online ? QColor(0x6C, 0xC0, 0x4A) : QColor(0xB4, 0xB7, 0xBB));
    p.drawRoundedRect(QRectF(17, 26, 14, 14), 4, 4);
    p.setPen(QPen(QColor(0x20, 0x30, 0x20, 170), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // r runs 2 and 4, giving two ridges centred on (24, 33). Each ridge is 2r wide and 2.4r tall
    // and spans 300 degrees from 30 degrees (Qt angles are in sixteenths).
    for (int r = 2; r <= 5; r += 2) p.drawArc(QRectF(24 - r, 33 - r * 1.2, 2 * r, 2.4 * r), 30 * 16, 300 * 16);
    // Badge in the lower right: green tick, red cross, amber bell for the state flag.
    const QRectF badge(30, 30, 17, 17);
    // The offline picture and any unknown value get the red fill and the cross below.
    const QColor fill = image == RowImageOnline ? QColor(0x2E, 0xA0, 0x3C)
                        : image == RowImageState2 ? QColor(0xF0, 0x9A, 0x1C)
                                                  : QColor(0xD2, 0x33, 0x2B);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(fill);
    p.drawEllipse(badge);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (image == RowImageOnline) {
        QPainterPath tick;
        tick.moveTo(34.5, 38.5);
        tick.lineTo(37.5, 41.5);
        tick.lineTo(42.5, 35);
        p.drawPath(tick);
    } else if (image == RowImageState2) {
        p.drawLine(QPointF(38.5, 33.5), QPointF(38.5, 39.5));
        p.drawPoint(QPointF(38.5, 43));
    } else {
        p.drawLine(QPointF(35, 35), QPointF(42, 42));
        p.drawLine(QPointF(42, 35), QPointF(35, 42));
    }
    return pm;
}

} // namespace

QIcon TTerminalListModel::RowIcon(int image)
{
    // A function-local static, so the three pixmaps are painted on the first call only. Position n
    // holds the picture for value n.
    static const QIcon icons[3] = {QIcon(DrawTerminal(0)), QIcon(DrawTerminal(1)), QIcon(DrawTerminal(2))};
    // Values outside 0..2, such as the -1 that Image returns for a bad row, show the offline
    // picture.
    return icons[image >= 0 && image <= 2 ? image : RowImageOffline];
}
