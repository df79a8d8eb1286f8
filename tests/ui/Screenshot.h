#pragma once
// With HORVANE_SCREENSHOTS set to a folder (a run under Xvfb), saves a widget as it is
// shown there, as <name>.png; otherwise does nothing. Only these runs wait: the window
// system sizes a new window a moment after it is shown.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

inline void Snapshot(QWidget& widget, const char* name)
{
    const QByteArray dir = qgetenv("HORVANE_SCREENSHOTS");
    if (dir.isEmpty()) return;
    widget.show();
    widget.raise();
    if (widget.layout()) widget.layout()->activate();
    widget.resize(widget.size().expandedTo(widget.minimumSize()));
    const QDeadlineTimer deadline(2000);
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while (!deadline.hasExpired() &&
           (widget.width() < widget.minimumWidth() || widget.height() < widget.minimumHeight()));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// With HORVANE_SCREENSHOTS set, saves the whole screen that widget is on (what a user
// sees, the parts of a window beyond the screen's edge not included) as <name>.png.
inline void SnapshotScreen(QWidget& widget, const char* name)
{
    const QByteArray dir = qgetenv("HORVANE_SCREENSHOTS");
    if (dir.isEmpty() || !widget.screen()) return;
    const QDeadlineTimer deadline(500);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    widget.screen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
