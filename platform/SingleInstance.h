#pragma once
// One running copy per program: a lock file named after the mutex in the user's
// runtime folder stands in for the named mutex.
#include <QString>

// True when this process now holds the guard; false when another copy holds it.
// The guard is held until the process ends.
bool AcquireSingleInstance(const QString& mutexName);
