#include "platform/SingleInstance.h"
#include <QDir>
#include <QLockFile>
#include <memory>
#include <unistd.h>
#include <vector>

static QString lockFolder()
{
    // The runtime folder is per user, as the mutex was per logon; the shared
    // temporary folder gets the user id in the name instead.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/');
    return QDir::tempPath() + QStringLiteral("/uid%1-").arg(getuid());
}

bool AcquireSingleInstance(const QString& mutexName)
{
    static std::vector<std::unique_ptr<QLockFile>> held;   // kept until the process ends
    QString safeName = mutexName;
    safeName.replace(QLatin1Char('/'), QLatin1Char('_'));
    auto lock = std::make_unique<QLockFile>(lockFolder() + safeName + QStringLiteral(".lock"));
    // Only a live owner counts: Qt would otherwise take an old lock file for stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held.push_back(std::move(lock));
        return true;
    }
    // As with the mutex, only "another copy holds it" stops the start; a guard
    // that cannot be made lets this copy run unguarded.
    return lock->error() != QLockFile::LockFailedError;
}
