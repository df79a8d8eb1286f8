// The person editor's statements on Userinfo and UserPower, without widgets.
#include "core/UserPowerTable.h"
#include "core/UserinfoTable.h"
#include "dm_test_support.h"

namespace {
struct PersonTable : ::testing::Test {
    TempDatabase db;
    // Each test opens a fresh database through the data module; Db() passes its connection to the
    // table functions.
    PersonTable() { EXPECT_TRUE(db.Open()); }
    QSqlDatabase Db() { return db.dm.Database(); }
};
}

TEST_F(PersonTable, AddReadAndUpdateEveryColumn)
{
    TPerson p;
    p.Userid = "123";
    p.Deptid = 4;
    p.Name = QString::fromUtf8("张三");
    p.Cardnum = "998877";
    p.Groupid = 2;
    p.MgFlag = 3;
    p.UserFlag = 228;
    p.Brithday = "1990-02-03";
    // The address holding SQL text must come back unchanged, and Userinfo still answers the later
    // queries.
    p.Address = "x'; DROP TABLE Userinfo; --";
    // A picture with a zero byte must come back whole.
    p.Picture = QByteArray("BM\0\1", 4);
    ASSERT_EQ(AddPerson(Db(), p), InsertResult::Inserted);
    // Adding the same Userid again reports Duplicate.
    EXPECT_EQ(AddPerson(Db(), p), InsertResult::Duplicate);

    auto read = ReadPerson(Db(), "123");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Name, p.Name);
    EXPECT_EQ(read->Deptid, 4);
    EXPECT_EQ(read->UserFlag, 228);
    EXPECT_EQ(read->Brithday, "1990-02-03");
    EXPECT_TRUE(read->EmployDate.isEmpty());
    EXPECT_EQ(read->Address, p.Address);
    EXPECT_EQ(read->Picture, p.Picture);
    // A date is stored with a zero time of day, and an unset EmployDate is stored as NULL and read
    // as empty.
    EXPECT_EQ(db.Scalar("select Brithday from Userinfo").toString(), "1990-02-03 00:00:00");
    EXPECT_TRUE(db.Scalar("select EmployDate from Userinfo").isNull());

    // An unset UserFlag leaves the stored 228, while a cleared picture or birthday overwrites what
    // was stored.
    p.UserFlag.reset();   // left as stored
    p.Name = "Li";
    p.Picture.clear();
    p.Brithday.clear();
    ASSERT_TRUE(UpdatePerson(Db(), p));
    read = ReadPerson(Db(), "123");
    EXPECT_EQ(read->UserFlag, 228);
    EXPECT_EQ(read->Name, "Li");
    EXPECT_TRUE(read->Picture.isEmpty());
    EXPECT_TRUE(db.Scalar("select Brithday from Userinfo").isNull());
    // An unknown Userid gives no person.
    EXPECT_FALSE(ReadPerson(Db(), "124"));
}

TEST_F(PersonTable, NumberAndCardChecks)
{
    db.Exec("insert into Userinfo (Userid, Cardnum) values ('5', '42')");
    EXPECT_EQ(UseridExists(Db(), "5"), true);
    EXPECT_EQ(UseridExists(Db(), "6"), false);
    EXPECT_EQ(CardnumTaken(Db(), "6", "42"), true);
    // The card belongs to Userid 5 itself, so it does not count as taken.
    EXPECT_EQ(CardnumTaken(Db(), "5", "42"), false);   // their own card
    EXPECT_EQ(CardnumTaken(Db(), "6", "43"), false);
}

TEST_F(PersonTable, AssignmentsOfANewPersonAreNeverDoubled)
{
    db.Exec("insert into UserPower (Userid, ClientNumber, PowerFlag) values ('7', '2', 1)");
    // ClientNumber 2 already exists for Userid 7, so only 1 and 3 are added, the count is 2, and
    // the existing PowerFlag 1 stays.
    EXPECT_EQ(AddAssignments(Db(), "7", {"1", "2", "3"}, 0), std::optional<int>(2));
    EXPECT_EQ(db.Scalar("select count(*) from UserPower where Userid='7'").toInt(), 3);
    EXPECT_EQ(db.Scalar("select PowerFlag from UserPower where ClientNumber='2'").toInt(), 1);
    // An empty list adds nothing and reports 0 rather than no value.
    EXPECT_EQ(AddAssignments(Db(), "8", {}, 0), std::optional<int>(0));
}
