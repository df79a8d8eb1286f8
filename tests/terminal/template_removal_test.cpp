// Removing deleted persons' template files through a list kept on the disk and a mark
// committed with the deletion: what a list left by an end takes at the next start, and
// what it leaves (files written after it, files of persons still present, files it
// never listed), whoever took a listed number meanwhile.
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <initializer_list>
#include <sys/stat.h>
#include <utility>
#include <gtest/gtest.h>

namespace {

struct TemplateRemovalTest : ::testing::Test {
    QTemporaryDir dir;
    QString app = dir.path() + "/";
    // The database, as the tests give it: the committed marks, who names which number,
    // and whether it answers at all.
    QSet<QString> marks;
    QSet<quint64> named;
    bool answers = true;

    TemplateRemovalTest() { QDir().mkpath(app + "Template"); }
    ~TemplateRemovalTest() override { SetTemplateRemovalStopHook({}); }

    TRemovalMarks Marks()
    {
        TRemovalMarks m;
        m.Named = [this](const QList<quint64>&, QString* error) -> std::optional<QSet<quint64>> {
            if (answers) return named;
            *error = "no database";
            return std::nullopt;
        };
        m.Mark = [this](const QString& list, QString*) {
            marks.insert(list);
            return true;
        };
        m.Committed = [this](const QString& list, QString* error) -> std::optional<bool> {
            if (answers) return marks.contains(list);
            *error = "no database";
            return std::nullopt;
        };
        m.Forget = [this](const QString& list, QString*) { return marks.remove(list); };
        return m;
    }
    QString File(quint64 id, int finger) { return TemplateFilePath(app, id, finger); }
    // A template file as both programs write one: a new file renamed over the name.
    void Write(quint64 id, int finger, quint8 fill)
    {
        TFingerTemplate data;
        data.fill(fill);
        ASSERT_TRUE(WriteTemplateFile(File(id, finger), data));
    }
    int Fill(quint64 id, int finger)
    {
        TFingerTemplate data;
        return ReadTemplateFile(File(id, finger), data) ? data[0] : -1;
    }
    QStringList Lists() { return QDir(app + "Template").entryList({"removal-*.list"}, QDir::Files | QDir::Hidden); }
    QStringList Aside() { return QDir(app + "Template").entryList({"removal-*.held"}, QDir::Files | QDir::Hidden); }
    // Lists the numbers as a deletion's transaction does and leaves the list as a kill
    // after the commit leaves it.
    void DeletedAndKilled(const QList<quint64>& numbers)
    {
        TTemplateRemoval removal(app, Marks());
        ASSERT_TRUE(removal.List(numbers));
        SetTemplateRemovalStopHook([] { return true; });
        EXPECT_TRUE(removal.Finish());
        SetTemplateRemovalStopHook({});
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

// A deletion that runs through: the files go with the commit's mark, the list and the
// mark go after; a number that a remaining person names is not listed.
TEST_F(TemplateRemovalTest, ADeletionTakesItsFilesAndLeavesNoMark)
{
    Write(1, 1, 0x11);
    Write(2, 1, 0x21);
    named = {2};
    TTemplateRemoval removal(app, Marks());
    ASSERT_TRUE(removal.List({1, 2}));
    EXPECT_EQ(removal.Listed(), 1);
    EXPECT_EQ(marks.size(), 1);
    EXPECT_FALSE(QFile::exists(File(1, 1)));   // aside until the commit is known
    ASSERT_TRUE(removal.Finish());
    EXPECT_FALSE(QFile::exists(File(1, 1)));
    EXPECT_EQ(Fill(2, 1), 0x21);
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_TRUE(Lists().isEmpty());
    EXPECT_TRUE(Aside().isEmpty());
}

// Persons 1 and 2 were deleted and committed; the program ended before their files went.
// Until the list is finished its files are no one's: persons of those numbers, added
// meanwhile by another program, find none. Finished, the listed files go whoever holds
// the numbers now; a file written for a number since (the stick tool's) and that of a
// number never listed stay.
TEST_F(TemplateRemovalTest, ACommittedListTakesItsFilesWhoeverHoldsTheNumbersNow)
{
    Write(1, 1, 0x11);
    Write(1, 2, 0x12);
    Write(2, 1, 0x21);
    DeletedAndKilled({1, 2});
    for (auto [id, finger] : std::initializer_list<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}})
        EXPECT_FALSE(QFile::exists(File(id, finger))) << id << "_" << finger;
    named = {1, 2};   // new persons 1 and 2
    Write(2, 2, 0x23);
    Write(9, 1, 0x91);

