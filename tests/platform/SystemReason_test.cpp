// The system's reason for a failure reads the same wherever it is met: a file that Qt
// opened, one written through the program's own saving, or an error number of the system.
#include "platform/SystemReason.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <cerrno>
#include <gtest/gtest.h>

namespace {
// Qt's own translations, which word a few file errors otherwise than the C library.
struct QtChinese {
    QTranslator translator;
    bool loaded = false;
    QtChinese()
    {
        loaded = translator.load(QLocale("zh_CN"), "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (loaded) QCoreApplication::installTranslator(&translator);
    }
    ~QtChinese()
    {
        if (loaded) QCoreApplication::removeTranslator(&translator);
    }
};
}

TEST(SystemReason, OneWordingForAnErrorWhereverItIsMet)
{
    QTemporaryDir dir;
    const QtChinese qt;
    const QString missing = dir.filePath("missing/settings.dat");
    const QString reason = SystemReason(ENOENT);
    ASSERT_FALSE(reason.isEmpty());

    QFile file(missing);
    errno = 0;
    ASSERT_FALSE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileReason(file, errno), reason);

    QString saved;
    EXPECT_FALSE(SaveFileAtomically(missing, "x", &saved));
    EXPECT_EQ(saved, reason);

    IniFile ini(missing);
    EXPECT_FALSE(ini.writeString("S", "K", "V"));
    EXPECT_EQ(ini.errorString(), WithSystemReason(missing, reason));

    // A folder where a file is wanted: the system opens it without a word, Qt refuses it.
    QFile folder(dir.path());
    errno = 0;
    ASSERT_FALSE(folder.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileReason(folder, errno), SystemReason(EISDIR));
}

// The reason follows the language of the program's texts, in that language's brackets.
TEST(SystemReason, FollowsTheLanguageOfTheProgramsTexts)
{
    struct Case { const char* locale; const char* form; };
    const Case cases[] = {
        {"en", "file (%1)"},
        {"", "file（%1）"},
        {"zh_CN", "file（%1）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SetSystemReasonLanguage(c.locale);
        const QString reason = SystemReason(EACCES);
        if (QString(c.locale) == "en") {
            EXPECT_EQ(reason, "Permission denied");
        }
        EXPECT_EQ(WithSystemReason("file", reason), QString::fromUtf8(c.form).arg(reason));
    }
    SetSystemReasonLanguage({});
}
