#pragma once
// A person's template file taken the way the programs take them: bound to the person in
// the database (DM), in the program folder AppPath.
#include "core/SysParam.h"
#include "core/TemplateOwnerTable.h"
#include "core/UnitDM.h"
#include "terminal/formats/TemplateFolder.h"

#include <QFile>
#include <QStringList>
#include <unistd.h>

inline bool WritePersonTemplate(const QString& userid, int finger, quint8 fill = 0x11)
{
    TFingerTemplate data{};
    data.fill(fill);
    return TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).Write(userid, finger, data);
}

// The statements that take a database of this version back to the layout of the version
// that bound template files to staff numbers (one generation per number), before its
// generations are written.
inline QStringList EarlierTemplateLayout(bool server)
{
    const QString on = server ? " ON Userinfo" : "";
    return {"DROP TRIGGER UserinfoTemplateKeyTaken" + on,
            "DROP TRIGGER UserinfoTemplateWaitRenumbered" + on,
            "DROP INDEX Userinfo_TemplateKey",
            "DROP INDEX Userinfo_TakenTemplateKey",
            "DROP TABLE TemplatePending",
            "DROP TABLE LegacyTemplateOwner",
            "ALTER TABLE Userinfo DROP COLUMN TemplateKey",
            "ALTER TABLE Userinfo DROP COLUMN TakenTemplateKey",
            "CREATE TABLE StaffNumberGeneration (Number varchar(20) NOT NULL PRIMARY KEY, Generation bigint NOT NULL)"};
}

// The value a marker beside a number's template files names (empty when there is none):
// a file's content, or where a previous version's link points.
inline QByteArray TemplateMarkerValue(const QString& appPath, quint64 number)
{
    const QString path = TTemplateFolder(appPath, {}).MarkerPath(number);
    char target[32];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (n > 0) return QByteArray(target, int(n));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
