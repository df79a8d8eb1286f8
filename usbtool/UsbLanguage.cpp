/*
 * Looks up captions and messages in a per-language ini file in AppPath, chosen by FLanguage.
 */
#include "usbtool/UsbLanguage.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"

namespace usbtool {

int FLanguage = 1;

QString LanguageFileName(int language)
{
    // Only 2 and 3 have their own files; 1 and any other value fall back to the .chs file.
    switch (language) {
    case 2: return QStringLiteral("EB8222_U.en");
    case 3: return QStringLiteral("EB8222_U.cht");
    default: return QStringLiteral("EB8222_U.chs");
    }
}

QString ReadLanguageText(const QString& section, const QString& key, const QString& def)
{
    NotifyLangLookup(section, key, def);
    const QString path = ResolveFileNameCase(AppPath, LanguageFileName(FLanguage));
    const QString text = ExpandLangLineBreaks(IniFile(path).readString(section, key, def));
    // An entry present but blank also yields def, not only a missing key.
    return text.isEmpty() ? def : text;
}

QString MessageText(const char* key, const char* def)
{
    return ReadLanguageText(QStringLiteral("Message"), QString::fromLatin1(key), QString::fromUtf8(def));
}

} // namespace usbtool
