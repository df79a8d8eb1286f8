// The removal lists that earlier versions left in the template folder: each is judged by
// its mark, however much of it can still be read, and the files it moved aside go or come
// back by that mark alone; a list from before marks goes by the numbers.
#include "core/TemplateOwnerTable.h"
#include "terminal/formats/StaffRecord.h"
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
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

    TRemovalMarks Marks()
    {
        TRemovalMarks m;
        m.Named = [this](const QList<quint64>&, QString* error) -> std::optional<QSet<quint64>> {
            if (answers) return named;
            *error = "no database";
            return std::nullopt;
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
    QStringList Lists() { return QDir(app + "Template").entryList({"removal-*.list"}, QDir::AllEntries | QDir::System); }
    QStringList Aside() { return QDir(app + "Template").entryList({"removal-*.held"}, QDir::Files); }

    // What an earlier version's deletion left: the list (its text as given) and the
    // listed files moved aside under names that say list, number and finger.
    QString LeftBehind(const QByteArray& text, const QList<std::pair<quint64, int>>& held)
    {
        const QString list = "removal-AbCdEfGhIj.list";
        QFile file(app + "Template/" + list);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        for (auto [id, finger] : held)
            EXPECT_EQ(std::rename(QFile::encodeName(File(id, finger)).constData(),
                                  QFile::encodeName(app + "Template/" + list + QString(".%1_%2.held").arg(id).arg(finger - 1))
                                      .constData()),
                      0);
        return list;
    }
};

// One definition of the number a stored staff number names on a terminal and in the
// template folder: digits only, leading zeros included, within the terminals' 40 bits.
TEST_F(TemplateRemovalTest, OwnerNumbersAreDigitsOnlyLeadingZerosIncluded)
{
    EXPECT_EQ(TerminalNumberOf("0123"), 123u);
    EXPECT_EQ(TerminalNumberOf("123"), 123u);
    EXPECT_EQ(TerminalNumberOf("000"), 0u);
    EXPECT_EQ(TerminalNumberOf("1099511627775"), 1099511627775u);
    for (const char* none : {"", "12a", " 12", "12 ", "+12", "-1", "00000000000042", "1099511627776", "12345678901234567890"})
        EXPECT_FALSE(TerminalNumberOf(none)) << none;
    // The staff records sent to a terminal take the same numbers.
    for (const char* text : {"0123", "+12", " 12", "1099511627776"})
        EXPECT_EQ(StaffUserIdFromText(text), TerminalNumberOf(text)) << text;
}

// A committed deletion's list is judged by its mark even when it can no longer be read:
// cut short, garbled, emptied, or a link to a file outside the folder. Its files moved
// aside go, then its mark and the list; a file written for the number since, and the
// link's target, stay. Without the mark the files come back, never over a newer file.
TEST_F(TemplateRemovalTest, AListIsJudgedByItsMarkHoweverLittleOfItCanBeRead)
{
    QTemporaryDir outside;
    const QString target = outside.filePath("elsewhere");
    const QByteArray whole = "horvane template removal 2\n1 1 0 0 0 0 0\n1 2 0 0 0 0 0\nend\n";
    struct Case {
        const char* what;
        QByteArray text;
        bool link;
    };
    const Case cases[] = {
        {"whole", whole, false},
        {"cut short", whole.left(30), false},
        {"garbage", "\x01\xff..\n../../etc/passwd 1 2 3\n", false},
        {"empty", "", false},
        {"a link", "", true},
    };
    for (bool committed : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (committed ? ", committed" : ", not committed"));
            Write(1, 1, 0x11);
            Write(1, 2, 0x12);
            const QString list = LeftBehind(c.text, {{1, 1}, {1, 2}});
            if (c.link) {
                QFile(target).open(QIODevice::WriteOnly);
                QFile::remove(app + "Template/" + list);
                ASSERT_TRUE(QFile::link(target, app + "Template/" + list));
            }
            if (committed) marks.insert(list);
            Write(1, 2, 0x13);   // the number's present person enrolled meanwhile
            QString error;
            ASSERT_TRUE(FinishTemplateRemovals(app, Marks(), &error)) << error.toStdString();
            EXPECT_EQ(Fill(1, 1), committed ? -1 : 0x11);
            EXPECT_EQ(Fill(1, 2), 0x13);
            EXPECT_TRUE(Lists().isEmpty());
            EXPECT_TRUE(Aside().isEmpty());
            EXPECT_TRUE(marks.isEmpty());
            if (c.link) {
                EXPECT_TRUE(QFile::exists(target));
            }
            QFile::remove(File(1, 1));
            QFile::remove(File(1, 2));
        }
}

// What cannot be judged stays as it is, aside where no person finds it, and is named
// with its reason: a list whose mark the database cannot tell, and a list without a mark
// that cannot be read and moved nothing (one from before marks, which only its numbers
// could judge).
TEST_F(TemplateRemovalTest, WhatCannotBeJudgedStaysAndIsNamed)
{
    Write(1, 1, 0x11);
    const QString list = LeftBehind("horvane template removal 2\n", {{1, 1}});
    marks.insert(list);
    answers = false;
    QString error;
    EXPECT_FALSE(FinishTemplateRemovals(app, Marks(), &error));
    EXPECT_TRUE(error.contains(list)) << error.toStdString();
    EXPECT_TRUE(error.contains("no database")) << error.toStdString();
    EXPECT_EQ(Lists().size(), 1);
    EXPECT_EQ(Aside().size(), 1);
    EXPECT_FALSE(QFile::exists(File(1, 1)));
    answers = true;
    ASSERT_TRUE(FinishTemplateRemovals(app, Marks(), &error));
    EXPECT_TRUE(Aside().isEmpty());

    LeftBehind("\x01garbage", {});
    EXPECT_FALSE(FinishTemplateRemovals(app, Marks(), &error));
    EXPECT_TRUE(error.contains(list)) << error.toStdString();
    EXPECT_EQ(Lists().size(), 1);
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
