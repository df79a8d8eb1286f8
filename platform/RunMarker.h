#pragma once
// Whether the program's last run ended cleanly: each run writes a marker file at its
// start and removes it at its clean exit, so a marker found at the start means the
// last run was killed, crashed or lost its power.
#include <QString>

// Writes the marker (on disk before it returns); true when a marker was there already.
bool StartRunMarker(const QString& path);
// The clean exit: removes the marker.
void EndRunMarker(const QString& path);
