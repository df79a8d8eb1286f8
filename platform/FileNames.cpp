#include "platform/FileNames.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

QString ResolveFileNameCase(const QString& dir, const QString& name)
{
    const QString exact = dir + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir + entry;
    return exact;
}

namespace {
constexpr mode_t PrivateMask = S_IRWXG | S_IRWXO;
std::optional<mode_t> startMask;   // set when the private mask replaced another
}

void MakeCreatedFilesPrivate()
{
    const mode_t previous = ::umask(PrivateMask);
    if (previous != PrivateMask) startMask = previous;
}

void ApplyStartUmask(const QString& path)
{
    mode_t mask = startMask.value_or(PrivateMask);
    if (!startMask) {
        mask = ::umask(PrivateMask);   // reading the umask sets it: put it back
        ::umask(mask);
    }
    ::chmod(QFile::encodeName(path).constData(), (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask);
}

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // Unbuffered, so that a refused write shows where it happens with its reason: a
    // buffered one fails only in the commit, which no longer says why.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A disk that fills takes part of a write without an error; the rest then fails.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        ok = n > 0;
        done += n;
    }
    if (ok) {
        errno = 0;
        if (file.commit()) return true;
        // A failed commit (the last sync or the rename) keeps no reason of its own.
        const int systemError = errno;
        if (error) *error = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError)) : file.errorString();
        return false;
    }
    if (error) *error = file.errorString();
    file.cancelWriting();
    return false;
}
