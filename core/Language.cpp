/*
 * Looks up the program's texts in the active language's ini file. One parsed snapshot is kept,
 * keyed by AppPath and CurrentLanguageName, and re-read when either changes. Every lookup goes
 * through ReadLangString: it tells the test observer, reloads when needed, reads with
 * 511-character limits and expands the "\r\n" escapes. MessageText, Msg, Res and DatabaseErrorText
 * are shorthands over it, and SetMessageTextLookup can redirect MessageText. LoadLanguageOptions
 * forces a reload, copies [LanguageOptions] into SysParam and FontSet, and installs Qt's
 * translator for the locale the file names.
 */
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/LangFormat.h"
#include "platform/SystemReason.h"
#include "platform/TextCodec.h"
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <algorithm>

QString CurrentLanguageName;

namespace {

// The active language file, read once per language change: a translation makes
// hundreds of lookups, and a large file read for each of them stalls start-up.
struct LoadedLanguage {
    QString appPath;
    QString name;
    IniSnapshot ini;
};
// Function-local statics are built at first use, whatever order other units' statics are built in.
LangLookupObserver& Observer()
{
    static LangLookupObserver observer;
    return observer;
}

LoadedLanguage& Loaded()
{
    static LoadedLanguage loaded;
    return loaded;
}

// Reads the language file; 8-bit text in it is in the code page that the file
// names in [LanguageOptions] PageCode, else in the PC's.
void LoadLanguageFile()
{
    LoadedLanguage& l = Loaded();
    l.appPath = AppPath;
    l.name = CurrentLanguageName;
    const QString path = ResolveFileNameCase(AppPath, CurrentLanguageName + QStringLiteral(".ini"));
    l.ini = IniSnapshot(path);
    // Only 8-bit text depends on a code page; other files are kept as first read.
    if (!l.ini.isLegacyText())
        return;
    qint64 pageCode = 0;
    ParseProfileInteger(l.ini.readString(QStringLiteral("LanguageOptions"), QStringLiteral("PageCode")), &pageCode);
    // Only these two page values are honoured, and only when they differ from the PC's page; the
    // file is then read a second time with that page.
    if ((pageCode == 936 || pageCode == 950) && pageCode != AnsiCodePage)
        l.ini = IniSnapshot(path, int(pageCode));
}

constexpr int MaxLangText = 511;   // the lookup's buffers held 511 characters and a zero

int languageInteger(const QString& key, int def)
{
    // Left unset; it is read only when the parse succeeds.
    qint64 value;
    // The default is passed as text, so a missing key parses back to def.
    const QString text = ReadLangString(QStringLiteral("LanguageOptions"), key, QString::number(def));
    return ParseProfileInteger(text, &value) ? int(value) : def;
}

} // namespace

void LoadQtTranslations(const QString& locale)
{
    // The system's reasons in a message follow the language of the words around them.
    SetSystemReasonLanguage(locale);
    // A QPointer turns null when its translator is deleted elsewhere, so the delete below does
    // nothing then.
    static QPointer<QTranslator> installed;
    // Without an application there is nothing to install into, though the reason language is still
    // set.
    if (!QCoreApplication::instance()) return;
    delete installed;   // removes itself from the application
    // An empty locale just removes the previous translator, leaving Qt's English.
    if (locale.isEmpty()) return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(locale), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        // A failed load leaves nothing installed, since the earlier translator was deleted above.
        delete translator;
    }
}

QString ExpandLangLineBreaks(QString rest)
{
    static const QString escape = QStringLiteral("\\r\\n");
    QString text;
    int p;
    // Trace of "\r\nA\r\nB": the first piece is empty and is dropped, the second piece gives "A",
    // and the rest gives "A\nB". Once text is non-empty, an empty piece still adds a break:
    // "A\r\n\r\nB" gives "A\n\nB".
    while ((p = rest.indexOf(escape)) >= 0) {
        const QString piece = rest.left(p);
        text = text.isEmpty() ? piece : text + QLatin1Char('\n') + piece;
        rest.remove(0, p + escape.size());
    }
    return text.isEmpty() ? rest : text + QLatin1Char('\n') + rest;
}

void SetLangLookupObserver(LangLookupObserver observer) { Observer() = std::move(observer); }

void NotifyLangLookup(const QString& section, const QString& key, const QString& def)
{
    // An empty std::function tests false, so lookups run without an observer.
    if (Observer()) Observer()(section, key, def);
}

QString ReadLangString(const QString& section, const QString& key, const QString& def)
{
    NotifyLangLookup(section, key, def);
    // Reloads only when the language or the program folder differs from the loaded one.
    if (Loaded().name != CurrentLanguageName || Loaded().appPath != AppPath)
        LoadLanguageFile();
    // Section, key and default are cut before the lookup, and the value again after it.
    const QString value = Loaded().ini.readString(section.left(MaxLangText), key.left(MaxLangText),
                                                  def.left(MaxLangText));
    const QString text = ExpandLangLineBreaks(value.left(MaxLangText));
    // An empty result, such as a value of escapes alone, falls back to def as given.
    return text.isEmpty() ? def : text;
}

QStringList ListLanguages()
{
    QStringList names;
    // An empty AppPath lists the working directory; hidden and system entries are included so that
    // no .ini is skipped.
    const QStringList entries = QDir(AppPath.isEmpty() ? QStringLiteral(".") : AppPath)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            names << entry.left(entry.size() - 4);
    // Compared ignoring case, with ties broken by exact text, so "English" comes before "english"
    // and the order is total.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void LoadLanguageOptions()
{
    // The file is read even when the name is unchanged, so edits to it take effect.
    LoadLanguageFile();   // a language change reads the file afresh
    SysParam.PageCode = languageInteger(QStringLiteral("PageCode"), 0);
    FontSet.FontName = ReadLangString(QStringLiteral("LanguageOptions"), QStringLiteral("FontName"),
                                      QStringLiteral("宋体"));
    FontSet.FontSize = languageInteger(QStringLiteral("FontSize"), 9);
    FontSet.FontCharSet = languageInteger(QStringLiteral("FontCharSet"), 1);
    // A missing Locale gives empty text, which leaves Qt's English.
    LoadQtTranslations(ReadLangString(QStringLiteral("LanguageOptions"), QStringLiteral("Locale"), QString()));
}

namespace {
TMessageTextLookup messageLookup = nullptr;
}

void SetMessageTextLookup(TMessageTextLookup lookup) { messageLookup = lookup; }

QString MessageText(const char* key, const QString& def)
{
    // A set lookup replaces the language file for every [Message] text.
    if (messageLookup) return messageLookup(key, def);
    return ReadLangString(QStringLiteral("Message"), QString::fromLatin1(key), def);
}

QString Msg(const char* key, const char* def) { return MessageText(key, QString::fromUtf8(def)); }

QString DatabaseErrorText(const QString& reason)
{
    return FormatLangText(Msg("MsgDatabaseError", "数据库操作失败：%s"), {reason});
}

QString Res(const char* key, const char* def)
{
    return ReadLangString(QStringLiteral("Resource"), QString::fromLatin1(key), QString::fromUtf8(def));
}
