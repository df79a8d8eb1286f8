// A person's template files reach that person only, on every PC of one database: a
// deletion on another PC, or by another program, leaves files that no later person of
// the number receives, while fingerprints imported before their person still reach them.
#include "StaffFixture.h"
#include "OtherProgram.h"
#include "TestDatabases.h"
#include "core/StaffNumberGenerationTable.h"
#include "core/UserinfoTable.h"
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateFolder.h"

#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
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

// The database draws a number's generation afresh whoever deletes or renumbers its last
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
        bool released;
    };
    const Step steps[] = {
        {"insert into Userinfo(Userid,Name) values('01004','Zero')", 1004, false},
        {"delete from Userinfo where Userid='01004'", 1004, false},   // "1004" remains
        {"delete from Userinfo where Userid='1004'", 1004, true},
        {"insert into Userinfo(Userid,Name) values('1004','New')", 1004, false},
        {"update Userinfo set Userid='2005' where Userid='1005'", 1005, true},
        {"update Userinfo set Name='Same' where Userid='2005'", 2005, false},
        {"insert into Userinfo(Userid,Name) values('3000','Imported')", 3000, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        const qint64 before = Generation(s.number);
        TOtherProgram::Write(Shared(), {s.sql});
        if (s.released) {
            EXPECT_GT(Generation(s.number), 0);
        }
        EXPECT_EQ(Generation(s.number) != before, s.released);
    }
    if (Engine() == DbEngine::SQLite) {
        // The deleting statement's own conflict clause does not hide a release.
        TOtherProgram::Write(Shared(), {"insert into StaffNumberGeneration(Number,Generation) values('2005', 9)",
                                        "update or ignore Userinfo set Userid='2006' where Userid='2005'"});
        EXPECT_GT(Generation(2005), 9);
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

// X holds 4000 when a copy of the database is taken. X is deleted, Y takes the number
// and enrols. The copy is put back (X is there again, and the number has no generation,
// as in the copy; a row deleted by hand leaves the same), X is deleted again and Z takes
// the number: Z has none of Y's fingerprints, and Y's files go at the next sweep.
TEST_P(TemplateOwner, AGenerationNeverComesBackWhateverCopyOfTheDatabaseIsPutBack)
{
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('4000','X')"});
    TFingerTemplate x{}, y{}, read{};
    x.fill(0x01);
    y.fill(0x02);
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(AppPath, 4000, 1), x));   // from before generations
    EXPECT_EQ(Folder(AppPath).Read(4000, 1, read), TTemplateFolder::TRead::Read);

    TOtherProgram::Write(Shared(), {"delete from Userinfo where Userid='4000'"});
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('4000','Y')"});
    ASSERT_TRUE(Folder(AppPath).Write(4000, 2, y));
    EXPECT_EQ(Folder(AppPath).FingersOf(4000), quint16(0x2));

    // The copy's rows come back as they were.
    TOtherProgram::Write(Shared(), {"update Userinfo set Name='X' where Userid='4000'",
                                    "delete from StaffNumberGeneration where Number='4000'"});
    TOtherProgram::Write(Shared(), {"delete from Userinfo where Userid='4000'"});
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('4000','Z')"});
    EXPECT_EQ(Folder(AppPath).FingersOf(4000), quint16(0));
    EXPECT_EQ(Folder(AppPath).Read(4000, 2, read), TTemplateFolder::TRead::None);
    const auto fingers = Folder(AppPath).Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_FALSE(fingers->contains(4000));
    EXPECT_TRUE(Folder(AppPath).Sweep());
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 4000, 2)));
}

// Two connections delete "0123" and "123", which name one set of files, in transactions
// that overlap: neither sees the other's deletion before it commits, yet the number is
// released. The server lets the second judge only once the first has committed.
TEST_P(TemplateOwner, DeletionsThatMeetStillReleaseTheNumber)
{
    if (Engine() != DbEngine::PostgreSQL) GTEST_SKIP() << "SQLite lets one writer at a time in";
    // The number changed hands before: its row is there.
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('0123','A')",
                                    "insert into Userinfo(Userid,Name) values('123','B')",
                                    "insert into StaffNumberGeneration(Number,Generation) values('123', 5)"});
    TOtherProgram first(Shared()), second(Shared());
    ASSERT_EQ(first.Run("BEGIN"), "ok");
    ASSERT_EQ(first.Run("delete from Userinfo where Userid='0123'"), "ok");
    ASSERT_EQ(second.Run("BEGIN"), "ok");
    second.Send("delete from Userinfo where Userid='123'");
    // The second deletion either waits for the first transaction or is through already.
    const auto waiting = [&] {
        return RunSql(DM->Database(), "select 1 from pg_stat_activity where datname=current_database() "
                                      "and wait_event_type='Lock'").Rows.size() == 1;
    };
    for (int look = 0; !second.Answered(50) && !waiting(); ++look) ASSERT_LT(look, 600) << "the deletion neither ended nor waited";
    ASSERT_EQ(first.Run("COMMIT"), "ok");
    ASSERT_EQ(second.Answer(), "ok");
    ASSERT_EQ(second.Run("COMMIT"), "ok");
    EXPECT_GT(Generation(123), 0);
    EXPECT_NE(Generation(123), 5);
}

// A database on which the previous version counted releases: the start replaces the
// counting triggers (and, on a server, widens the column), and the next release draws.
TEST_P(TemplateOwner, TheStartReplacesTheCountOfThePreviousVersion)
{
    const bool server = Engine() == DbEngine::PostgreSQL;
    const QStringList previous =
        server ? QStringList{"DROP TRIGGER StaffNumberRenewed ON Userinfo",
                             "ALTER TABLE StaffNumberGeneration ALTER COLUMN Generation TYPE integer",
                             "CREATE FUNCTION staff_number_released() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                             "INSERT INTO StaffNumberGeneration VALUES (ltrim(OLD.Userid, '0'), 1) ON CONFLICT (Number) "
                             "DO UPDATE SET Generation = StaffNumberGeneration.Generation + 1; RETURN NULL; END $f$",
                             "CREATE TRIGGER StaffNumberReleased AFTER DELETE ON Userinfo FOR EACH ROW "
                             "EXECUTE PROCEDURE staff_number_released()"}
               : QStringList{"DROP TRIGGER StaffNumberRenewed", "DROP TRIGGER StaffNumberRenewed_Renumbered",
                             "CREATE TRIGGER StaffNumberReleased AFTER DELETE ON Userinfo BEGIN "
                             "INSERT OR IGNORE INTO StaffNumberGeneration VALUES (ltrim(OLD.Userid, '0'), 0); "
                             "UPDATE StaffNumberGeneration SET Generation = Generation + 1 "
                             "WHERE Number = ltrim(OLD.Userid, '0'); END"};
    for (const QString& sql : previous) {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('77','A')", "delete from Userinfo where Userid='77'",
                                    "insert into Userinfo(Userid,Name) values('77','B')"});
    ASSERT_EQ(Generation(77), 1);

    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_EQ(DM->HasTrigger("StaffNumberReleased").Value, std::optional<bool>(false));
    if (server) EXPECT_EQ(DM->HasColumnType("StaffNumberGeneration", "Generation", "bigint").Value, std::optional<bool>(true));
    TOtherProgram::Write(Shared(), {"delete from Userinfo where Userid='77'"});
    EXPECT_GT(Generation(77), 2) << "drawn, not counted on";
}
