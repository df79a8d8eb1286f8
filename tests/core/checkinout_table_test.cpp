// Batches of records into Checkinout, on both engines: one statement per batch that
// counts each row exactly as an insert of that row alone would be taken, and fails
// whole on any refusal but a stored key.
#include "core/CheckinoutTable.h"
#include "dm_test_support.h"

namespace {

class CheckinoutInsertOn : public ::testing::TestWithParam<DbEngine> {};
HORVANE_BOTH_ENGINES(CheckinoutInsertOn);

TCheckinoutRow Row(int user, int minute)
{
    return {QByteArray::number(user), QStringLiteral("2024-01-01 08:%1:00").arg(minute, 2, 10, QLatin1Char('0')).toUtf8(),
            "I", "7", minute, 1};
}

// The rows that an insert of each row alone takes as new, in a transaction taken back.
std::vector<int> NewOneByOne(TDM& dm, const std::vector<TCheckinoutRow>& rows)
{
    std::vector<int> added;
    EXPECT_TRUE(dm.BeginTrans());
    QSqlQuery q(dm.ADOConnection1);
    q.prepare("Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) values(?,?,?,?,?,?)");
    for (size_t i = 0; i < rows.size(); ++i) {
        const TCheckinoutRow& r = rows[i];
        for (const QVariant& v : {QVariant(QString::fromUtf8(r.Userid)), QVariant(QString::fromUtf8(r.CheckTime)),
                                  QVariant(QString::fromUtf8(r.CheckType)), QVariant(QString::fromUtf8(r.Sensorid)),
                                  QVariant(r.WorkType), QVariant(r.AttFlag)})
            q.addBindValue(v);
        const InsertResult result = ExecInsert(q);
        EXPECT_NE(result, InsertResult::Error);
        if (result == InsertResult::Inserted) added.push_back(int(i));
    }
    q.finish();
    EXPECT_TRUE(dm.RollbackTrans());
    return added;
}

TEST_P(CheckinoutInsertOn, NewAndStoredRowsAreCountedAsSingleInsertsCountThem)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Checkinout(Userid,CheckTime) values('2','2024-01-01 08:02:00')");
    // Two statements' worth: a row stored before, one twice within a statement and one
    // twice across the statements; a second user at the same time is new.
    std::vector<TCheckinoutRow> rows;
    for (int i = 0; i < 27; ++i) rows.push_back(Row(i, i));
    rows.push_back(Row(26, 26));
    rows.push_back(Row(3, 3));
    rows.push_back(Row(99, 3));
    rows[10] = Row(9, 9);
    const std::vector<int> expected = NewOneByOne(t.dm, rows);
    ASSERT_EQ(expected.size(), rows.size() - 4);

    for (const bool listNew : {false, true}) {
        SCOPED_TRACE(listNew);
        ASSERT_TRUE(t.dm.BeginTrans());
        TCheckinoutInserter inserter(t.dm);
        std::vector<int> added;
        QString error;
        EXPECT_EQ(inserter.Insert(rows, listNew ? &added : nullptr, &error), int(expected.size()))
            << error.toStdString();
        if (listNew) {
            EXPECT_EQ(added, expected);
        }
        // Again: every row is stored now.
        EXPECT_EQ(inserter.Insert(rows, listNew ? &added : nullptr, &error), 0);
        EXPECT_TRUE(added.empty());
        ASSERT_TRUE(t.dm.CommitTrans());
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), int(expected.size()) + 1);
        EXPECT_EQ(t.Scalar("select sum(WorkType) from Checkinout where Userid='99'").toInt(), 3);
        t.Exec("delete from Checkinout where Userid<>'2'");
    }
}

// A row refused for anything but its key would, counted as stored, be deleted on the
// terminal: the batch fails and leaves none of its rows. The batch before it stays where
// the batch has a savepoint: always when asked, else only on SQLite, where it is free; on
// a server without one the refusal has ended the transaction.
TEST_P(CheckinoutInsertOn, ARowRefusedForAnythingButItsKeyFailsTheBatch)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    t.Exec("ALTER TABLE Checkinout ADD COLUMN Audited integer CHECK (Userid <> '113')");
    std::vector<TCheckinoutRow> first, refused;
    for (int i = 0; i < 5; ++i) first.push_back(Row(200 + i, i));
    for (int i = 0; i < 30; ++i) refused.push_back(Row(100 + i, i));
    for (const TRefusedBatch mode : {TRefusedBatch::KeepsEarlierRows, TRefusedBatch::SavepointWhereFree}) {
        const bool keeps = mode == TRefusedBatch::KeepsEarlierRows || GetParam() == DbEngine::SQLite;
        SCOPED_TRACE(keeps);
        t.Exec("delete from Checkinout");
        ASSERT_TRUE(t.dm.BeginTrans());
        TCheckinoutInserter inserter(t.dm, mode);
        QString error;
        std::vector<int> added;
        EXPECT_EQ(inserter.Insert(first, nullptr, &error), 5);
        EXPECT_EQ(inserter.Insert(refused, &added, &error), -1);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(inserter.KeepsEarlierRows(), keeps);
        if (keeps) {
            ASSERT_TRUE(t.dm.CommitTrans());
        } else {
            ASSERT_TRUE(t.dm.RollbackTrans());
        }
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), keeps ? 5 : 0);
    }
}

}
