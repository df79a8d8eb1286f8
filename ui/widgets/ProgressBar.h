#pragma once
// The status bar's progress bar. Qt draws a bar whose maximum equals its minimum (a
// batch over nothing, a pass that found no terminal) as an endless "busy" animation;
// this one draws it as an empty bar, since nothing is under way then.
#include <QProgressBar>

class TProgressBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* e) override;
};
