#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "core/Language.h"

namespace usbtool {

namespace {
// The database's failures in the tool's own words (its notices for a database that does
// not open ask for no new setting: the tool has none to make; the main program sets where
// the database is).
QString DbText(const char* key, const QString& def)
{
    QString own = def;
    if (qstrcmp(key, "LinkDBError") == 0) own = QString::fromUtf8("数据库连接失败！");
    else if (qstrcmp(key, "LinkDBReadOnlyVolume") == 0)
        own = QString::fromUtf8("数据库连接失败：数据库所在的卷以只读方式挂载。请把数据库移到可写的位置（在主程序中重新配置），"
                                "或把该卷重新挂载为可写后再试！");
    else if (qstrcmp(key, "LinkDBDamaged") == 0) own = QString::fromUtf8("数据库连接失败，请用备份替换损坏的数据库文件后再试！");
    else if (qstrcmp(key, "DBDamaged") == 0)
        own = QString::fromUtf8("数据库文件已损坏：%s。在用备份替换它之前，本程序不再向其中写入任何数据。");
    return ReadLanguageText(QStringLiteral("Message"), QString::fromLatin1(key), own);
}
}

TDM::TDM() : ADOConnection1(Connection.ADOConnection1)
{
    SetDbTextLookup(DbText);
    SetMessageTextLookup(
        [](const char* key, const QString& def) { return ReadLanguageText(QStringLiteral("Message"), QString::fromLatin1(key), def); });
    Connection.CreateWhenMissing = false;
    // The tool writes into the database only on the user's word (an import), and it is
    // started for that: a damaged file is found at its start, before anything is written.
    Connection.CheckWholeFileAtOpen = true;
    DataModuleCreate();
}

void TDM::DataModuleCreate()
{
    using F = TMemFieldType;
    // Lsh is numbered by the pages from 1 in file or query order.
    MemTab.SetDefinitions({{"Lsh", F::Integer, 0}, {"Ucode", F::LargeInt, 0}, {"Uname", F::Text, 10},
                           {"Uname2", F::Text, 10}, {"Ucard", F::LargeInt, 0}, {"UFlag", F::Integer, 0}},
                          {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
    // Userid: the staff number as the database holds it ("0042"), whose template files are the person's.
    MemTab2.SetDefinitions({{"Lsh", F::Integer, 0}, {"Ucode", F::LargeInt, 0}, {"Userid", F::Text, 20}, {"Uname", F::Text, 10},
                            {"Ucard", F::LargeInt, 0}, {"Upass", F::Text, 20}, {"UFlag", F::Integer, 0},
                            {"UGroup", F::Integer, 0}, {"UAttFlag", F::Integer, 0}, {"UDept", F::Integer, 0}},
                           {{"PKey", {"Lsh"}}, {"PrimaryKey", {"Ucode"}}});
}

bool TDM::Open(const QString& connStr, QString* error)
{
    return Connection.Open(connStr, error);
}

} // namespace usbtool
