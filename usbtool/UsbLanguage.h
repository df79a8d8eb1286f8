#pragma once
// The USB tool's own language files: EB8222_U.chs (simplified Chinese, the
// default), EB8222_U.en (English) and EB8222_U.cht (traditional Chinese) in the
// program folder, chosen by the Language number of the settings file.
#include <QString>

namespace usbtool {

// 1 simplified Chinese, 2 English, 3 traditional Chinese.
extern int FLanguage;

// The file of a language number: 2 ".en", 3 ".cht", anything else ".chs".
QString LanguageFileName(int language);
// The value of the key in the active language file, read afresh at each call, with
// each escaped "\r\n" as a line break (breaks before the first text vanish); the
// default when the file, section or key is missing or the value is empty.
QString ReadLanguageText(const QString& section, const QString& key, const QString& def);
// A text of section Message.
QString MessageText(const char* key, const char* def);

} // namespace usbtool
