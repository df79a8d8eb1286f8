#include "platform/RunMarker.h"
#include <QFile>
#include <QSaveFile>

bool StartRunMarker(const QString& path)
{
    const bool found = QFile::exists(path);
    // Written and synced in one step: a power cut right after the start still leaves it.
    QSaveFile marker(path);
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write("running\n");
        marker.commit();
    }
    return found;
}

void EndRunMarker(const QString& path) { QFile::remove(path); }