    // A database that cannot answer keeps the list and its files aside, and says why.
    answers = false;
    QString error;
    EXPECT_FALSE(FinishTemplateRemovals(app, Marks(), &error));
    EXPECT_EQ(error, "no database");
    EXPECT_EQ(Lists().size(), 1);
    EXPECT_EQ(Aside().size(), 3);
    EXPECT_FALSE(QFile::exists(File(1, 1)));

    answers = true;
    ASSERT_TRUE(FinishTemplateRemovals(app, Marks(), &error)) << error.toStdString();
    for (auto [id, finger] : std::initializer_list<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}})
        EXPECT_FALSE(QFile::exists(File(id, finger))) << id << "_" << finger;
    EXPECT_EQ(Fill(2, 2), 0x23);
    EXPECT_EQ(Fill(9, 1), 0x91);
    EXPECT_TRUE(Lists().isEmpty());
    EXPECT_TRUE(Aside().isEmpty());
    EXPECT_TRUE(marks.isEmpty());
}

// A deletion that never committed leaves no mark: its files come back, even one a kill
// left at its name while the others were moved, never over a file written since. A list
// its writer still holds is the writer's.
TEST_F(TemplateRemovalTest, AListWithoutItsMarkGivesTheFilesBack)
{
    Write(1, 1, 0x11);
    Write(1, 2, 0x12);
    Write(2, 1, 0x21);
    Write(3, 1, 0x31);
    auto live = std::make_unique<TTemplateRemoval>(app, Marks());
    ASSERT_TRUE(live->List({3}));
    DeletedAndKilled({1, 2});
    marks.clear();   // the commit never came (the live writer's mark with it: it is not asked)
    // The kill came while the files were moved: finger 2 of person 1 was still at its name.
    const QString held = app + "Template/" + Aside().filter(".1_1.").first();
    ASSERT_EQ(std::rename(QFile::encodeName(held).constData(), QFile::encodeName(File(1, 2)).constData()), 0);
    Write(2, 1, 0x22);   // written for the present person meanwhile

    ASSERT_TRUE(FinishTemplateRemovals(app, Marks()));
    EXPECT_EQ(Fill(1, 1), 0x11);
    EXPECT_EQ(Fill(1, 2), 0x12);
    EXPECT_EQ(Fill(2, 1), 0x22);
    EXPECT_FALSE(QFile::exists(File(3, 1)));   // the live deletion's, still aside
    EXPECT_EQ(Lists().size(), 1);
    EXPECT_EQ(Aside().size(), 1);
    // The live deletion rolled back: its files come back and its list goes.
    live->Drop();
    EXPECT_EQ(Fill(3, 1), 0x31);
    EXPECT_TRUE(Lists().isEmpty());
    EXPECT_TRUE(Aside().isEmpty());
}

// A list written before lists had marks can only go by the numbers: the files of a
// number no person names go, those of a number named stay.
TEST_F(TemplateRemovalTest, AListFromBeforeMarksGoesByTheNumbers)
{
    Write(1, 1, 0x11);
    Write(2, 1, 0x21);
    QByteArray text = "horvane template removal 1\n";
    for (quint64 id : {1, 2}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(File(id, 1)).constData(), &st), 0);
        text += QString("%1 1 %2 %3 %4 %5 %6\n")
                    .arg(id)
                    .arg(quint64(st.st_dev))
                    .arg(quint64(st.st_ino))
                    .arg(qint64(st.st_size))
                    .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                    .arg(qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec)
                    .toUtf8();
    }
    QFile list(app + "Template/removal-AAAAAAAAAA.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(text + "end\n");
    list.close();
    named = {2};
    ASSERT_TRUE(FinishTemplateRemovals(app, Marks()));
    EXPECT_FALSE(QFile::exists(File(1, 1)));
    EXPECT_EQ(Fill(2, 1), 0x21);
    EXPECT_TRUE(Lists().isEmpty());
}

}
