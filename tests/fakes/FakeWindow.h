#pragma once
// The window interface as tests see it: every memo line, row change and monitored
// record (its row, its counter, whether it came with a popup) is recorded; Busy and monitoring are plain flags; OnPump runs on
// each event pump (e.g. to press the stop button between batches), OnProgress on each
// move of the progress bar.
#include "terminal/WindowLink.h"
#include <QStringList>
#include <QVector>
#include <functional>

class FakeWindow : public WindowLink {
public:
    QStringList memo;
    QString statusText;
    double progressMax = 0, progressPosition = 0;
    bool busy = true;
    bool monitoring = false;
    TSaidReasons saidReasons;   // monitoring's memory of what each terminal said
    QString curClientNumberText;
    QVector<TTerminalRow> rows;
    int counters[3] = {0, 0, 0};
    QVector<TRealTimeRecord> realTime;
    QVector<TMonitoredRecord> popups;   // the records handed for a popup
    int pumps = 0;
    std::function<void(FakeWindow&)> onPump;
    std::function<void(FakeWindow&)> onProgress;   // after each move of the progress bar
    std::function<void(FakeWindow&, const QString&)> onLine;   // as each memo line is added

    // Adds a terminal row (machine number, name, serial, link mode, address).
    int AddRow(const QString& number, const QString& name, qint64 serial, int linkMode, const QString& address);

    void AddInfoLine(const QString& line) override
    {
        memo << line;
        if (onLine) onLine(*this, line);
    }
    void SetStatusText(const QString& text) override { statusText = text; }
    void SetProgressMax(double max) override { progressMax = max; }
    double ProgressMax() const override { return progressMax; }
    void SetProgressPosition(double position) override
    {
        progressPosition = position;
        if (onProgress) onProgress(*this);
    }
    double ProgressPosition() const override { return progressPosition; }
    bool Busy() const override { return busy; }
    void SetBusy(bool b) override { busy = b; }
    bool MonitoringOn() const override { return monitoring; }
    TSaidReasons* MonitoringReasons() override { return monitoring ? &saidReasons : nullptr; }
    QString CurClientNumberText() const override { return curClientNumberText; }
    int RowCount() const override { return int(rows.size()); }
    TTerminalRow Row(int row) const override { return row >= 0 && row < rows.size() ? rows[row] : TTerminalRow(); }
    void SetRow(int row, const TTerminalRow& data) override;
    void ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool popups) override;
    void PumpEvents() override;

    // Memo lines with the leading "[yyyy-mm-dd hh:mm:ss]" cut off.
    QStringList MemoTexts() const;
};
