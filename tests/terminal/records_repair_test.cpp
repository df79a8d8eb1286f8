/*
 * Tests the repair of terminal records in two phases. MoveRecordsForRepair sets aside a terminal's
 * Checkinout rows into T_Checkinout. RestoreRepairedRecords, run directly or after ReadAllRecords
 * downloads from the simulated terminal, writes those rows back to Checkinout, either unchanged or
 * one day earlier. Every test runs against the database and simulator of RecordsTest, and a row in
 * T_UpdateClient for client '7' marks the repair as finished. The move must come before the
 * download, because only a successful download triggers the restore and clears T_Checkinout.
 */
#include "RecordsFixture.h"
#include "terminal/RecordDownload.h"
#include "terminal/RecordRepair.h"

class Repair : public RecordsTest {
protected:
    // Each test starts as a terminal on the old time format whose repair has not been marked done,
    // because either flag makes the move skip the terminal.
    void SetUp() override
    {
        RecordsTest::SetUp();
        CurMachine.NewTimeFormat = false;
        CurMachine.RepairDone = false;
    }
    // Every row gets the same CheckType, WorkType, AttFlag and Checked values, so a later count on
    // those columns shows whether a copy kept them.
    void Row(const QString& table, const QString& user, const QString& time, const QString& sensor = "7")
    {
        Exec(QStringLiteral("insert into %1(Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag,Checked) "
                            "values('%2','%3','I','%4',2,8,1)")
                 .arg(table, user, time, sensor));
    }
    QStringList Times(const QString& table = "Checkinout")
    {
        QStringList out;
        // Only the first two '|' fields, user and time, are kept, so rows compare regardless of
        // their other columns.
        for (const QString& r : CheckinoutRows(table)) out << r.section('|', 0, 1);
        out.sort();
        return out;
    }
    // Exactly one marker row for client '7' counts as done, so a duplicate marker would also fail
    // this check.
    bool Done() { return Scalar("select count(*) from T_UpdateClient where Clientid='7'").toInt() == 1; }
};

TEST_F(Repair, MovesTheTerminalsRowsStrictlyInsideTheTwoYears)
{
    Row("Checkinout", "1", "2011-01-01 00:00:00");
    Row("Checkinout", "1", "2011-01-01 00:00:01");
    Row("Checkinout", "1", "2012-12-31 23:59:59");
    Row("Checkinout", "1", "2013-01-01 00:00:00");
    Row("Checkinout", "2", "2012-06-01 08:00:00", "8");   // another terminal
    // Both two-year bounds are exclusive, so the rows at 2011-01-01 00:00:00 and 2013-01-01
    // 00:00:00 stay put, and so does the row from sensor 8.
    EXPECT_TRUE(MoveRecordsForRepair(form));
    // Moving rows does not mark the repair done, because they still wait for a restore.
    EXPECT_FALSE(CurMachine.RepairDone);
    EXPECT_EQ(Times("T_Checkinout"), (QStringList{"1|2011-01-01 00:00:01", "1|2012-12-31 23:59:59"}));
    EXPECT_EQ(Times(), (QStringList{"1|2011-01-01 00:00:00", "1|2013-01-01 00:00:00", "2|2012-06-01 08:00:00"}));
    // Every column travels.
    EXPECT_EQ(Scalar("select count(*) from T_Checkinout where CheckType='I' and WorkType=2 and AttFlag=8 and Checked=1"), 2);
}

