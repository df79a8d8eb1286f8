#pragma once
// Every text the program shows is looked up in the active language file with a
// built-in default.
#include <QString>
#include <QStringList>

// The active language's name: the text of the language combo; its file is
// AppPath + name + ".ini". Empty when no language is selected.
extern QString CurrentLanguageName;

QString ReadLangString(const QString& section, const QString& key, const QString& def);
// Names of the installed languages (*.ini in AppPath), sorted.
QStringList ListLanguages();
