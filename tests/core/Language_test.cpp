/*
 * Tests ReadLangString and the loading of language files against INI files written into the
 * per-test folder. The cases cover the expansion of the \r\n escape, the cut to 511 characters,
 * caching until LoadLanguageOptions runs or CurrentLanguageName changes, UTF-16 files, listing
 * languages, and fallbacks for option values that are not integers. Each test chooses its file by
 * setting CurrentLanguageName to the file name without its extension.
 */
#include "CoreTestFolder.h"
#include "core/Pwdcry.h"
#include <QDir>
#include <QFile>

using Language = CoreFolderTest;

TEST_F(Language, EscapeExpansion)
{
    // Values are written as Msg<i> under [Message] but read as "message" and "MSG<i>", so the
    // lookup ignores case. Only the two-character pair \r\n becomes a newline, leading ones are
    // dropped, and a value that is empty after that yields the default.
    struct { const char* value; const char* expected; } cases[] = {
        {R"(a\r\nb)", "a\nb"},
        {R"(\r\na)", "a"},              // leading breaks vanish
        {R"(\r\n\r\na)", "a"},
        {R"(a\r\n\r\nb)", "a\n\nb"},
        {R"(a\r\n)", "a\n"},
        {R"(\r\n)", "DEFAULT"},         // only escapes: the default
        {R"(\r\n\r\n)", "DEFAULT"},
        {"", "DEFAULT"},                // an empty value counts as missing
        {R"(a\nb\rc\\)", R"(a\nb\rc\\)"},  // no other escape exists
        {R"(100% %s)", "100% %s"},
    };
    QByteArray file = "[Message]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "Msg" + QByteArray::number(int(i)) + "=" + cases[i].value + "\n";
    writeFile("Test.ini", file);
    CurrentLanguageName = "Test";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadLangString("message", "MSG" + QString::number(i), "DEFAULT"), QString::fromUtf8(cases[i].expected))
            << cases[i].value;
}

TEST_F(Language, DefaultsGoThroughTheSameExpansion)
{
    const QString errorPwd = R"(管理员密码输入错误，还有 %d 次机会，\r\n请重新输入您的密码！)";
    EXPECT_EQ(ReadLangString("Resource", "ErrorPwd", errorPwd), "管理员密码输入错误，还有 %d 次机会，\n请重新输入您的密码！");
    // A default that expands to nothing is returned as given, unlike a file value.
    EXPECT_EQ(ReadLangString("Resource", "X", R"(\r\n)"), R"(\r\n)");   // empty after expansion: as given
    CurrentLanguageName = "Nowhere";
    // With no file for the language, the default is returned.
    EXPECT_EQ(ReadLangString("Message", "Msg1", "内置"), "内置");
}

TEST_F(Language, LongValuesAreCutTo511Characters)
{
    writeFile("Long.ini", "[Message]\nMsg1=" + QString(600, QChar(0x4E2D)).toUtf8() + "\n");
    CurrentLanguageName = "Long";
    // 600 copies of U+4E2D, which take 1800 UTF-8 bytes, are cut to 511 characters, so the limit
    // counts characters.
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), QString(511, QChar(0x4E2D)));
}

// Read once per language change: a large file is not read again for each text.
TEST_F(Language, TheFileIsReadAgainAtALanguageChange)
{
    CurrentLanguageName = "Live";
    writeFile("Live.ini", "[Message]\nMsg1=one\n");
    LoadLanguageOptions();
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), "one");
    writeFile("Live.ini", "[Message]\nMsg1=two\n");
    // The cached contents are still in use after the file has changed on disk.
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), "one");   // not read per text
    LoadLanguageOptions();
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), "two");
    writeFile("Other.ini", "[Message]\nMsg1=other\n");
    CurrentLanguageName = "Other";   // another language: its own file
    // A change of CurrentLanguageName alone causes the new file to be read, without a call to
    // LoadLanguageOptions.
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), "other");
    QFile::remove(AppPath + "Live.ini");
    CurrentLanguageName = "Live";
    LoadLanguageOptions();
    // Once the file is gone, the reload leaves no cached text, so the default is returned.
    EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), "d");
}

TEST_F(Language, FilesFromWindowsReadRight)
{
    // The file is copied with an upper-case .INI extension, which ListLanguages still recognises
    // and strips from the name.
    ASSERT_TRUE(QFile::copy(HORVANE_TEST_DATA "/ini/language-utf16.ini", AppPath + "Traditional.INI"));
    ASSERT_EQ(ListLanguages(), QStringList{"Traditional"});
    CurrentLanguageName = "Traditional";
    EXPECT_EQ(ReadLangString("Message", "MsgCaption1", "系统提示"), "系統提示");
    EXPECT_EQ(ReadLangString("Message", "Msg1", ""), "第一行\n第二行");
}

TEST_F(Language, ListLanguagesOfAFolder)
{
    AppPath = HORVANE_TEST_DATA "/languages/";
    EXPECT_EQ(ListLanguages(), (QStringList{"Chinese", "English", "Folder", "x.y"}));
    AppPath = m_dir.path() + "/";
    // An empty folder lists no languages.
    EXPECT_TRUE(ListLanguages().isEmpty());
}

TEST_F(Language, OptionsThatAreNoIntegersFallBack)
{
    writeFile("Bad.ini", "[LanguageOptions]\nPageCode=abc\nFontName=Noto Sans CJK SC\nFontSize=large\n");
    writeFile("Good.ini", "[LanguageOptions]\nPageCode=950\nFontName=Arial\nFontSize=10\nFontCharSet=136\n");
    CurrentLanguageName = "Bad";
    LoadLanguageOptions();
    // A PageCode that is not an integer becomes 0, a bad FontSize becomes 9, a missing FontCharSet
    // becomes 1, and FontName is taken as text.
    EXPECT_EQ(SysParam.PageCode, 0);
    EXPECT_EQ(FontSet.FontName, "Noto Sans CJK SC");
    EXPECT_EQ(FontSet.FontSize, 9);
    EXPECT_EQ(FontSet.FontCharSet, 1);
    CurrentLanguageName = "Good";
    LoadLanguageOptions();
    EXPECT_EQ(SysParam.PageCode, 950);
    EXPECT_EQ(FontSet.FontName, "Arial");
    EXPECT_EQ(FontSet.FontSize, 10);
    EXPECT_EQ(FontSet.FontCharSet, 136);

    // A bad language file never keeps the password from being read.
    writeFile("RODedir.dat", "[System]\nLanguage=Bad\n[SYSCONTROL]\nAdminPwd=" + EncryptPwd("pw").toUtf8() + "\n");
    // Language=Bad points at the file with unusable options, yet AdminPwd is still loaded.
    LoadSettingsValues(QSize(800, 600));
    EXPECT_FALSE(AdminPwd.isEmpty());
}
