// Staff rights as the rights dialogs change them: exactly the checked terminals among
// those shown, the source person's rights copied, and nothing changed at all when a
// statement fails midway.
#include "core/StaffRightsTable.h"
#include "dm_test_support.h"
#include "OtherProgram.h"
#include "core/WriteGroups.h"
#include "fakes/TestClock.h"

#include <QTimer>

namespace {

struct RightsFixture : ::testing::Test {
    TempDatabase db;
    RightsFixture()
    {
        EXPECT_TRUE(db.Open());
        EXPECT_TRUE(UpgradeDatabase(db.dm).isEmpty());
        // Terminals 1-3 are shown (areas 0 and 4); 8 has no area and 9 an unknown one.
        db.Exec("Insert into FingerClient (ClientNumber, ClientName, Floorid) values "
                "('1', 'Gate', 0), ('2', 'Hall', 0), ('3', 'Yard', 4), ('8', 'Old', NULL), ('9', 'Far', 7)");
        db.Exec("Insert into Userinfo (Userid, Name, Groupid, UserFlag) values "
                "('100', 'A', 3, 1), ('200', 'B', 5, 0), ('300', 'C', NULL, NULL), ('400', 'D', 2, 2)");
        db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values "
                "('100', '1', 3), ('100', '3', 1), ('100', '9', 0), "
                "('200', '2', 3), ('200', '8', 1), ('300', '1', 0)");
    }
    // "number:flag" of each row of a person, in machine-number order.
    QStringList Rights(const QString& userid)
    {
        QSqlQuery q(db.dm.ADOConnection1);
        q.prepare("Select ClientNumber, PowerFlag from UserPower where Userid=? order by ClientNumber");
        q.addBindValue(userid);
        q.exec();
        QStringList out;
        while (q.next()) out << q.value(0).toString() + ":" + q.value(1).toString();
        return out;
    }
    QString GroupAndFlag(const QString& userid)
    {
        return db.Scalar("Select Groupid || '/' || UserFlag from Userinfo where Userid='" + userid + "'").toString();
    }
    // Every insert of UserPower for the terminal fails.
    void FailInsertsOn(const QString& number)
    {
        db.Exec("Create trigger RefuseRight before insert on UserPower when NEW.ClientNumber='" + number +
                "' begin select raise(abort, 'refused'); end");
    }
};

TEST_F(RightsFixture, TheTreeShowsTheFiveAreasAndAPersonsRights)
{
    QStringList numbers;
    for (int floor = 0; floor < 5; ++floor) {
        const auto terminals = RightsTerminals(db.dm, floor);
        ASSERT_TRUE(terminals);
        for (const TRightsTerminal& t : *terminals) numbers << QString::number(floor) + t.ClientNumber;
    }
    EXPECT_EQ(numbers, QStringList({"01", "02", "43"}));
    EXPECT_EQ(*RightsOf(db.dm, "100"), QStringList({"1", "3", "9"}));
}

TEST_F(RightsFixture, ReplacingGivesEveryPersonTheCheckedTerminalsAndKeepsHiddenOnes)
{
    QString error;
    ASSERT_TRUE(ReplaceRights(db.dm, {"100", "200", "300"}, {"1", "2"}, &error)) << error.toStdString();
    // Privileges read from terminals become 0; rights on terminals not shown stay.
    EXPECT_EQ(Rights("100"), QStringList({"1:0", "2:0", "9:0"}));
    EXPECT_EQ(Rights("200"), QStringList({"1:0", "2:0", "8:1"}));
    EXPECT_EQ(Rights("300"), QStringList({"1:0", "2:0"}));
    EXPECT_EQ(Rights("400"), QStringList());

    ASSERT_TRUE(ReplaceRights(db.dm, {"100"}, {}));
    EXPECT_EQ(Rights("100"), QStringList({"9:0"}));
}

TEST_F(RightsFixture, CopyingGivesTheSourcesGroupFlagAndRightsToEveryOtherTarget)
{
    const auto source = FindRightsSource(db.dm, "100");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Groupid, 3);
    EXPECT_EQ(source->UserFlag, 1);
    QStringList steps;
    ASSERT_TRUE(CopyRights(db.dm, "100", *source, {"200", "100", "400"},
                           {[&](qsizetype done, qsizetype total) { steps << QString("%1/%2").arg(done).arg(total); },
                            {}}));
    EXPECT_EQ(steps, QStringList({"1/3", "2/3", "3/3"}));   // the source counts a step too
    EXPECT_EQ(Rights("200"), QStringList({"1:3", "3:1", "8:1"}));
    EXPECT_EQ(Rights("400"), QStringList({"1:3", "3:1"}));
    EXPECT_EQ(Rights("100"), QStringList({"1:3", "3:1", "9:0"}));
    EXPECT_EQ(GroupAndFlag("200"), "3/1");
    EXPECT_EQ(GroupAndFlag("100"), "3/1");

    // A source without rights or group clears the targets' shown rights, group and flag 0.
    const auto empty = FindRightsSource(db.dm, "300");
    ASSERT_TRUE(empty);
    db.Exec("Delete from UserPower where Userid='300'");
    ASSERT_TRUE(CopyRights(db.dm, "300", *empty, {"200"}, {}));
    EXPECT_EQ(Rights("200"), QStringList({"8:1"}));
    EXPECT_EQ(GroupAndFlag("200"), "0/0");

    QString error;
    EXPECT_FALSE(FindRightsSource(db.dm, "999", &error));
    EXPECT_TRUE(error.isEmpty());
}

