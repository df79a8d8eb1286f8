#pragma once
// Every text the program shows is looked up in the active language file with a
// built-in default.
#include <QString>
#include <QStringList>
#include <functional>

// The active language's name: the text of the language combo; its file is
// AppPath + name + ".ini". Empty when no language is selected.
extern QString CurrentLanguageName;

// The value of the key (cut to 511 characters), or def when the file, section or
// key is missing or the value is empty. Each four-character "\r\n" becomes a line
// break ("\n"), except that breaks before the first text vanish; a value of only
// such escapes gives def. The default goes through the same expansion.
QString ReadLangString(const QString& section, const QString& key, const QString& def);
// Tests: called with the section, key and default of every lookup (empty: none), so
// that a test can list the keys the windows read.
using LangLookupObserver = std::function<void(const QString& section, const QString& key, const QString& def)>;
void SetLangLookupObserver(LangLookupObserver observer);
// Tells the observer of a lookup in language files of another program (the USB tool's).
void NotifyLangLookup(const QString& section, const QString& key, const QString& def);
// Each four-character "\r\n" of a language text becomes a line break ("\n");
// breaks before the first text vanish.
QString ExpandLangLineBreaks(QString text);
// Names of the installed languages (*.ini in AppPath, ".ini" in any case), the
// last extension removed, sorted.
QStringList ListLanguages();
// The language file is read at the first lookup of a language and again at each
// LoadLanguageOptions (the language change), not at every lookup.
// The [LanguageOptions] of the active language into SysParam.PageCode and
// FontSet. A value that is not an integer gives that option's default (PageCode
// 0, FontSize 9, FontCharSet 1), so a bad language file never stops start-up.
void LoadLanguageOptions();
// Qt's own texts (message-box buttons, the text edits' menu, the file dialog) in the
// locale that a language file's [LanguageOptions] Locale names (zh_CN), from the
// translations the system ships; Qt's English when the file names none or the system
// has none for it. Replaces the translations loaded before. The system's reasons
// (SystemReason) follow the same locale.
void LoadQtTranslations(const QString& locale);

// The text of [Message] key in the active language, with its built-in default.
QString MessageText(const char* key, const QString& def);
// Where MessageText finds its texts in a program with language files of its own (the USB
// tool): the code both programs share then speaks that program's language. Null: ours.
using TMessageTextLookup = QString (*)(const char* key, const QString& def);
void SetMessageTextLookup(TMessageTextLookup lookup);
// "数据库操作失败：" and the reason: a database step of a command failed.
QString DatabaseErrorText(const QString& reason);

// Short forms for the units that show texts: U turns a built-in UTF-8 text into a
// QString; Msg and Res look up a [Message] or [Resource] key with that text as default.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString Msg(const char* key, const char* def);
QString Res(const char* key, const char* def);
