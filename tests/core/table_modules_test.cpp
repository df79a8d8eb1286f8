// The table modules the window's units read and write through: FingerClient,
// BasePara and Userinfo, on a new database and without any widget.
#include "core/BaseParaTable.h"
#include "core/FingerClientTable.h"
#include "core/UserinfoTable.h"
#include "dm_test_support.h"

#include <algorithm>

namespace {

struct TableFixture : ::testing::Test {
    TempDatabase db;
    TableFixture()
    {
        EXPECT_TRUE(db.Open());
        // An empty result from UpgradeDatabase is taken as a schema brought up without error, so
        // every test starts on the same fresh tables.
        EXPECT_TRUE(UpgradeDatabase(db.dm).isEmpty());
    }
    // Returns the ClientNumber of each row in row order, so an order check is one list comparison.
    QStringList Numbers(const QList<TFingerClient>& rows)
    {
        QStringList out;
        for (const TFingerClient& r : rows) out << r.ClientNumber;
        return out;
    }
};

TEST_F(TableFixture, TerminalsComeInNumberOrderByAreaWithNullsAsEmptyText)
{
    // The rows go in as '9', '10', '2'. Text order would read them back as "10", "2", "9", so the
    // expected "2", "9", "10" shows that the numbers are sorted by value. Row '10' has a NULL
    // Clientid and FloorID 1.
    db.Exec("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, FloorID) values "
            "('9', 'A', 9, 1, 0), ('10', 'B', NULL, 2, 1), ('2', 'C', 2, 3, 0)");
    TFingerClientTable table(db.dm);
    QList<TFingerClient> rows;
    ASSERT_TRUE(table.Select(-1, &rows));
    EXPECT_EQ(Numbers(rows), QStringList({"2", "9", "10"}));
    // After sorting, rows[2] is terminal '10': its NULL Clientid reads back as "" and its integer
    // Linkmode as the text "2".
    EXPECT_EQ(rows[2].Clientid, "");
    EXPECT_EQ(rows[2].Linkmode, "2");
    // An area of 0 leaves out terminal '10', whose FloorID is 1. The -1 used above lists every
    // area.
    ASSERT_TRUE(table.Select(0, &rows));
    EXPECT_EQ(Numbers(rows), QStringList({"2", "9"}));
    ASSERT_TRUE(table.SelectNumber("10", &rows));
    EXPECT_EQ(Numbers(rows), QStringList({"10"}));
    QStringList numbers;
    ASSERT_TRUE(table.NumbersWith(9, "2", &numbers));
    // Only the members of the result are checked, not their order, so it is sorted first.
    numbers.sort();
    EXPECT_EQ(numbers, QStringList({"2", "9"}));
}

// The terminal list's order: numbers by value however long, before the machine numbers
// that are no numbers, which keep the text order; the same value in text order.
TEST(MachineNumberOrder, NumbersByValueThenTheRestInTextOrder)
{
    QStringList numbers{"X1", "100", "10", "", "9", "07", "7", "123456789012345678901234", "1", "0", "A", "99999999",
                        "-3", "1 "};
    // Traced: "07" and "7" have the same value and keep text order. The 24-digit number sorts
    // after 99999999 by value. Entries that are not plain digits ("", "-3", "1 ", "A", "X1") all
    // follow in text order.
    std::sort(numbers.begin(), numbers.end(), MachineNumberBefore);
    EXPECT_EQ(numbers, QStringList({"0", "1", "07", "7", "9", "10", "100", "99999999", "123456789012345678901234", "",
                                    "-3", "1 ", "A", "X1"}));
}

TEST_F(TableFixture, WritesSetOnlyTheGivenAddressAndBaudRate)
{
    TFingerClientTable table(db.dm);
    TFingerClientWrite w;
    w.ClientNumber = "1";
    w.Clientid = 11;
    w.ClientName = "Gate";
    w.Linkmode = 2;
    // IPAddress and Baudrate are optional. Resetting them before Update leaves the stored "3" and
    // "1" unchanged.
    w.IPAddress = QString("3");
    w.Baudrate = QString("1");
    ASSERT_TRUE(table.Insert(w));
    w.ClientName = "Hall";
    w.Linkmode = 1;
    w.IPAddress.reset();
    w.Baudrate.reset();
    ASSERT_TRUE(table.Update(w));
    QList<TFingerClient> rows;
    ASSERT_TRUE(table.SelectNumber("1", &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].ClientName, "Hall");
    EXPECT_EQ(rows[0].Linkmode, "1");
    EXPECT_EQ(rows[0].IPAddress, "3");   // kept
    EXPECT_EQ(rows[0].Baudrate, "1");
    // A refused write is reported.
    db.Exec("Create trigger NoInsert before insert on FingerClient begin select raise(abort, 'disk full'); end");
    w.ClientNumber = "2";
    EXPECT_FALSE(table.Insert(w));
    EXPECT_TRUE(table.LastError().text().contains("disk full"));
}

TEST_F(TableFixture, RemoveTakesTheRightsAlongOrNothing)
{
    db.Exec("Insert into FingerClient (ClientNumber, ClientName) values ('1', 'A'), ('2', 'B')");
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('7', '1', 0), ('7', '2', 0)");
    // Only deleting the rights of terminal '2' is refused. The counts of 1 then show that terminal
    // '2' and its right both remain, while terminal '1' left with its right.
    db.Exec("Create trigger NoDelete before delete on UserPower when old.ClientNumber = '2' "
            "begin select raise(abort, 'refused'); end");
    TFingerClientTable table(db.dm);
    EXPECT_TRUE(table.Remove("1"));
    EXPECT_FALSE(table.Remove("2"));
    EXPECT_TRUE(table.LastError().text().contains("refused"));
    EXPECT_EQ(db.Scalar("Select count(*) from FingerClient").toInt(), 1);
    EXPECT_EQ(db.Scalar("Select count(*) from UserPower").toInt(), 1);
}

TEST_F(TableFixture, ScheduleIsReadFromAndWrittenToTheFirstRow)
{
    // With BasePara empty, ReadSchedule finds nothing without failing.
    db.Exec("Delete from BasePara");
    TBaseParaTable table(db.dm);
    const TLookup<TDownloadSchedule> none = table.ReadSchedule();
    EXPECT_FALSE(none.Found());
    EXPECT_FALSE(none.Failed());
    ASSERT_TRUE(table.SaveSchedule({true, "08:00"}, "Head office"));
    // The second save overwrites the schedule in the one row. The company "ignored" is not stored:
    // Company stays "Head office".
    ASSERT_TRUE(table.SaveSchedule({false, "08:00;12:00"}, "ignored"));
    EXPECT_EQ(db.Scalar("Select count(*) from BasePara").toInt(), 1);
    EXPECT_EQ(db.Scalar("Select Company from BasePara").toString(), "Head office");
    const TLookup<TDownloadSchedule> schedule = table.ReadSchedule();
    ASSERT_TRUE(schedule.Found());
    EXPECT_FALSE(schedule.Value->On);
    EXPECT_EQ(schedule.Value->Times, "08:00;12:00");
}

// A lookup the database cannot answer is failed, never "none" or 0.
TEST_F(TableFixture, LookupsThatCannotBeAnsweredFail)
{
    db.Exec("Insert into Userinfo (Userid, Name) values ('1', 'Li'), ('2', 'Wang')");
    EXPECT_EQ(StaffCount(db.dm.Database()).Value, 2);
    // Renaming the tables makes each lookup's query fail, and the driver's "no such table" text
    // must come through in Error.
    db.Exec("Alter table FingerClient rename to FingerClientGone");
    db.Exec("Alter table BasePara rename to BaseParaGone");
    TFingerClientTable terminals(db.dm);
    for (const QString& error : {terminals.ClientNumberOfSerial(12345).Error, terminals.RecStatusOfSerial(12345).Error,
                                 TBaseParaTable(db.dm).ReadSchedule().Error})
        EXPECT_TRUE(error.contains("no such table", Qt::CaseInsensitive)) << error.toStdString();
    // With the connection closed, the lookups report Failed instead of a count or an empty
    // schedule.
    db.dm.Close();
    EXPECT_TRUE(StaffCount(db.dm.Database()).Failed());
    EXPECT_TRUE(TBaseParaTable(db.dm).ReadSchedule().Failed());
}

} // namespace