// Thousands of persons tell their progress from the first of them: the first step comes
// before the rights of the later persons were touched, a step a person. They are written
// in groups, each committed once it has held the database its time on the clock; a group
// the database refuses leaves its persons as they were, and those of the groups before
// it saved.
TEST_F(RightsFixture, ReplacingTellsEachPersonAndCommitsInGroups)
{
    TestClock clock;
    QTimer passes;   // the clock moves at each pass of the events, as in a turn of the other programs
    QObject::connect(&passes, &QTimer::timeout, [] { AdvanceTestTick(1); });
    passes.start(0);
    QStringList ids;
    for (int i = 0; i < PersonsPerStatement + 20; ++i) ids << QString::number(5000 + i);
    const QString first = ids.first(), last = ids.last();
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('" + last + "', '3', 7)");
    qsizetype steps = 0, lastTotal = 0;
    QString lastRightsAtFirstStep;
    QList<qsizetype> committed;
    QStringList lastRightsAtCommits;
    const TRightsProgress progress{[&](qsizetype done, qsizetype total) {
                                       if (++steps == 1) lastRightsAtFirstStep = Rights(last).join(",");
                                       EXPECT_EQ(done, steps);
                                       lastTotal = total;
                                       // The first part of persons holds the database past a group's time.
                                       if (done == 10) clock.Advance(TWriteGroups::HoldMs);
                                   },
                                   [&](qsizetype saved) {
                                       committed << saved;
                                       lastRightsAtCommits << Rights(last).join(",");
                                   }};
    ASSERT_TRUE(ReplaceRights(db.dm, ids, {"1"}, nullptr, progress));
    EXPECT_EQ(lastRightsAtFirstStep, "3:7");
    EXPECT_EQ(steps, ids.size());
    EXPECT_EQ(lastTotal, ids.size());
    EXPECT_EQ(committed, (QList<qsizetype>{PersonsPerStatement, ids.size()}));
    EXPECT_EQ(lastRightsAtCommits, (QStringList{"3:7", "1:0"}));

    // The second group refused: the first stays saved, the second as it was.
    db.Exec("Create trigger RefuseLast before insert on UserPower when NEW.Userid='" + last +
            "' begin select raise(abort, 'refused'); end");
    committed.clear();
    steps = 0;
    QString error;
    EXPECT_FALSE(ReplaceRights(db.dm, ids, {"2"}, &error, progress));
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
    EXPECT_EQ(committed, QList<qsizetype>{PersonsPerStatement});
    EXPECT_EQ(Rights(first), QStringList({"2:0"}));
    EXPECT_EQ(Rights(last), QStringList({"1:0"}));
}

// A person who holds what the change gives already costs no write: none of their rows is
// deleted or inserted again (their row ids stay), and their group and flag are not
// written either; the others' are.
TEST_F(RightsFixture, APersonWhoseRightsDoNotChangeIsNotWritten)
{
    db.Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('400', '1', 0), ('400', '2', 0)");
    db.Exec("Create table Written (Userid text)");
    for (const char* event : {"insert", "delete"})
        db.Exec(QStringLiteral("Create trigger Written%1 after %1 on UserPower begin insert into Written values (%2.Userid); end")
                    .arg(event, QLatin1String(QByteArray(event) == "insert" ? "NEW" : "OLD")));
    db.Exec("Create trigger WrittenPerson after update on Userinfo begin insert into Written values (NEW.Userid); end");
    const auto written = [&] {
        return db.Scalar("Select group_concat(Userid) from (Select distinct Userid from Written order by Userid)").toString();
    };
    // 400 holds terminals 1 and 2 already; 300 holds 1 only; 9 is not shown, and stays.
    ASSERT_TRUE(ReplaceRights(db.dm, {"400", "300"}, {"1", "2"}));
    EXPECT_EQ(written(), "300");
    EXPECT_EQ(Rights("300"), QStringList({"1:0", "2:0"}));
    EXPECT_EQ(Rights("400"), QStringList({"1:0", "2:0"}));
    ASSERT_TRUE(ReplaceRights(db.dm, {"400", "300"}, {"1", "2"}));
    EXPECT_EQ(written(), "300");

    // Copied from 100 (terminals 1 and 3 with their flags, group 3, flag 1): 200 gets
    // them; once it has them, a copy again writes nothing of it.
    db.Exec("Delete from Written");
    const auto source = FindRightsSource(db.dm, "100");
    ASSERT_TRUE(source);
    ASSERT_TRUE(CopyRights(db.dm, "100", *source, {"100", "200"}, {}));
    EXPECT_EQ(written(), "200");
    EXPECT_EQ(Rights("200"), QStringList({"1:3", "3:1", "8:1"}));
    EXPECT_EQ(GroupAndFlag("200"), "3/1");
    db.Exec("Delete from Written");
    ASSERT_TRUE(CopyRights(db.dm, "100", *source, {"100", "200"}, {}));
    EXPECT_EQ(written(), "");

    // The source's flags change: 200 keeps its rows, their flags changed in place (no
    // row deleted or written again); 400 (terminals 1 and 2) is given 3 instead of 2.
    db.Exec("Update UserPower set PowerFlag=PowerFlag+4 where Userid='100'");
    db.Exec("Create trigger Reflagged after update on UserPower begin insert into Written values ('~' || NEW.Userid); end");
    db.Exec("Delete from Written");
    const qint64 keys = db.Scalar("Select sum(Logid) from UserPower where Userid='200'").toLongLong();
    ASSERT_TRUE(CopyRights(db.dm, "100", *source, {"200", "400"}, {}));
    EXPECT_EQ(written(), "400,~200");
    EXPECT_EQ(Rights("200"), QStringList({"1:7", "3:5", "8:1"}));
    EXPECT_EQ(Rights("400"), QStringList({"1:7", "3:5"}));
    EXPECT_EQ(db.Scalar("Select sum(Logid) from UserPower where Userid='200'").toLongLong(), keys);
}

