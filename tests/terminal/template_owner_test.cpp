// A person's template files reach that person only, on every PC of one database: a
// deletion on another PC or by another program, a copy of the database put back, another
// spelling of the number, another isolation level, a missing trigger: none gives them to
// anyone else, while fingerprints imported before their person still reach them.
#include "PersonTemplates.h"
#include "StaffFixture.h"
#include "OtherProgram.h"
#include "SmallDisk.h"
#include "TestDatabases.h"
#include "core/Language.h"
#include "core/TemplateOwnerTable.h"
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
    TTemplateFolder Folder(const QString& appPath) const { return TTemplateFolder(appPath, TemplateOwnersOf(DM->Database())); }
    static TFingerTemplate Filled(char c)
    {
        TFingerTemplate data{};
        data.fill(quint8(c));
        return data;
    }
    void Other(const QStringList& sql) const { TOtherProgram::Write(Shared(), sql); }
    // A copy of the persons and the waiting values, taken now; PutBack puts it back whole.
    void TakeCopy() const
    {
        Other({"create table UserinfoCopy as select * from Userinfo", "create table PendingCopy as select * from TemplatePending"});
    }
    void PutBack() const
    {
        Other({"delete from Userinfo", "insert into Userinfo select * from UserinfoCopy", "delete from TemplatePending",
               "insert into TemplatePending select * from PendingCopy"});
    }
    // A PC's template folder copied as it stands: its markers are links.
    static void CopyFolder(const QString& from, const QString& to)
    {
        for (QDirIterator it(from, {"*.fqt", "*.key"}, QDir::Files | QDir::System); it.hasNext();) {
            const QFileInfo file(it.next());
            if (file.isSymLink()) ASSERT_TRUE(QFile::link(TemplateMarkerValue(from.chopped(9), file.baseName().toULongLong()), to + file.fileName()));
            else ASSERT_TRUE(QFile::copy(file.filePath(), to + file.fileName()));
        }
    }
    int Swept(const TTemplateFolder& folder, QStringList* unjudgeable = nullptr) const
    {
        TTemplateFolder::TSwept swept;
        EXPECT_TRUE(folder.Sweep(nullptr, {}, &swept));
        if (unjudgeable) *unjudgeable = swept.Unjudgeable;
        return swept.Removed;
    }
    void Exec(const QString& sql) const
    {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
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
    CopyFolder(AppPath + "Template/", other + "Template/");

    TPersonDeletion deletion(*DM);
    ASSERT_TRUE(deletion.Delete(QStringList{"1001", "1002", "1003"}));
    EXPECT_TRUE(Folder(AppPath).Sweep({1001, 1002, 1003}));
    TOtherProgram::Write(Shared(), {"insert into Userinfo(Userid,Name) values('1002','New')",
                                    "insert into UserPower(Userid,ClientNumber,PowerFlag) values('1002','7',0)"});

    // PC 2 never heard of the deletion: its files of 1002 are still there, read by no one.
    EXPECT_TRUE(QFile::exists(TemplateFilePath(other, 1002, 1)));
    const auto fingers = Folder(other).Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_FALSE(fingers->contains("1002"));
    EXPECT_TRUE(fingers->contains("1004"));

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

// X held the number and was deleted; a copy of the database was taken while the number
// had no person. Y took the number and gave fingerprints (a backup, a stick); the copy is
// put back, so Y is gone, and Z takes the number: Z has none of Y's, X's or anyone's.
// A person present in a copy put back keeps their own.
TEST_P(TemplateOwner, ACopyPutBackGivesNoOnesFilesToTheNextPersonOfTheNumber)
{
    Other({"insert into Userinfo(Userid,Name) values('4000','X')", "insert into Userinfo(Userid,Name) values('4001','W')"});
    ASSERT_TRUE(Folder(AppPath).Write("4000", 1, Filled(1)));
    ASSERT_TRUE(Folder(AppPath).Write("4001", 1, Filled(9)));
    Other({"delete from Userinfo where Userid='4000'"});
    Other({"create table UserinfoCopy as select * from Userinfo"});   // the number is free in the copy
    Other({"insert into Userinfo(Userid,Name) values('4000','Y')"});
    ASSERT_TRUE(Folder(AppPath).Write("4000", 2, Filled(2)));
    ASSERT_EQ(Folder(AppPath).WriteForNumber(4000, 3, Filled(3)), TTemplateFolder::TNumberWrite::Written);   // and a stick for them
    EXPECT_EQ(Folder(AppPath).FingersOf("4000"), quint16(0x6));
    // The copy put back, whole.
    Other({"delete from Userinfo", "insert into Userinfo select * from UserinfoCopy"});
    Other({"insert into Userinfo(Userid,Name) values('4000','Z')"});

    TFingerTemplate read{};
    EXPECT_EQ(Folder(AppPath).FingersOf("4000"), quint16(0));
    EXPECT_EQ(Folder(AppPath).Read("4000", 2, read), TTemplateFolder::TRead::None);
    EXPECT_EQ(Folder(AppPath).FingersOf("4001"), quint16(0x1)) << "in the copy, with their files";
    EXPECT_EQ(Swept(Folder(AppPath)), 2);
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 4000, 2)));
    ASSERT_TRUE(Folder(AppPath).Read("4001", 1, read) == TTemplateFolder::TRead::Read);
    EXPECT_EQ(read, Filled(9));
}

