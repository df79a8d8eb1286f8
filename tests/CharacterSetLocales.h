#pragma once
// The environments in which a program's start must learn the PC's code page from the
// locale that decides the character set: LC_ALL, else LC_CTYPE, else LANG, the first that
// is set and not empty. LANGUAGE and LC_MESSAGES choose the language of messages only.
// The locales' names are all that counts: they need not exist on the machine.
#include <QProcessEnvironment>
#include <QStringList>
#include <vector>

struct TLocaleCase {
    QStringList variables;   // NAME=value; the other locale variables are unset
    int codePage;
};

inline const std::vector<TLocaleCase>& CharacterSetLocaleCases()
{
    static const std::vector<TLocaleCase> cases = {
        {{"LC_ALL=zh_TW.UTF-8"}, 950},
        {{"LANG=en_US.UTF-8", "LC_CTYPE=zh_TW.UTF-8"}, 950},
        {{"LC_ALL=en_US.UTF-8", "LANGUAGE=zh_TW", "LC_MESSAGES=zh_TW.UTF-8"}, 936},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=zh_HK.BIG5-HKSCS"}, 950},
        {{"LC_CTYPE=zh_CN.GBK", "LANG=zh_TW.UTF-8"}, 936},
        {{"LANGUAGE=zh_TW:zh"}, 936},
    };
    return cases;
}

// The test's environment with only the case's locale variables.
inline QProcessEnvironment LocaleEnvironment(const TLocaleCase& c)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "LC_MESSAGES"}) env.remove(name);
    for (const QString& variable : c.variables) env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}