// Beside another program that held a transaction: the long write waits for its end,
// then commits its groups as the clock says they have held the database their time,
// however many rows they wrote, and between two groups the lock is free: the other
// program's insert meanwhile goes through at once.
TEST(RightsBesideAnotherProgram, GroupsCommitByTimeAndLeaveTheLockFreeBetweenThem)
{
    TestClock clock;
    TempDatabase db;
    db.dm.BusyTimeoutMs = 10000;
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(UpgradeDatabase(db.dm).isEmpty());
    db.Exec("Insert into FingerClient (ClientNumber, ClientName, Floorid) values ('1', 'Gate', 0)");
    QStringList ids;
    for (int i = 0; i < 4 * PersonsPerStatement; ++i) ids << QString::number(5000 + i);
    TOtherProgram other(db.file);
    QStringList turns;   // what the other program's insert answered in each turn
    int turn = 0;
    QTimer passes;
    QObject::connect(&passes, &QTimer::timeout, [&] {
        if (turns.size() == turn) {
            turns << other.Run(QStringLiteral("Insert into Checkinout (Userid, CheckTime) values ('W', '2030-01-01 00:00:%1')")
                                   .arg(turn, 2, 10, QLatin1Char('0')));
        }
        AdvanceTestTick(1);
    });
    passes.start(0);
    QList<qsizetype> committed;
    // The first two parts of persons are slow (a group each); the others take no time (one group).
    const TRightsProgress progress{[&](qsizetype done, qsizetype) { clock.Advance(done <= 2 * PersonsPerStatement ? 1 : 0); },
                                   [&](qsizetype saved) {
                                       committed << saved;
                                       turn = int(committed.size());
                                   }};
    const auto holder = TOtherProgram::HoldWriteLock(db.file, 300, {"Insert into Userinfo (Userid, Name) values ('W', 'W')"});
    QString error;
    ASSERT_TRUE(ReplaceRights(db.dm, ids, {"1"}, &error, progress)) << error.toStdString();
    holder->waitForFinished(30000);
    EXPECT_EQ(committed, (QList<qsizetype>{PersonsPerStatement, 2 * PersonsPerStatement, ids.size()}));
    EXPECT_EQ(turns, QStringList({"ok", "ok"}));
    EXPECT_EQ(db.Scalar("Select count(*) from UserPower").toInt(), ids.size());
    EXPECT_EQ(db.Scalar("Select count(*) from Userinfo where Userid='W'").toInt(), 1);
}

TEST_F(RightsFixture, AFailedStatementLeavesEveryPersonAsTheyWere)
{
    FailInsertsOn("3");
    QString error;
    EXPECT_FALSE(ReplaceRights(db.dm, {"200", "300"}, {"1", "3"}, &error));
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
    EXPECT_EQ(Rights("200"), QStringList({"2:3", "8:1"}));
    EXPECT_EQ(Rights("300"), QStringList({"1:0"}));

    error.clear();
    EXPECT_FALSE(CopyRights(db.dm, "100", *FindRightsSource(db.dm, "100"), {"400", "200"}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Rights("400"), QStringList());
    EXPECT_EQ(GroupAndFlag("400"), "2/2");
    EXPECT_EQ(Rights("200"), QStringList({"2:3", "8:1"}));
    // The connection is usable afterwards: no transaction was left open.
    db.Exec("Drop trigger RefuseRight");
    EXPECT_TRUE(ReplaceRights(db.dm, {"200"}, {"3"}));
    EXPECT_EQ(Rights("200"), QStringList({"3:0", "8:1"}));
}

}   // namespace