TEST_F(Repair, NothingHappensForNewFormatOrDoneTerminals)
{
    Row("Checkinout", "1", "2012-06-01 08:00:00");
    // A terminal on the new time format is marked done without moving anything.
    CurMachine.NewTimeFormat = true;
    EXPECT_TRUE(MoveRecordsForRepair(form));
    EXPECT_TRUE(CurMachine.RepairDone);
    CurMachine.NewTimeFormat = false;
    CurMachine.RepairDone = false;
    // An existing marker for client '7' also ends the repair, even though Checkinout still holds
    // an in-range row.
    Exec("insert into T_UpdateClient(Clientid) values('7')");
    EXPECT_TRUE(MoveRecordsForRepair(form));
    EXPECT_TRUE(CurMachine.RepairDone);
    EXPECT_EQ(Rows("T_Checkinout"), 0);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(Repair, RowThatCannotBeCopiedStaysInCheckinout)
{
    Row("Checkinout", "12", "2012-06-01 08:00:00");
    Row("Checkinout", "13", "2012-06-01 08:00:00");
    // The trigger makes only user 13's copy fail, and the move still reports success while the
    // refused row stays where it was.
    Exec("CREATE TRIGGER refuse13 BEFORE INSERT ON T_Checkinout WHEN NEW.Userid='13' BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_TRUE(MoveRecordsForRepair(form));
    EXPECT_EQ(Times("T_Checkinout"), QStringList{"12|2012-06-01 08:00:00"});
    EXPECT_EQ(Times(), QStringList{"13|2012-06-01 08:00:00"});
}

TEST_F(Repair, SamplesDecideTheShift)
{
    // Moved rows in Logid order: first, second, ..., last are sampled.
    const QStringList moved = {"2012-03-01 08:00:00", "2011-01-01 10:00:00", "2011-07-07 07:07:07", "2012-12-31 23:00:00"};
    const QStringList earlier = {"2012-02-29 08:00:00", "2010-12-31 10:00:00", "2011-07-06 07:07:07", "2012-12-30 23:00:00"};
    // storedAgain lists which moved rows appear again in Checkinout. With samples at indexes 0, 1
    // and 3, two matches keep the times and one or none shifts them. A match only at index 2,
    // which is not sampled, also shifts, and so does hadRecords false whatever matches.
    const struct { QList<int> storedAgain; bool hadRecords; bool shift; } cases[] = {
        {{0, 1, 3}, true, false}, {{1, 3}, true, false}, {{3}, true, true}, {{}, true, true},
        {{0, 1, 3}, false, true}, {{2}, true, true},
    };
    for (const auto& c : cases) {
        Exec("delete from Checkinout");
        Exec("delete from T_Checkinout");
        Exec("delete from T_UpdateClient");
        form.memo.clear();
        for (int i = 0; i < moved.size(); ++i) Row("T_Checkinout", QString::number(i + 1), moved[i]);
        for (int i : c.storedAgain) Row("Checkinout", QString::number(i + 1), moved[i]);
        EXPECT_TRUE(RestoreRepairedRecords(form, c.hadRecords));
        QStringList want;
        for (int i = 0; i < moved.size(); ++i) want << QString::number(i + 1) + "|" + (c.shift ? earlier : moved)[i];
        if (c.shift)
            for (int i : c.storedAgain) want << QString::number(i + 1) + "|" + moved[i];
        want.sort();
        EXPECT_EQ(Times(), want) << c.storedAgain.size() << c.hadRecords;
        EXPECT_EQ(Rows("T_Checkinout"), 0);
        EXPECT_TRUE(Done());
        EXPECT_EQ(form.MemoTexts(), QStringList{"7[Gate]..."});
    }
}

TEST_F(Repair, OneMovedRowIsAllOrNothing)
{
    // With a single moved row, one match keeps it as is, and no match shifts it from 2012-03-01 to
    // 2012-02-29.
    for (bool found : {true, false}) {
        Exec("delete from Checkinout");
        Exec("delete from T_UpdateClient");
        Row("T_Checkinout", "1", "2012-03-01 08:00:00");
        if (found) Row("Checkinout", "1", "2012-03-01 08:00:00");
        EXPECT_TRUE(RestoreRepairedRecords(form, true));
        EXPECT_EQ(Times(), QStringList{found ? "1|2012-03-01 08:00:00" : "1|2012-02-29 08:00:00"});
    }
}

TEST_F(Repair, DatabaseErrorKeepsTheTerminalPending)
{
    Row("T_Checkinout", "1", "2012-03-01 08:00:00");
    Exec("CREATE TRIGGER refuseBack BEFORE INSERT ON Checkinout BEGIN SELECT RAISE(ABORT,'disk trouble'); END");
    // A failed write back returns false and leaves the row in T_Checkinout with no marker, so a
    // later attempt can restore it.
    EXPECT_FALSE(RestoreRepairedRecords(form, true));
    EXPECT_EQ(Rows("T_Checkinout"), 1);
    EXPECT_FALSE(Done());
    // Two memo lines are written, the progress line and then one carrying the database message.
    EXPECT_EQ(form.memo.size(), 2);
    EXPECT_TRUE(form.memo.last().contains("disk trouble"));
}

TEST_F(Repair, AroundADownloadOfAnOldFirmwareTerminal)
{
    // The database holds three 2012 records a day late; the terminal now reports them right.
    const struct { int user; QDate day; } records[] = {{1, QDate(2012, 3, 1)}, {2, QDate(2012, 5, 5)}, {3, QDate(2012, 5, 6)}};
    for (const auto& r : records) {
        // The database holds each time one day after the date the simulated terminal reports, so
        // the matching samples decide whether it is shifted back.
        Row("Checkinout", QString::number(r.user), r.day.addDays(1).toString("yyyy-MM-dd") + " 08:00:00");
        TSimRecord s;
        s.userId = quint64(r.user);
        s.seconds = OldCalendarSeconds(r.day, 8 * 3600);
        s.isNew = false;
        sim.AddRecord(s);
    }
    Row("Checkinout", "4", "2014-02-02 08:00:00");   // outside the repair
    ASSERT_TRUE(MoveRecordsForRepair(form));
    EXPECT_EQ(Rows("T_Checkinout"), 3);
    EXPECT_TRUE(ReadAllRecords(form, "7[Gate]", TerminalId));
    EXPECT_EQ(Times(), (QStringList{"1|2012-03-01 08:00:00", "2|2012-05-05 08:00:00", "3|2012-05-06 08:00:00",
                                    "4|2014-02-02 08:00:00"}));
    EXPECT_EQ(Rows("T_Checkinout"), 0);
    EXPECT_TRUE(Done());
    EXPECT_TRUE(form.MemoTexts().contains("7[Gate]..."));
    // Done: the next download moves nothing.
    CurMachine.RepairDone = false;
    EXPECT_TRUE(MoveRecordsForRepair(form));
    EXPECT_TRUE(CurMachine.RepairDone);
}

TEST_F(Repair, FailedDownloadLeavesThePendingRowsAside)
{
    Row("Checkinout", "1", "2012-03-02 08:00:00");
    sim.GenerateRecords(3);
    ASSERT_TRUE(MoveRecordsForRepair(form));
    // The read command fails, so the restore never runs and its progress line never reaches the
    // memo.
    sim.Script(TSimFault::ReturnCode(1), CmdReadRecords);
    EXPECT_FALSE(ReadAllRecords(form, "7[Gate]", TerminalId));
    EXPECT_EQ(Rows("T_Checkinout"), 1);
    EXPECT_FALSE(Done());
    EXPECT_FALSE(form.MemoTexts().contains("7[Gate]..."));
}

TEST_F(Repair, TerminalWithoutRecordsShiftsEveryMovedRow)
{
    Row("Checkinout", "1", "2012-03-01 08:00:00");
    ASSERT_TRUE(MoveRecordsForRepair(form));
    EXPECT_TRUE(ReadAllRecords(form, "7[Gate]", TerminalId));
    EXPECT_EQ(Times(), QStringList{"1|2012-02-29 08:00:00"});
    EXPECT_TRUE(Done());
    // A terminal that reports no records shifts every moved row back a day and adds a second memo
    // line after the progress line.
    EXPECT_EQ(form.MemoTexts(), (QStringList{"7[Gate]...", "7[Gate]没有记录"}));
}
