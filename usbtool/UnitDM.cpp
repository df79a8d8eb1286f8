#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"

namespace usbtool {

namespace {
// The database's failures in the tool's own words (its notice for a database that does
// not open asks for no new setting: the tool has none to make).
QString DbText(const char* key, const QString& def)
{
    const bool notice = qstrcmp(key, "LinkDBError") == 0;
    return ReadLanguageText(QStringLiteral("Message"), QString::fromLatin1(key),
                            notice ? QString::fromUtf8("数据库连接失败！") : def);
}
}

TDM::TDM() : ADOConnection1(Connection.ADOConnection1)
{
    SetDbTextLookup(DbText);
    Connection.CreateWhenMissing = false;
    DataModuleCreate();
}

void TDM::DataModuleCreate()
{
    using F = TMemFieldType;
    // Lsh is numbered by the pages from 1 in file or query order.
    MemTab.SetDefinitions({{"Lsh", F::Integer, 0}, {"Ucode", F::LargeInt, 0}, {"Uname", F::Text, 10},
                           {"Uname2", F::Text, 10}, {"Ucard", F::LargeInt, 0}, {"UFlag", F::Integer, 0}},
                          {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    MemTab2.SetDefinitions({{"Lsh", F::Integer, 0}, {"Ucode", F::LargeInt, 0}, {"Uname", F::Text, 10},
                            {"Ucard", F::LargeInt, 0}, {"Upass", F::Text, 20}, {"UFlag", F::Integer, 0},
                            {"UGroup", F::Integer, 0}, {"UAttFlag", F::Integer, 0}, {"UDept", F::Integer, 0}},
                           {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
}

bool TDM::Open(const QString& connStr, QString* error)
{
    return Connection.Open(connStr, error);
}

} // namespace usbtool
