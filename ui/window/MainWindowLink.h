#pragma once
// The main window as the command routines see it (WindowLink): the memo cx_info,
// the status text, PB_, Busy, the monitoring state, the terminal-list rows, and how
// stored records show while monitoring: the real-time table, the counters, the person's
// popup and speech.
#include "terminal/WindowLink.h"

#include <QTimer>
#include <optional>

class TMainShell;

class TMainWindowLink : public WindowLink {
public:
    explicit TMainWindowLink(TMainShell& form);

    void AddInfoLine(const QString& line) override;
    void SetStatusText(const QString& text) override;
    void SetProgressMax(double max) override;
    double ProgressMax() const override;
    void SetProgressPosition(double position) override;
    double ProgressPosition() const override;
    bool Busy() const override;
    void SetBusy(bool busy) override;
    bool MonitoringOn() const override;
    TSaidReasons* MonitoringReasons() override;
    QString CurClientNumberText() const override;
    int RowCount() const override;
    TTerminalRow Row(int row) const override;
    void SetRow(int row, const TTerminalRow& data) override;
    void ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool popups) override;

    // How often PB_ moves while a run advances it: a repaint per batch would cost more
    // than a fast terminal's batch.
    static constexpr int ProgressPaceMs = 250;

private:
    void IncrementCounter(TRecordCounter counter);
    // Appends and posts a MemRecord row; false when the table is not open.
    bool AppendRealTimeRecord(const TRealTimeRecord& record);
    // The person's popup: number, name, department and duty, with the photo.
    void ShowPopUp(const TMonitoredRecord& record);
    void ShowHeldProgress();

    TMainShell& m_form;
    QTimer m_progressPace;         // runs for ProgressPaceMs after PB_ moved
    std::optional<int> m_held;     // a position PB_ shows when the pace allows
};
