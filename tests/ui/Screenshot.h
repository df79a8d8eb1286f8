#pragma once
// With HORVANE_SCREENSHOTS set to a folder (a run under Xvfb), saves a widget as it is
// shown there, as <name>.png; otherwise does nothing.
#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

inline void Snapshot(QWidget& widget, const char* name)
{
    const QByteArray dir = qgetenv("HORVANE_SCREENSHOTS");
    if (dir.isEmpty()) return;
    widget.show();
    widget.raise();
    QCoreApplication::processEvents();
    widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
