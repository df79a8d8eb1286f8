#pragma once
// The seven-day grid that the door time-zone and the status-switch dialogs share: a
// label per weekday with its start and end time pickers. The widgets keep the
// component names the language file's sections use (Label12 .. Label18 for Monday ..
// Sunday, DateTimePicker1 .. 14).
#include "terminal/formats/SettingsRecords.h"

#include <QTime>

#include <array>

class QGridLayout;
class QLabel;
class QTimeEdit;
class QWidget;

struct TWeekTimePickers {
    std::array<QLabel*, 7> DayLabels{};
    std::array<QTimeEdit*, 14> Pickers{};   // day d (0 Monday) starts at 2d, ends at 2d+1

    QTime Start(int day) const;
    QTime End(int day) const;
    void Set(int day, const QTime& start, const QTime& end);
    TDayWindow Window(int day) const { return DayWindowFromTimes(Start(day), End(day)); }
};

// Fills rows firstRow .. firstRow + 6 of grid (label, start, end); parent owns the widgets.
TWeekTimePickers AddWeekTimePickers(QGridLayout* grid, QWidget* parent, int firstRow);
