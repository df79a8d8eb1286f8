#include "platform/FileNames.h"
#include <QDir>
#include <QFileInfo>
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

void MakeCreatedFilesPrivate() { ::umask(S_IRWXG | S_IRWXO); }
