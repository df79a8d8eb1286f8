/*
 * Records what the code under test sends to its window, so tests can inspect memo lines, rows,
 * counters and popups afterwards.
 */
#include "fakes/FakeWindow.h"

int FakeWindow::AddRow(const QString& number, const QString& name, qint64 serial, int linkMode,
                       const QString& address)
{
    TTerminalRow row;
    row.ClientNumber = number;
    row.Name = name;
    row.Serial = serial;
    row.LinkMode = linkMode;
    row.Address = address;
    rows.push_back(row);
    // Returns the new row's index, as used by SetRow and Row.
    return int(rows.size()) - 1;
}

void FakeWindow::SetRow(int row, const TTerminalRow& data)
{
    // Out-of-range rows are ignored.
    if (row >= 0 && row < rows.size()) rows[row] = data;
}

void FakeWindow::ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool withPopups)
{
    for (const TMonitoredRecord& r : records) {
        realTime << r.Row;
        ++counters[r.Counter];
        if (withPopups) popups << r;
    }
}

void FakeWindow::PumpEvents()
{
    ++pumps;
    // The real pump runs first, so onPump sees the events it handled.
    WindowLink::PumpEvents();
    if (onPump) onPump(*this);
}

QStringList FakeWindow::MemoTexts() const
{
    QStringList out;
    // 21 is the length of the bracketed stamp; a bracketed line shorter than that is kept whole.
    for (const QString& line : memo) out << (line.startsWith('[') && line.size() >= 21 ? line.mid(21) : line);
    return out;
}
