#include "platform/FileNames.h"
#include <QDir>
#include <QFileInfo>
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
