#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include <QDir>
#include <algorithm>

QString CurrentLanguageName;

namespace {

constexpr int MaxLangText = 511;   // the lookup's buffers held 511 characters and a zero

int languageInteger(const QString& key, int def)
{
    qint64 value;
    const QString text = ReadLangString(QStringLiteral("LanguageOptions"), key, QString::number(def));
    return ParseProfileInteger(text, &value) ? int(value) : def;
}

} // namespace

QString ExpandLangLineBreaks(QString rest)
{
    static const QString escape = QStringLiteral("\\r\\n");
    QString text;
    int p;
    while ((p = rest.indexOf(escape)) >= 0) {
        const QString piece = rest.left(p);
        text = text.isEmpty() ? piece : text + QLatin1Char('\n') + piece;
        rest.remove(0, p + escape.size());
    }
    return text.isEmpty() ? rest : text + QLatin1Char('\n') + rest;
}

QString ReadLangString(const QString& section, const QString& key, const QString& def)
{
    const QString path = ResolveFileNameCase(AppPath, CurrentLanguageName + QStringLiteral(".ini"));
    const QString value = IniFile(path).readString(section.left(MaxLangText), key.left(MaxLangText),
                                                   def.left(MaxLangText));
    const QString text = ExpandLangLineBreaks(value.left(MaxLangText));
    return text.isEmpty() ? def : text;
}

QStringList ListLanguages()
{
    QStringList names;
    const QStringList entries = QDir(AppPath.isEmpty() ? QStringLiteral(".") : AppPath)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            names << entry.left(entry.size() - 4);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void LoadLanguageOptions()
{
    SysParam.PageCode = languageInteger(QStringLiteral("PageCode"), 0);
    FontSet.FontName = ReadLangString(QStringLiteral("LanguageOptions"), QStringLiteral("FontName"),
                                      QStringLiteral("宋体"));
    FontSet.FontSize = languageInteger(QStringLiteral("FontSize"), 9);
    FontSet.FontCharSet = languageInteger(QStringLiteral("FontCharSet"), 1);
}

QString MessageText(const char* key, const QString& def)
{
    return ReadLangString(QStringLiteral("Message"), QString::fromLatin1(key), def);
}

QString Msg(const char* key, const char* def) { return MessageText(key, QString::fromUtf8(def)); }

QString Res(const char* key, const char* def)
{
    return ReadLangString(QStringLiteral("Resource"), QString::fromLatin1(key), QString::fromUtf8(def));
}
