// Removing deleted persons' template files through a list kept on the disk: what a list
// left by an end between the commit and the files takes at the next start, and what it
// leaves (files written after it, files of persons still present, files it never listed).
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <gtest/gtest.h>

namespace {

struct TemplateRemovalTest : ::testing::Test {
    QTemporaryDir dir;
    QString app = dir.path() + "/";
    TemplateRemovalTest() { QDir().mkpath(app + "Template"); }
    ~TemplateRemovalTest() override { SetTemplateRemovalStopHook({}); }

    QString File(quint64 id, int finger) { return TemplateFilePath(app, id, finger); }
    // A template file as both programs write one: a new file renamed over the name.
    void Write(quint64 id, int finger, quint8 fill)
    {
        TFingerTemplate data;
        data.fill(fill);
        ASSERT_TRUE(WriteTemplateFile(File(id, finger), data));
    }
    QStringList Lists() { return QDir(app + "Template").entryList({"removal-*"}, QDir::Files | QDir::Hidden); }
    // The database's answer, as the tests give it.
    static TNamedNumbers Named(QSet<quint64> named)
    {
        return [named](const QList<quint64>&, QString*) { return std::optional<QSet<quint64>>(named); };
    }
};

TEST_F(TemplateRemovalTest, OwnerNumbersAreDigitsOnlyLeadingZerosIncluded)
{
    EXPECT_EQ(TemplateOwnerNumber("0123"), 123u);
    EXPECT_EQ(TemplateOwnerNumber("123"), 123u);
    EXPECT_EQ(TemplateOwnerNumber("000"), 0u);
    for (const char* none : {"", "12a", " 12", "+12", "-1", "12345678901234567890"})
        EXPECT_FALSE(TemplateOwnerNumber(none)) << none;
}

// The persons 1 and 2 were deleted and committed; the program ended before their files
// went, one of them moved aside. Meanwhile the stick tool wrote finger 2 of person 2
// anew and a finger of person 9, who is not in the database yet.
TEST_F(TemplateRemovalTest, AListLeftAfterTheCommitTakesOnlyTheListedFilesStillTheSame)
{
    Write(1, 1, 0x11);
    Write(1, 2, 0x12);
    Write(2, 1, 0x21);
    Write(2, 2, 0x22);
    TTemplateRemoval removal(app);
    ASSERT_TRUE(removal.List({1, 2}));
    EXPECT_EQ(removal.Listed(), 4);
    Write(2, 2, 0x23);
    Write(9, 1, 0x91);
    SetTemplateRemovalStopHook([] { return true; });
    EXPECT_TRUE(removal.Finish(Named({})));
    SetTemplateRemovalStopHook({});
    const QStringList left = Lists();
    ASSERT_EQ(left.size(), 1);
    for (auto [id, finger] : std::initializer_list<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}) EXPECT_TRUE(QFile::exists(File(id, finger)));
    // The end came while finger 2 of person 1 was moved aside.
    const QString held = app + "Template/" + left.first() + ".1_1.held";
    ASSERT_EQ(std::rename(QFile::encodeName(File(1, 2)).constData(), QFile::encodeName(held).constData()), 0);

    // A failed lookup takes nothing and keeps the list.
    const TNamedNumbers failing = [](const QList<quint64>&, QString* error) {
        *error = "no database";
        return std::optional<QSet<quint64>>();
    };
    QString error;
    EXPECT_FALSE(FinishTemplateRemovals(app, failing, &error));
    EXPECT_EQ(error, "no database");
    EXPECT_TRUE(QFile::exists(File(1, 1)));
    EXPECT_EQ(Lists().size(), 2);

    ASSERT_TRUE(FinishTemplateRemovals(app, Named({})));
    EXPECT_FALSE(QFile::exists(File(1, 1)));
    EXPECT_FALSE(QFile::exists(File(1, 2)));
    EXPECT_FALSE(QFile::exists(File(2, 1)));
    EXPECT_TRUE(QFile::exists(File(2, 2)));   // written after the list
    TFingerTemplate kept;
    ASSERT_TRUE(ReadTemplateFile(File(2, 2), kept));
    EXPECT_EQ(kept[0], 0x23);
    EXPECT_TRUE(QFile::exists(File(9, 1)));   // never listed
    EXPECT_TRUE(Lists().isEmpty());
}

// A list whose deletion never committed (the program ended first) finds its persons
// still there: nothing goes. A list its writer still holds is the writer's.
TEST_F(TemplateRemovalTest, AListBeforeTheCommitOrStillHeldTakesNothing)
{
    Write(1, 1, 0x11);
    Write(2, 1, 0x21);
    Write(3, 1, 0x31);
    auto live = std::make_unique<TTemplateRemoval>(app);
    ASSERT_TRUE(live->List({2}));
    {
        TTemplateRemoval ended(app);
        ASSERT_TRUE(ended.List({1, 3}));
    }   // left as a kill leaves it: written, held by no one
    ASSERT_TRUE(FinishTemplateRemovals(app, Named({1, 3})));
    EXPECT_TRUE(QFile::exists(File(1, 1)));
    EXPECT_TRUE(QFile::exists(File(3, 1)));
    EXPECT_TRUE(QFile::exists(File(2, 1)));
    EXPECT_EQ(Lists().size(), 1);   // the live one
    // The live deletion rolled back: its list goes, its files stay.
    live->Drop();
    EXPECT_TRUE(Lists().isEmpty());
    EXPECT_TRUE(QFile::exists(File(2, 1)));
}

}
