#include "fakes/FakeWindow.h"

int FakeWindow::AddRow(const QString& number, const QString& name, const QString& serial, int linkMode,
                       const QString& address)
{
    rows.push_back({{RowMachineNumber, number}, {RowName, name}, {RowSerial, serial},
                    {RowLinkMode, QString::number(linkMode)}, {RowAddress, address}});
    rowImages.push_back(RowImageOffline);
    return int(rows.size()) - 1;
}

QString FakeWindow::RowSubItem(int row, int subItem) const
{
    if (row < 0 || row >= rows.size()) return {};
    const auto it = rows[row].find(subItem);
    return it == rows[row].end() ? QString() : it->second;
}

void FakeWindow::SetRowSubItem(int row, int subItem, const QString& text)
{
    if (row >= 0 && row < rows.size()) rows[row][subItem] = text;
}

void FakeWindow::SetRowImage(int row, int image)
{
    if (row >= 0 && row < rowImages.size()) rowImages[row] = image;
}

bool FakeWindow::AppendRealTimeRecord(const TRealTimeRecord& record)
{
    if (refuseRealTime) return false;
    realTime << record;
    return true;
}

void FakeWindow::PumpEvents()
{
    ++pumps;
    WindowLink::PumpEvents();
    if (onPump) onPump(*this);
}

QStringList FakeWindow::MemoTexts() const
{
    QStringList out;
    for (const QString& line : memo) out << (line.startsWith('[') && line.size() >= 21 ? line.mid(21) : line);
    return out;
}
