#pragma once
// The window interface as tests see it: every memo line, row change, counter, popup
// and spoken text is recorded; Busy and monitoring are plain flags; OnPump runs on
// each event pump (e.g. to press the stop button between batches), OnProgress on each
// move of the progress bar.
#include "terminal/WindowLink.h"
#include <QStringList>
#include <QVector>
#include <functional>
#include <map>

class FakeWindow : public WindowLink {
public:
    QStringList memo;
    QString statusText;
    double progressMax = 0, progressPosition = 0;
    bool busy = true;
    bool monitoring = false;
    QString curClientNumberText;
    QVector<std::map<int, QString>> rows;   // sub-items by number
    QVector<int> rowImages;
    int counters[3] = {0, 0, 0};
    QVector<TRealTimeRecord> realTime;
    bool refuseRealTime = false;
    QVector<TPopUpRequest> popups;
    QStringList spoken;
    int pumps = 0;
    std::function<void(FakeWindow&)> onPump;
    std::function<void(FakeWindow&)> onProgress;   // after each move of the progress bar

    // Adds a terminal row (machine number, name, serial, link mode, address).
    int AddRow(const QString& number, const QString& name, const QString& serial, int linkMode, const QString& address);

    void AddInfoLine(const QString& line) override { memo << line; }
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
    QString CurClientNumberText() const override { return curClientNumberText; }
    int RowCount() const override { return int(rows.size()); }
    QString RowSubItem(int row, int subItem) const override;
    void SetRowSubItem(int row, int subItem, const QString& text) override;
    void SetRowImage(int row, int image) override;
    void IncrementCounter(TRecordCounter counter) override { ++counters[counter]; }
    bool AppendRealTimeRecord(const TRealTimeRecord& record) override;
    void ShowPopUp(const TPopUpRequest& popup) override { popups << popup; }
    void SetSpeakText(const QString& text) override { spoken << text; }
    void PumpEvents() override;

    // Memo lines with the leading "[yyyy-mm-dd hh:mm:ss]" cut off.
    QStringList MemoTexts() const;
};
