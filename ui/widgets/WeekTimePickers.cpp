/*
 * Builds the seven weekday rows of label, start picker and end picker into a caller's grid, and
 * reads or sets them by day through the 2d / 2d + 1 layout of Pickers.
 */
#include "ui/widgets/WeekTimePickers.h"

#include "core/Language.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>

namespace {
// The captions are indexed by day, Monday first, matching d in AddWeekTimePickers.
const char* const kDays[7] = {"星期一起止时间：", "星期二起止时间：", "星期三起止时间：", "星期四起止时间：",
                              "星期五起止时间：", "星期六起止时间：", "星期日起止时间："};
}

// Day must be 0..6, and the struct must come from AddWeekTimePickers, since the default pointers
// are null.
QTime TWeekTimePickers::Start(int day) const { return Pickers[2 * day]->time(); }
QTime TWeekTimePickers::End(int day) const { return Pickers[2 * day + 1]->time(); }

void TWeekTimePickers::Set(int day, const QTime& start, const QTime& end)
{
    Pickers[2 * day]->setTime(start);
    Pickers[2 * day + 1]->setTime(end);
}

TWeekTimePickers AddWeekTimePickers(QGridLayout* grid, QWidget* parent, int firstRow)
{
    TWeekTimePickers week;
    for (int d = 0; d < 7; ++d) {
        auto* l = week.DayLabels[d] = new QLabel(U(kDays[d]), parent);
        // Names are numbered from 12: Monday is Label12 and Sunday is Label18.
        l->setObjectName(QString("Label%1").arg(12 + d));
        grid->addWidget(l, firstRow + d, 0, Qt::AlignRight);
        for (int side = 0; side < 2; ++side) {
            // Every picker starts at midnight until Set fills it.
            auto* p = week.Pickers[2 * d + side] = new QTimeEdit(QTime(0, 0), parent);
            // Pickers are numbered from 1 in day order. For example, Thursday's end (d = 3, side
            // 1) becomes DateTimePicker8.
            p->setObjectName(QString("DateTimePicker%1").arg(2 * d + side + 1));
            p->setDisplayFormat("HH:mm:ss");
            // Column 1 holds the start picker and column 2 the end picker.
            grid->addWidget(p, firstRow + d, 1 + side);
        }
    }
    return week;
}
