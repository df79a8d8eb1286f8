#pragma once
// What the hand-run demos share: screenshots into the folder named on their command line.
#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>

namespace demo {

inline QString& ShotFolder()
{
    static QString folder;
    return folder;
}

inline void UseShotFolder(const QString& folder)
{
    ShotFolder() = folder;
    QDir().mkpath(folder);
}

// Lets pending layouts and paints finish, then saves the widget as <folder>/<name>.png.
inline void Shot(QWidget* w, const QString& name)
{
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const QString file = QDir(ShotFolder()).filePath(name + ".png");
    w->grab().save(file);
    std::printf("screenshot %s\n", qPrintable(file));
}

}   // namespace demo
