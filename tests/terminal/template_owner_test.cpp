// A person's template files reach that person only, on every PC of one database: a
// deletion on another PC, or by another program, leaves files that no later person of
// the number receives, while fingerprints imported before their person still reach them.
#include "StaffFixture.h"
#include "OtherProgram.h"
#include "TestDatabases.h"
#include "core/StaffNumberGenerationTable.h"
#include "core/UserinfoTable.h"
#include "terminal/formats/TemplateFolder.h"

#include <QDirIterator>
#include <QTemporaryDir>

class TemplateOwner : public StaffTest, public ::testing::WithParamInterface<DbEngine> {
protected:
    DbEngine Engine() const override { return GetParam(); }

    // The database as another program reaches it: the file, or the server's database.
    QString Shared() const { return Engine() == DbEngine::SQLite ? dir.filePath("Att2003.db") : database->ConnStr; }
    TTemplateFolder Folder(const QString& appPath) const
    {
        return TTemplateFolder(appPath, NumberGenerationsOf(DM->Database()));
    }
    qint64 Generation(quint64 number) const { return StaffNumberGenerationOf(DM->Database(), number).Value.value_or(-1); }
};
HORVANE_BOTH_ENGINES(TemplateOwner);

// Two PCs backed up the same persons, so both hold their files. PC 1 deletes three of
// them; another program adds a new person under one of those numbers. PC 2's restore
// sends the new person without the deleted person's fingers, and the others with theirs.
TEST_P(TemplateOwner, ADeletionOnAnotherPcKeepsItsFilesFromTheNextPersonOfTheNumber)
{
    staff->Generate(5);
    ASSERT_TRUE(Backup(format));
    const auto held = staff->Templates();
    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    QDir().mkpath(other + "Template");
    for (QDirIterator it(AppPath + "Template", {"*.fqt"}, QDir::Files); it.hasNext();) {
        const QString file = it.next();
        ASSERT_TRUE(QFile::copy(file, other + "Template/" + QFileInfo(file).fileName()));
    }

    TPersonDeletion deletion(*DM);
    ASSERT_TRUE(deletion.Delete(QStringList{"1001", "1002", "1003"}));
    EXPECT_TRUE(Folder(AppPath).Sweep({1001, 1002, 1003}));
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('1002','New')",
                                    "insert into UserPower(Userid,ClientNumber,PowerFlag) values('1002','7',0)"});

    // PC 2 never heard of the deletion: its files of 1002 are still there, read by no one.
    EXPECT_TRUE(QFile::exists(TemplateFilePath(other, 1002, 1)));
    const auto fingers = Folder(other).Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_FALSE(fingers->contains(1002));
    EXPECT_TRUE(fingers->contains(1004));

    Terminal(StaffCases[1]);
    TStaffJob job = Job();
    job.AppPath = other;
    ASSERT_TRUE(RestoreStaff(form, job, format)) << form.MemoTexts().join('\n').toStdString();
    EXPECT_FALSE(staff->Record(1002).isEmpty());
    std::map<std::pair<quint64, int>, QByteArray> expected;
    for (const auto& [key, bytes] : held)
        if (key.first >= 1004) expected[key] = bytes;
    EXPECT_EQ(staff->Templates(), expected);

    // Its next sweep lets them go; the present persons keep theirs.
    EXPECT_TRUE(Folder(other).Sweep());
    for (quint64 id : {1001, 1002, 1003}) EXPECT_FALSE(QFile::exists(TemplateFilePath(other, id, 1))) << id;
    EXPECT_TRUE(QFile::exists(TemplateFilePath(other, 1004, 1)));
}

// The database counts a number's change of hands whoever deletes or renumbers the
// person; "01004" and "1004" name one number, released only when neither is left.
TEST_P(TemplateOwner, AnyProgramsDeletionReleasesTheNumberForEveryFolder)
{
    staff->Generate(2, 1004);
    ASSERT_TRUE(Backup(format));
    TFingerTemplate data{};
    data.fill(0x5A);
    ASSERT_TRUE(Folder(AppPath).Write(3000, 1, data));   // from a stick, before its person

    struct Step {
        const char* sql;
        quint64 number;
        qint64 generation;
    };
    const Step steps[] = {
        {"insert into Userinfo(Userid,Name) values('01004','Zero')", 1004, 0},
        {"delete from Userinfo where Userid='01004'", 1004, 0},   // "1004" remains
        {"delete from Userinfo where Userid='1004'", 1004, 1},
        {"insert into Userinfo(Userid,Name) values('1004','New')", 1004, 1},
        {"update Userinfo set Userid='2005' where Userid='1005'", 1005, 1},
        {"update Userinfo set Name='Same' where Userid='2005'", 2005, 0},
        {"insert into Userinfo(Userid,Name) values('3000','Imported')", 3000, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        TOtherProgram::Write(Shared(), {s.sql});
        EXPECT_EQ(Generation(s.number), s.generation);
    }
    TFingerTemplate read{};
    EXPECT_EQ(Folder(AppPath).Read(1004, 1, read), TTemplateFolder::TRead::None);
    EXPECT_EQ(Folder(AppPath).FingersOf(1005), quint16(0));
    ASSERT_EQ(Folder(AppPath).Read(3000, 1, read), TTemplateFolder::TRead::Read);
    EXPECT_EQ(read, data);

    // The new person of 1004 enrols: the former person's other fingers go first.
    data.fill(0x11);
    ASSERT_TRUE(Folder(AppPath).Write(1004, 1, data));
    EXPECT_EQ(Folder(AppPath).FingersOf(1004), quint16(1));
    ASSERT_EQ(Folder(AppPath).Read(1004, 1, read), TTemplateFolder::TRead::Read);
    EXPECT_EQ(read, data);
}