// Another program stores persons as "+100007", " 100007" and "100007 " beside the person
// who holds 100007, then deletes them: the present person keeps their files, through the
// start's sweep too, and a spelling that names no terminal number is given none.
// "0042" and "42" share one number's file names: only the person the files were taken
// for has them, and neither can write over the other's.
TEST_P(TemplateOwner, OtherSpellingsOfANumberNeitherTakeNorLoseItsPersonsFiles)
{
    Other({"insert into Userinfo(Userid,Name) values('100007','P')", "insert into Userinfo(Userid,Name) values('42','Q')",
           "insert into Userinfo(Userid,Name) values('0042','R')"});
    ASSERT_TRUE(Folder(AppPath).Write("100007", 1, Filled(7)));
    ASSERT_TRUE(Folder(AppPath).Write("42", 1, Filled(4)));
    Other({"insert into Userinfo(Userid,Name) values('+100007','S')", "insert into Userinfo(Userid,Name) values(' 100007','T')",
           "insert into Userinfo(Userid,Name) values('100007 ','U')"});
    for (const char* other : {"+100007", " 100007", "100007 ", "0042"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Folder(AppPath).FingersOf(other), quint16(0));
        EXPECT_FALSE(Folder(AppPath).Write(other, 2, Filled(1)));
    }
    const auto fingers = Folder(AppPath).Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_EQ(*fingers, (QHash<QString, quint16>{{"100007", 0x1}, {"42", 0x1}}));
    Other({"delete from Userinfo where Userid in ('+100007', ' 100007', '100007 ')"});
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_TRUE(Folder(AppPath).Sweep());
    EXPECT_EQ(Folder(AppPath).FingersOf("100007"), quint16(0x1));
    EXPECT_EQ(Folder(AppPath).FingersOf("42"), quint16(0x1));
}

