/*
 * A bar whose minimum equals its maximum is painted as an empty bar, range one at its minimum.
 * Every other range paints as QProgressBar does.
 */
#include "ui/widgets/ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

void TProgressBar::paintEvent(QPaintEvent* e)
{
    if (minimum() != maximum()) {
        QProgressBar::paintEvent(e);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.maximum = option.minimum + 1;
    option.progress = option.minimum;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
