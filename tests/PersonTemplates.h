#pragma once
// A person's template file taken the way the programs take them: bound to the person in
// the database (DM), in the program folder AppPath.
#include "core/SysParam.h"
#include "core/TemplateOwnerTable.h"
#include "core/UnitDM.h"
#include "terminal/formats/TemplateFolder.h"

inline bool WritePersonTemplate(const QString& userid, int finger, quint8 fill = 0x11)
{
    TFingerTemplate data{};
    data.fill(fill);
    return TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).Write(userid, finger, data);
}