// Persons made with no value (the insert trigger dropped, a row copied in by hand) are
// given one by the first write for them; a deletion needs no trigger at all: once the row
// is gone, no one carries its value.
TEST_P(TemplateOwner, WithoutTheTriggerADeletionStillTakesThePersonsFiles)
{
    Exec(Engine() == DbEngine::SQLite ? "DROP TRIGGER UserinfoTemplateKeyTaken" : "DROP TRIGGER UserinfoTemplateKeyTaken ON Userinfo");
    Other({"insert into Userinfo(Userid,Name) values('5000','A')"});
    EXPECT_TRUE(RunSql(DM->Database(), "select TemplateKey from Userinfo where Userid='5000'").Value().isNull());
    ASSERT_TRUE(Folder(AppPath).Write("5000", 1, Filled(5)));
    EXPECT_EQ(Folder(AppPath).FingersOf("5000"), quint16(0x1));
    Other({"delete from Userinfo where Userid='5000'", "insert into Userinfo(Userid,Name) values('5000','B')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("5000"), quint16(0));
    // The start puts the trigger back.
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    Other({"insert into Userinfo(Userid,Name) values('5001','C')"});
    EXPECT_FALSE(RunSql(DM->Database(), "select TemplateKey from Userinfo where Userid='5001'").Value().isNull());
}

// One connection reads at REPEATABLE READ while another deletes "123" and commits; the
// first then deletes "0123" and commits. A new "123" gets neither person's files.
TEST_P(TemplateOwner, ADeletionAtRepeatableReadStillTakesTheFiles)
{
    if (Engine() != DbEngine::PostgreSQL) GTEST_SKIP() << "SQLite has one isolation level";
    Other({"insert into Userinfo(Userid,Name) values('0123','A')", "insert into Userinfo(Userid,Name) values('123','B')"});
    ASSERT_TRUE(Folder(AppPath).Write("123", 1, Filled(1)));
    TOtherProgram first(Shared());
    ASSERT_EQ(first.Run("BEGIN ISOLATION LEVEL REPEATABLE READ"), "ok");
    ASSERT_EQ(first.Run("select count(*) from Userinfo"), "ok");
    Other({"delete from Userinfo where Userid='123'"});
    ASSERT_EQ(first.Run("delete from Userinfo where Userid='0123'"), "ok");
    ASSERT_EQ(first.Run("COMMIT"), "ok");
    Other({"insert into Userinfo(Userid,Name) values('123','C')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("123"), quint16(0));
    EXPECT_EQ(Swept(Folder(AppPath)), 1);
}

// A PC whose folder holds files the previous version bound to numbers starts only after
// another PC changed the database to person-bound values, and after numbers changed
// hands: each number's files reach the person who held it at the change, or no one.
// Where the database no longer keeps what it held then, the files are kept and named.
TEST_P(TemplateOwner, AnEarlierVersionsFilesReachTheirHolderAfterAnotherPcsChange)
{
    // The database as the previous version left it.
    const bool server = Engine() == DbEngine::PostgreSQL;
    for (const QString& sql : EarlierTemplateLayout(server)) Exec(sql);
    Other({"insert into Userinfo(Userid,Name) values('6001','A')", "insert into Userinfo(Userid,Name) values('6002','B')",
           "insert into Userinfo(Userid,Name) values('6003','C')", "insert into Userinfo(Userid,Name) values('+6004','D')",
           "insert into StaffNumberGeneration values('6001', -5)", "insert into StaffNumberGeneration values('6003', 8)",
           "insert into StaffNumberGeneration values('+6004', 3)"});
    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    for (quint64 number : {6001, 6002, 6003, 6004}) ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(other, number, 1), Filled(char(number))));
    const auto mark = [&](quint64 number, const QByteArray& text) {
        QFile f(other + QString("Template/%1.gen").arg(number));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    mark(6001, "-5\n");   // bound to 6001's value
    mark(6003, "7\n");    // released before the change
    mark(6004, "3\n");

    // Another PC changes the database; then 6002 changes hands.
    EXPECT_EQ(UpgradeTemplateOwners(*DM), QStringList());
    EXPECT_EQ(DM->HasTable("StaffNumberGeneration").Value, std::optional<bool>(false));
    Other({"delete from Userinfo where Userid='6002'", "insert into Userinfo(Userid,Name) values('6002','E')"});

    const TTemplateFolder folder(other, TemplateOwnersOf(DM->Database()));
    const auto fingers = folder.Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_EQ(*fingers, (QHash<QString, quint16>{{"6001", 0x1}}));
    QStringList unjudgeable;
    EXPECT_EQ(Swept(folder, &unjudgeable), 3);
    EXPECT_TRUE(unjudgeable.isEmpty());
    EXPECT_EQ(folder.FingersOf("6001"), quint16(0x1));

    // What the database kept is dropped: earlier files are kept, named, and no one's.
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(other, 6005, 1), Filled(5)));
    Other({"insert into Userinfo(Userid,Name) values('6005','F')", "drop table LegacyTemplateOwner"});
    EXPECT_EQ(Swept(folder, &unjudgeable), 0);
    EXPECT_EQ(unjudgeable.size(), 1);
    EXPECT_TRUE(QFile::exists(TemplateFilePath(other, 6005, 1)));
    EXPECT_EQ(folder.FingersOf("6005"), quint16(0));
    EXPECT_EQ(folder.FingersOf("6001"), quint16(0x1)) << "files bound to their person need it no more";
}

// Two PCs each import the same stick before number 7100 has a person. X is added by
// another program and deleted; Y is added. Neither PC gives X's fingerprints to Y: not
// the one that looked while X was there, not the one that never looked.
TEST_P(TemplateOwner, AStickImportedOnTwoPcsBeforeThePersonReachesOnlyTheFirstPersonAdded)
{
    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    ASSERT_EQ(Folder(AppPath).WriteForNumber(7100, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    ASSERT_EQ(Folder(other).WriteForNumber(7100, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    Other({"insert into Userinfo(Userid,Name) values('7100','X')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("7100"), quint16(0x1)) << "the first person added after the stick";
    Other({"delete from Userinfo where Userid='7100'", "insert into Userinfo(Userid,Name) values('07100','Y')"});
    for (const QString& pc : {AppPath, other}) {
        SCOPED_TRACE(pc.toStdString());
        EXPECT_EQ(Folder(pc).FingersOf("07100"), quint16(0));
        EXPECT_EQ(Folder(pc).Fingers(), (QHash<QString, quint16>{}));
        TFingerTemplate read{};
        EXPECT_EQ(Folder(pc).Read("07100", 1, read), TTemplateFolder::TRead::None);
        EXPECT_EQ(Swept(Folder(pc)), 1);
    }
    // A person added and deleted before any PC looked takes the files with them too.
    ASSERT_EQ(Folder(AppPath).WriteForNumber(7200, 1, Filled(2)), TTemplateFolder::TNumberWrite::Written);
    Other({"insert into Userinfo(Userid,Name) values('7200','V')", "delete from Userinfo where Userid='7200'",
           "insert into Userinfo(Userid,Name) values('7200','W')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("7200"), quint16(0));
}

// A backup writes a person's fingers before it stores the person, under the value it
// stores them with. Killed in between, it never stores them: a person added by hand under
// that number gets none of those fingers.
TEST_P(TemplateOwner, FingersOfAPersonABackupNeverStoredReachNoOne)
{
    QString error;
    ASSERT_TRUE(Folder(AppPath).Write("7300", 1, Filled(3), &error, NewTemplateKey())) << error.toStdString();
    Other({"insert into Userinfo(Userid,Name) values('7300','By hand')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("7300"), quint16(0));
    EXPECT_EQ(Swept(Folder(AppPath)), 1);

    // Stored with that value, the person has them.
    const qint64 key = NewTemplateKey();
    ASSERT_TRUE(Folder(AppPath).Write("7301", 1, Filled(4), &error, key)) << error.toStdString();
    TUserinfoFromTerminal person;
    person.Userid = "7301";
    person.TemplateKey = key;
    ASSERT_TRUE(StoreUserFromTerminal(DM->Database(), person, &error)) << error.toStdString();
    EXPECT_EQ(Folder(AppPath).FingersOf("7301"), quint16(0x1));
}

// The database is put back from a copy taken while the site ran the version that bound
// files to numbers, after this version started on it: the change runs again and every
// person present keeps their fingerprints, those bound since and those of that version.
TEST_P(TemplateOwner, ACopyFromBeforeTheChangePutBackKeepsEveryPresentPersonsFingerprints)
{
    const bool server = Engine() == DbEngine::PostgreSQL;
    for (const QString& sql : EarlierTemplateLayout(server)) Exec(sql);
    Other({"insert into Userinfo(Userid,Name) values('8001','A')", "insert into Userinfo(Userid,Name) values('08002','B')",
           "insert into StaffNumberGeneration values('8001', 12)"});
    for (quint64 number : {8001, 8002}) ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(AppPath, number, 1), Filled(char(number))));
    QFile marker(AppPath + "Template/8001.gen");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("12\n");
    marker.close();
    Other({"create table UserinfoCopy as select * from Userinfo", "create table GenerationCopy as select * from StaffNumberGeneration"});

    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_EQ(Swept(Folder(AppPath)), 0);
    ASSERT_TRUE(Folder(AppPath).Write("8001", 2, Filled(2)));
    ASSERT_TRUE(Folder(AppPath).Write("08002", 2, Filled(2)));

    // The copy put back, whole, and the program started on it.
    QStringList back = EarlierTemplateLayout(server);
    back.removeLast();
    Other(back + QStringList{"create table StaffNumberGeneration as select * from GenerationCopy",
                             "delete from Userinfo", "insert into Userinfo select * from UserinfoCopy"});
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_EQ(Swept(Folder(AppPath)), 0);
    EXPECT_EQ(Folder(AppPath).FingersOf("8001"), quint16(0x3));
    EXPECT_EQ(Folder(AppPath).FingersOf("08002"), quint16(0x3));
}

// A PC still on the version that bound files to numbers starts after the change and puts
// its generation table back beside what the change kept; under it a present person's
// fingers are written with its marker. The next start reads that table before it goes:
// the person keeps those files.
TEST_P(TemplateOwner, AnEarlierGenerationTablePutBackAfterTheChangeKeepsItsPersonsFiles)
{
    Other({"insert into Userinfo(Userid,Name) values('8201','A')", "insert into Userinfo(Userid,Name) values('8202','B')"});
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    Other({"CREATE TABLE StaffNumberGeneration (Number varchar(20) NOT NULL PRIMARY KEY, Generation bigint NOT NULL)",
           "insert into StaffNumberGeneration values('8201', 21)"});
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(AppPath, 8201, 1), Filled(1)));
    QFile marker(AppPath + "Template/8201.gen");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("21\n");
    marker.close();

    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_EQ(DM->HasTable("StaffNumberGeneration").Value, std::optional<bool>(false));
    EXPECT_EQ(Swept(Folder(AppPath)), 0);
    EXPECT_EQ(Folder(AppPath).FingersOf("8201"), quint16(0x1));
    EXPECT_EQ(Folder(AppPath).FingersOf("8202"), quint16(0));
}

// A stick for 7100 is imported on two PCs before 7100 has a person, and a copy of the
// database is taken. X is added and takes the stick's fingers; a backup then writes X's
// own. The copy is put back and Y is added as 7100: Y may have the stick's fingers, never
// X's own, on either PC.
TEST_P(TemplateOwner, ACopyWithAWaitingValuePutBackGivesTheNextPersonNoneOfTheFirstPersonsOwnFingers)
{
    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    for (const QString& pc : {AppPath, other})
        ASSERT_EQ(Folder(pc).WriteForNumber(7100, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    TakeCopy();
    Other({"insert into Userinfo(Userid,Name) values('7100','X')"});
    ASSERT_TRUE(Folder(AppPath).Write("7100", 2, Filled(2)));
    EXPECT_EQ(Folder(AppPath).FingersOf("7100"), quint16(0x3));
    EXPECT_EQ(Folder(other).FingersOf("7100"), quint16(0x1)) << "the stick's, on the PC that wrote none of X's own";

    PutBack();
    Other({"insert into Userinfo(Userid,Name) values('7100','Y')"});
    TFingerTemplate read{};
    EXPECT_EQ(Folder(AppPath).Read("7100", 2, read), TTemplateFolder::TRead::None);
    EXPECT_EQ(Folder(AppPath).FingersOf("7100"), quint16(0));
    EXPECT_EQ(Folder(AppPath).Fingers(), (QHash<QString, quint16>{}));
    EXPECT_EQ(Folder(other).FingersOf("7100"), quint16(0x1));
    EXPECT_EQ(Swept(Folder(AppPath)), 2);
    EXPECT_EQ(Swept(Folder(other)), 0);
}

// A stick for 7500 and 7600 is imported on two PCs before the numbers have persons, and a
// copy of the database is taken. X comes to hold each number (added; renumbered into it)
// and takes the stick's fingers; X's own stick then brings fingers 3 and 4 to PC 1. The
// copy is put back and Z is added under each number: on PC 1 Z gets none of the files
// written there for X, nor the stick's that became X's with them; on PC 2, which wrote
// nothing for X, the stick's fingers wait for Z as they waited then.
TEST_P(TemplateOwner, AStickImportedForAPresentPersonIsTheirsWhenACopyPutBackRevivesTheWait)
{
    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    for (const QString& pc : {AppPath, other})
        for (quint64 number : {7500, 7600})
            ASSERT_EQ(Folder(pc).WriteForNumber(number, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    TakeCopy();
    Other({"insert into Userinfo(Userid,Name) values('7500','X')", "insert into Userinfo(Userid,Name) values('7601','X2')",
           "update Userinfo set Userid='7600' where Userid='7601'"});
    for (quint64 number : {7500, 7600})
        for (int finger : {3, 4})
            ASSERT_EQ(Folder(AppPath).WriteForNumber(number, finger, Filled(char(finger))), TTemplateFolder::TNumberWrite::Written);
    EXPECT_EQ(Folder(AppPath).Fingers(), (QHash<QString, quint16>{{"7500", 0xD}, {"7600", 0xD}}));

    PutBack();
    Other({"insert into Userinfo(Userid,Name) values('7500','Z')", "insert into Userinfo(Userid,Name) values('7600','Z2')"});
    EXPECT_EQ(Folder(AppPath).Fingers(), (QHash<QString, quint16>{}));
    TFingerTemplate read{};
    EXPECT_EQ(Folder(AppPath).Read("7500", 3, read), TTemplateFolder::TRead::None);
    EXPECT_EQ(Folder(other).Fingers(), (QHash<QString, quint16>{{"7500", 0x1}, {"7600", 0x1}}));
    EXPECT_EQ(Swept(Folder(AppPath)), 6);
}

// A PC still on the previous version starts on the database and puts back its trigger,
// which gave a person the number's waiting value as their own; the versions before it put
// back their generation table and its triggers (and, on the server, the column's
// default). The next start of this version removes them all: a person added under a
// number whose stick waits takes the waiting value beside a value of their own.
TEST_P(TemplateOwner, AStartRemovesWhatEarlierVersionsPutBack)
{
    const bool server = Engine() == DbEngine::PostgreSQL;
    const QString number = server ? "NEW.Userid::bigint::text"
                                   : "CAST(CAST(NEW.Userid AS INTEGER) AS TEXT)";
    QStringList earlier{"CREATE TABLE StaffNumberGeneration (Number varchar(20) NOT NULL PRIMARY KEY, Generation bigint NOT NULL)"};
    if (server)
        earlier << "CREATE OR REPLACE FUNCTION userinfo_template_key_given() RETURNS trigger AS $$ DECLARE taken bigint; BEGIN "
                   "IF NEW.Userid ~ '^[0-9]{1,13}$' THEN DELETE FROM TemplatePending WHERE Number = " + number
                       + " RETURNING TemplateKey INTO taken; END IF; "
                   "IF NEW.TemplateKey IS NULL THEN NEW.TemplateKey := coalesce(taken, 77); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"
                << "CREATE TRIGGER UserinfoTemplateKeyGiven BEFORE INSERT ON Userinfo FOR EACH ROW EXECUTE PROCEDURE "
                   "userinfo_template_key_given()"
                << "CREATE OR REPLACE FUNCTION staff_number_renewed() RETURNS trigger AS $$ BEGIN "
                   "INSERT INTO StaffNumberGeneration VALUES (OLD.Userid, 1) ON CONFLICT DO NOTHING; RETURN NULL; END $$ LANGUAGE plpgsql"
                << "CREATE TRIGGER StaffNumberRenewed AFTER DELETE ON Userinfo FOR EACH ROW EXECUTE PROCEDURE staff_number_renewed()"
                << "ALTER TABLE Userinfo ALTER COLUMN TemplateKey SET DEFAULT 5";
    else
        earlier << "CREATE TRIGGER UserinfoTemplateKeyGiven AFTER INSERT ON Userinfo BEGIN UPDATE Userinfo SET TemplateKey = "
                   "coalesce((SELECT TemplateKey FROM TemplatePending WHERE Number = " + number
                       + "), random()) WHERE rowid = NEW.rowid AND TemplateKey IS NULL; "
                   "DELETE FROM TemplatePending WHERE Number = " + number + "; END"
                << "CREATE TRIGGER StaffNumberRenewed AFTER DELETE ON Userinfo BEGIN "
                   "INSERT OR REPLACE INTO StaffNumberGeneration VALUES (OLD.Userid, 1); END"
                << "CREATE TRIGGER UserinfoTemplateKey AFTER INSERT ON Userinfo WHEN NEW.TemplateKey IS NULL BEGIN "
                   "UPDATE Userinfo SET TemplateKey = random() WHERE Userid = NEW.Userid; END";
    Other(earlier);
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());

    for (const char* trigger : {"UserinfoTemplateKeyGiven", "StaffNumberRenewed", "UserinfoTemplateKey"})
        EXPECT_EQ(DM->HasTrigger(trigger).Value, std::optional<bool>(false)) << trigger;
    EXPECT_EQ(DM->HasTable("StaffNumberGeneration").Value, std::optional<bool>(false));
    if (server) {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.exec("select count(*) from pg_proc where proname in ('userinfo_template_key_given', 'staff_number_renewed') "
                           "union all select count(*) from information_schema.columns where lower(table_name)='userinfo' "
                           "and lower(column_name)='templatekey' and column_default is not null"));
        while (q.next()) EXPECT_EQ(q.value(0).toInt(), 0);
    }
    ASSERT_EQ(Folder(AppPath).WriteForNumber(7700, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    const QByteArray waiting = TemplateMarkerValue(AppPath, 7700);
    Other({"insert into Userinfo(Userid,Name) values('7700','X')"});
    QSqlQuery q(DM->Database());
    ASSERT_TRUE(q.exec("select TemplateKey, TakenTemplateKey from Userinfo where Userid='7700'") && q.next());
    EXPECT_NE(q.value(0).toByteArray(), waiting);
    EXPECT_EQ(q.value(1).toByteArray(), waiting);
}

// A person renumbered into a number whose stick waits takes its fingers and ends the
// wait: the next person of the number, after them, gets none.
TEST_P(TemplateOwner, APersonRenumberedIntoAWaitingNumberEndsTheWait)
{
    ASSERT_EQ(Folder(AppPath).WriteForNumber(7400, 1, Filled(1)), TTemplateFolder::TNumberWrite::Written);
    Other({"insert into Userinfo(Userid,Name) values('7401','A')", "update Userinfo set Userid='07400' where Userid='7401'"});
    EXPECT_EQ(Folder(AppPath).FingersOf("07400"), quint16(0x1));
    EXPECT_EQ(Folder(AppPath).Fingers(), (QHash<QString, quint16>{{"07400", 0x1}}));
    Other({"delete from Userinfo where Userid='07400'", "insert into Userinfo(Userid,Name) values('7400','B')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("7400"), quint16(0));
    EXPECT_EQ(Swept(Folder(AppPath)), 1);
}

// A server dump from before the change put back into the same database (pg_restore -c):
// the persons' table comes back in the earlier layout, the tables the change added stay.
// The next start gives every person their value again and the sweep keeps every file.
// A person left without a value is given theirs before a sweep judges their files.
TEST_P(TemplateOwner, ADumpFromBeforeTheChangeRestoredIntoTheSameDatabaseKeepsEveryPresentPersonsFiles)
{
    const bool server = Engine() == DbEngine::PostgreSQL;
    for (const QString& sql : EarlierTemplateLayout(server)) Exec(sql);
    Other({"insert into Userinfo(Userid,Name) values('8101','A')", "insert into Userinfo(Userid,Name) values('08102','B')",
           "insert into StaffNumberGeneration values('8101', 12)",
           "create table UserinfoCopy as select * from Userinfo", "create table GenerationCopy as select * from StaffNumberGeneration"});
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    for (const char* userid : {"8101", "08102"}) ASSERT_TRUE(Folder(AppPath).Write(userid, 1, Filled(1)));
    ASSERT_EQ(Folder(AppPath).WriteForNumber(8103, 1, Filled(3)), TTemplateFolder::TNumberWrite::Written);

    QStringList restore;
    for (const QString& sql : EarlierTemplateLayout(server))
        if (!sql.contains("TemplatePending") && !sql.contains("LegacyTemplateOwner") && !sql.startsWith("CREATE")) restore << sql;
    Other(restore + QStringList{"create table StaffNumberGeneration as select * from GenerationCopy", "delete from Userinfo",
                                "insert into Userinfo select * from UserinfoCopy"});
    EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
    EXPECT_EQ(Folder(AppPath).Fingers(), (QHash<QString, quint16>{{"8101", 0x1}, {"08102", 0x1}}));
    EXPECT_EQ(Swept(Folder(AppPath)), 0);
    Other({"insert into Userinfo(Userid,Name) values('8103','C')"});
    EXPECT_EQ(Folder(AppPath).FingersOf("8103"), quint16(0x1)) << "the stick still waits for its number";

    Other({"update Userinfo set TemplateKey = NULL"});
    EXPECT_EQ(Swept(Folder(AppPath)), 0);
    EXPECT_EQ(Folder(AppPath).FingersOf("8101"), quint16(0x1));
    EXPECT_EQ(Folder(AppPath).FingersOf("08102"), quint16(0x1));
}

// The folder copied by a tool that keeps no links (a FAT stick, zip, rsync -r): every
// marker goes with it, those the previous version made as links too once a start has
// swept the folder. The copy gives every person their fingers and the stick's wait its own.
TEST_P(TemplateOwner, AFolderCopiedWithoutLinksKeepsEveryMarker)
{
    Other({"insert into Userinfo(Userid,Name) values('9001','A')", "insert into Userinfo(Userid,Name) values('9002','B')"});
    ASSERT_TRUE(Folder(AppPath).Write("9001", 1, Filled(1)));
    ASSERT_TRUE(Folder(AppPath).Write("9002", 1, Filled(2)));
    ASSERT_EQ(Folder(AppPath).WriteForNumber(9003, 1, Filled(3)), TTemplateFolder::TNumberWrite::Written);
    // 9002's marker as the previous version made it.
    const QString earlier = Folder(AppPath).MarkerPath(9002);
    const QByteArray value = TemplateMarkerValue(AppPath, 9002);
    ASSERT_TRUE(QFile::remove(earlier));
    ASSERT_TRUE(QFile::link(QString::fromLatin1(value), earlier));
    EXPECT_EQ(Folder(AppPath).FingersOf("9002"), quint16(0x1));
    EXPECT_EQ(Swept(Folder(AppPath)), 0);

    QTemporaryDir pc2;
    const QString other = pc2.path() + "/";
    QDir().mkpath(other + "Template");
    for (QDirIterator it(AppPath + "Template", QDir::Files | QDir::NoSymLinks); it.hasNext();) {
        const QFileInfo file(it.next());
        ASSERT_TRUE(QFile::copy(file.filePath(), other + "Template/" + file.fileName()));
    }
    EXPECT_EQ(Folder(other).Fingers(), (QHash<QString, quint16>{{"9001", 0x1}, {"9002", 0x1}}));
    QStringList unjudgeable;
    EXPECT_EQ(Swept(Folder(other), &unjudgeable), 0);
    EXPECT_EQ(unjudgeable, QStringList());
    Other({"insert into Userinfo(Userid,Name) values('9003','C')"});
    EXPECT_EQ(Folder(other).FingersOf("9003"), quint16(0x1));
}

// A backup on a full disk ends at the first file it could not write, named once as the
// PC's failure (no finger is told as the terminal's), and leaves no marker without files.
TEST_P(TemplateOwner, ABackupOnAFullDiskNamesTheFileOnceAndLeavesNoMarker)
{
    TSmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    staff->Generate(2);
    TStaffJob job = Job();
    job.AppPath = disk.Path() + "/";
    ASSERT_TRUE(QDir().mkpath(job.AppPath + "Template"));
    disk.Fill();
    memUser.Empty();
    EXPECT_FALSE(BackupStaff(form, job, format, memUser));
    disk.Empty();

    const QStringList memo = form.MemoTexts();
    const QString writeFailed = MessageText("MsgTemplateWriteFailed", "指纹模板文件无法写入：%s").section("%s", 0, 0);
    const QString terminalFailed = MessageText("Msg23", "下载指纹 %d 失败").section("%d", 0, 0);
    EXPECT_EQ(memo.filter(writeFailed).size(), 1) << memo.join('\n').toStdString();
    EXPECT_EQ(memo.filter(terminalFailed).size(), 0) << memo.join('\n').toStdString();
    EXPECT_EQ(QDir(job.AppPath + "Template").entryList({"*.key"}, QDir::Files | QDir::System), QStringList());
}

// A value carried by two persons (copied by hand), as their own or as taken, binds files
// to neither: the lookup finds it for a few values and for a site's many alike.
TEST_P(TemplateOwner, AValueCarriedTwiceIsFoundAsOwnOrTaken)
{
    Exec("insert into Userinfo(Userid,Name,TemplateKey,TakenTemplateKey) values ('R1','',11,NULL), ('R2','',11,NULL), "
         "('R3','',12,13), ('R4','',14,13), ('R5','',15,NULL), ('R6','',16,15), ('R7','',17,18)");
    const QList<qint64> asked{11, 12, 13, 15, 17, 18};
    QList<qint64> many = asked;
    for (qint64 v = 1000; many.size() <= PersonsPerStatement; ++v) many << v;
    for (const QList<qint64>& values : {asked, many}) {
        SCOPED_TRACE(values.size());
        EXPECT_EQ(TemplateOwnersOf(DM->Database()).Repeated(values, nullptr), (QSet<qint64>{11, 13, 15}));
    }
}

// The upload names a marker that cannot be read once, for its person, however many of
// their fingers have files; the other persons go with theirs.
TEST_P(TemplateOwner, AMarkerThatCannotBeReadIsNamedOnceInTheUpload)
{
    staff->Generate(2);
    ASSERT_TRUE(Backup(format));
    const QString marker = Folder(AppPath).MarkerPath(1001);
    ASSERT_TRUE(QFile::remove(marker));
    ASSERT_TRUE(QDir().mkpath(marker));   // a folder of the user's under its name
    Terminal(StaffCases[1]);
    EXPECT_FALSE(RestoreStaff(form, Job(), format));
    const QStringList memo = form.MemoTexts();
    EXPECT_EQ(memo.filter(QDir::toNativeSeparators(marker)).size(), 1) << memo.join('\n').toStdString();
    EXPECT_EQ(staff->Templates().count({1001, 1}), 0u);
    EXPECT_EQ(staff->Templates().count({1002, 1}), 1u);
}
