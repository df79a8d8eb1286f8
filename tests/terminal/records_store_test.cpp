/*
 * Tests StoreRecords, which takes a terminal's reply frame of attendance records and writes them
 * as Checkinout rows. It reports the outcome in a TStoreResult: Received, Inserted, Duplicates,
 * Unreadable, Failed and Error. When form.monitoring is set it also fills the window's real-time
 * rows, popups, memo lines and in/out/other counters. The cases cover duplicates, the
 * FingerClient.RecStatus status rule, old-calendar times, the count byte, flag names and batches
 * the database refuses. A refused batch must leave no rows and no real-time output behind.
 */
#include "RecordsFixture.h"
#include "terminal/RecordDownload.h"
#include "terminal/RecordStore.h"
#include <QFile>

// Every case on both engines.
class Store : public RecordsTest, public ::testing::WithParamInterface<DbEngine> {
protected:
    // RecordsTest asks this for the engine to open, and the test parameter supplies it, so each
    // TEST_P below runs once per engine the instantiation gives.
    DbEngine Engine() const override { return GetParam(); }
};
HORVANE_BOTH_ENGINES(Store);

TEST_P(Store, NewFormatRecordsBecomeRowsWithTheTerminalsMachineNumber)
{
    // Att arguments as the checks show: user, seconds, status, then the flags (named in the popup)
    // and the work type.
    const TReplyFrame reply = RecordReply({Att(1, 0, 0, 1, 0), Att(123456789012, 86399, 1, 12, 0x0A0B0C)});
    const TStoreResult r = StoreRecords(form, reply, 25);
    EXPECT_EQ(r.Received, 2);
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_TRUE(r.AllStored());
    // Columns: user, time, status mark, machine number 7, work type, flags. New-format seconds
    // count from 2000-01-02 00:00:00, so 86399 becomes that day's 23:59:59, and 0x0A0B0C is stored
    // as 658188.
    EXPECT_EQ(CheckinoutRows(), (QStringList{"1|2000-01-02 00:00:00|I|7|0|1",
                                             "123456789012|2000-01-02 23:59:59|O|7|658188|12"}));
    EXPECT_TRUE(form.realTime.isEmpty());   // monitoring off
}

TEST_P(Store, DuplicateIsSkippedWithoutRealTimeRowOrPopup)
{
    form.monitoring = true;
    const TReplyFrame reply = RecordReply({Att(5, 1000)});
    StoreRecords(form, reply, 1);
    ASSERT_EQ(form.realTime.size(), 1);
    ASSERT_EQ(form.popups.size(), 1);
    // The same user and time a second time: the row is not inserted, and no real-time row, popup
    // or counter step follows.
    const TStoreResult again = StoreRecords(form, reply, 1);
    EXPECT_EQ(again.Duplicates, 1);
    EXPECT_EQ(again.Inserted, 0);
    // A duplicate still counts as stored; only unreadable records or a failure make AllStored
    // false in these cases.
    EXPECT_TRUE(again.AllStored());
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(form.realTime.size(), 1);
    EXPECT_EQ(form.popups.size(), 1);
    EXPECT_EQ(form.counters[CounterIn], 1);
}

// The records are stored whatever the popup can show; a person who cannot be read is
// shown as such, not as a person without a name, and the memo says why once a batch.
TEST_P(Store, APersonWhoCannotBeReadIsShownSoAndTheMemoSaysWhyOnce)
{
    form.monitoring = true;
    Exec("insert into Userinfo(Userid,Name,Duty) values('5','Li','Boss')");
    StoreRecords(form, RecordReply({Att(5, 1000)}), 1);
    ASSERT_EQ(form.realTime.size(), 1);
    EXPECT_EQ(form.realTime[0].Uname, "Li");
    EXPECT_EQ(form.realTime[0].Uduty, "Boss");

    // From here the person lookup fails while the Checkinout inserts still succeed.
    Exec("alter table Userinfo rename to Userinfo_Gone");
    const TStoreResult r = StoreRecords(form, RecordReply({Att(5, 1001), Att(6, 1002)}), 2);
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_EQ(Rows(), 3);
    ASSERT_EQ(form.realTime.size(), 3);
    for (int i : {1, 2}) {
        // A fixed placeholder name marks the unread person, so the popup cannot be mistaken for an
        // unknown person's empty name.
        EXPECT_EQ(form.realTime[i].Uname, QString::fromUtf8("（人员资料无法读取）"));
        EXPECT_TRUE(form.realTime[i].Uduty.isEmpty());
    }
    EXPECT_EQ(form.popups.size(), 3);
    const QStringList lines = form.MemoTexts();
    // Two records failed their lookup, but the memo gets one line for the batch.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8("记录已保存，但人员资料无法读取："))) << lines[0].toStdString();
    // The line carries the database's reason, which names the missing table.
    EXPECT_TRUE(lines[0].contains("userinfo", Qt::CaseInsensitive)) << lines[0].toStdString();
}

TEST_P(Store, RecStatusRuleOfTheTerminal)
{
    form.monitoring = true;
    // Each case gives the RecStatus rule, the record's status byte, the expected stored mark and
    // the counter that must step. Rule 0 keeps status 5 as "5" and counts it as other, rule 1
    // turns it into "I", and rules 2 and 3 give "O" for statuses 0 and 1.
    const struct { int rule; int status; QString type; TRecordCounter counter; } cases[] = {
        {0, 5, "5", CounterOther}, {1, 5, "I", CounterIn}, {2, 0, "O", CounterOut}, {3, 1, "O", CounterOut},
    };
    // The user stays 9, so the time must change on each case or the record would be a duplicate
    // and store nothing.
    quint32 second = 0;
    for (const auto& c : cases) {
        Exec(QStringLiteral("update FingerClient set RecStatus=%1").arg(c.rule));
        const int before = form.counters[c.counter];
        StoreRecords(form, RecordReply({Att(9, ++second, quint8(c.status))}), 1);
        // Field 2 of the joined row is the status mark.
        EXPECT_EQ(CheckinoutRows().last().section('|', 2, 2), c.type) << c.rule;
        EXPECT_EQ(form.realTime.last().UStatusChar, c.type);
        EXPECT_EQ(form.counters[c.counter], before + 1) << c.rule;
    }
}

TEST_P(Store, StatusAboveFifteenStandsAsItsNumber)
{
    form.monitoring = true;
    // Status 200 has no item of its own: it is stored, shown and named as its number and counted
    // as other.
    StoreRecords(form, RecordReply({Att(3, 50, 200)}), 1);
    EXPECT_EQ(CheckinoutRows(), QStringList{"3|2000-01-02 00:00:50|200|7|0|1"});
    ASSERT_EQ(form.realTime.size(), 1);
    EXPECT_EQ(form.realTime[0].UStatusChar, "200");
    EXPECT_EQ(form.realTime[0].UStatusText, "200");
    EXPECT_EQ(form.counters[CounterOther], 1);
}

// Another program stored a longer mark than the records' column takes: both engines
// get its first two characters.
TEST_P(Store, ALongStatusMarkIsCutToTwoCharacters)
{
    const QString saved = StatusItems[1].StatusChar;
    // Three characters go in where the records' column takes two.
    StatusItems[1].StatusChar = "ABC";
    StoreRecords(form, RecordReply({Att(3, 50, 1)}), 1);
    // Restored right after the store, so the altered mark reaches only this one batch.
    StatusItems[1].StatusChar = saved;
    EXPECT_EQ(CheckinoutRows(), QStringList{"3|2000-01-02 00:00:50|AB|7|0|1"});
}

TEST_P(Store, OldCalendarTimesAndTheirNewYearAdjustment)
{
    // Old-format seconds come from OldCalendarSeconds, a different encoding from the new format's
    // count since 2000-01-02.
    CurMachine.NewTimeFormat = false;
    // On 2013-01-01 and 2017-01-01 the record is stored one day earlier, while 2014-01-01,
    // 2013-01-02 and 2012-02-29 keep their date.
    const struct { QDate date; QString stored; } cases[] = {
        {QDate(2013, 1, 1), "2012-12-31 08:00:00"},
        {QDate(2013, 1, 2), "2013-01-02 08:00:00"},
        {QDate(2017, 1, 1), "2016-12-31 08:00:00"},
        {QDate(2014, 1, 1), "2014-01-01 08:00:00"},
        {QDate(2012, 2, 29), "2012-02-29 08:00:00"},
    };
    // A new user per case keeps each record distinct from the ones already stored.
    quint64 user = 0;
    for (const auto& c : cases) {
        const quint32 s = OldCalendarSeconds(c.date, 8 * 3600);
        // Zero would mean the date could not be encoded, and the case would then test nothing.
        ASSERT_NE(s, 0u);
        StoreRecords(form, RecordReply({Att(++user, s)}), 1);
        EXPECT_EQ(CheckinoutRows().last().section('|', 1, 1), c.stored) << c.date.toString().toStdString();
    }
}

TEST_P(Store, UnreadableOldTimeIsSkippedAndCountedNotStored)
{
    CurMachine.NewTimeFormat = false;
    const quint32 ok = OldCalendarSeconds(QDate(2020, 5, 4), 60);
    // The first time decodes to no date: it is counted as unreadable and skipped, and the second
    // record is still inserted.
    const TStoreResult r = StoreRecords(form, RecordReply({Att(1, 0xFFFFFFF0u), Att(2, ok)}), 2);
    EXPECT_EQ(r.Received, 2);
    EXPECT_EQ(r.Unreadable, 1);
    EXPECT_EQ(r.Inserted, 1);
    EXPECT_FALSE(r.Failed);
    EXPECT_FALSE(r.AllStored());
    EXPECT_EQ(CheckinoutRows(), QStringList{"2|2020-05-04 00:01:00|I|7|0|1"});
}

TEST_P(Store, CountIsBoundedByTheDataLength)
{
    // The count byte says 40, the data hold 2 records.
    const TStoreResult r = StoreRecords(form, RecordReply({Att(1, 1), Att(2, 2)}, 40), 25);
    EXPECT_EQ(r.Received, 2);
    EXPECT_EQ(Rows(), 2);
    // An empty reply yields nothing received.
    EXPECT_EQ(StoreRecords(form, RecordReply({}), 25).Received, 0);
}

TEST_P(Store, FlagNames)
{
    // Bits 1, 2, 4 and 8 each have a name, and the pairs 5, 6, 9, 10 and 12 join two names with
    // "+" (5 = 4 + 1). Every other listed value, 0 among them, gives an empty name.
    const struct { int flags; QString name; } cases[] = {
        {1, "指纹1"}, {2, "指纹2"}, {4, "密码"}, {8, "卡"}, {5, "密码+指纹1"}, {6, "密码+指纹2"},
        {9, "卡+指纹1"}, {10, "卡+指纹2"}, {12, "卡+密码"}, {0, ""}, {3, ""}, {7, ""}, {15, ""}, {255, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AttFlagName(c.flags), c.name) << c.flags;
}

TEST_P(Store, MonitoringRowAndPopupRecordForAKnownPerson)
{
    form.monitoring = true;
    // The Userinfo row below uses Deptid 1, the id this first Dept row is expected to get.
    Exec("insert into Dept(DeptName) values('Sales')");
    {
        QSqlQuery q(DM->ADOConnection1);
        // The picture goes in as a bound value, so its bytes reach the column as binary.
        q.prepare("insert into Userinfo(Userid,Name,Deptid,Duty,Picture) values('42','Li',1,'Boss',?)");
        q.bindValue(0, QByteArray("BM\x01\x02"));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // SensorNumber in the real-time row is taken from this id.
    CurMachine.DeviceId = TerminalId;
    // User 43 has no Userinfo row. Status 0 counts as in and status 1 as out, as the popup
    // counters below show.
    StoreRecords(form, RecordReply({Att(42, 3600, 0, 9, 3), Att(43, 3600, 1, 0)}), 2);
    ASSERT_EQ(form.realTime.size(), 2);
    const TRealTimeRecord& rt = form.realTime[0];
    EXPECT_EQ(rt.Ucode, "42");
    EXPECT_EQ(rt.Uname, "Li");
    EXPECT_EQ(rt.Udept, "Sales");
    EXPECT_EQ(rt.Uduty, "Boss");
    // 3600 seconds after the new-format start is 01:00 on 2000-01-02.
    EXPECT_EQ(rt.Udate, "2000-01-02 01:00:00");
    EXPECT_EQ(rt.UStatusText, StatusItems[0].StatusText);
    EXPECT_EQ(rt.UAttFlagName, "卡+指纹1");
    EXPECT_EQ(rt.UWorktype, 3);
    EXPECT_EQ(rt.Sensorid, "7");
    EXPECT_EQ(rt.SensorNumber, QString::number(TerminalId));
    EXPECT_EQ(rt.SensorName, "Gate");
    // The window makes the popup and the speech of each (the window's tests show them).
    ASSERT_EQ(form.popups.size(), 2);
    EXPECT_EQ(form.popups[0].Picture, QByteArray("BM\x01\x02"));
    EXPECT_EQ(form.popups[0].Counter, CounterIn);
    // Unknown person: empty texts and no photo.
    EXPECT_TRUE(form.popups[1].Row.Uname.isEmpty());
    EXPECT_TRUE(form.popups[1].Picture.isEmpty());
    EXPECT_EQ(form.popups[1].Counter, CounterOut);
}

TEST_P(Store, PopupsOnlyForBatchesBelowTen)
{
    form.monitoring = true;
    std::vector<TAttRecord> ten;
    // Distinct users and times, so all ten are inserted.
    for (int i = 0; i < 10; ++i) ten.push_back(Att(quint64(i + 1), quint32(i)));
    StoreRecords(form, RecordReply(ten), 10);
    EXPECT_EQ(form.realTime.size(), 10);
    EXPECT_TRUE(form.popups.isEmpty());
    std::vector<TAttRecord> nine(ten.begin(), ten.begin() + 9);
    // Shifted by 100 seconds so the nine are not duplicates of the ten stored above.
    for (auto& r : nine) r.Seconds += 100;
    StoreRecords(form, RecordReply(nine), 9);
    EXPECT_EQ(form.popups.size(), 9);
}

TEST_P(Store, DatabaseErrorFailsTheWholeBatch)
{
    form.monitoring = true;
    // With the database read-only, every insert of the batch fails.
    SetReadOnly(true);
    const TStoreResult r = StoreRecords(form, RecordReply({Att(1, 1), Att(2, 2)}), 2);
    SetReadOnly(false);
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(r.AllStored());
    EXPECT_EQ(Rows(), 0);
    // The failed batch left no real-time rows either.
    EXPECT_TRUE(form.realTime.isEmpty());
    // A later batch stores normally: the failed one left no transaction open.
    EXPECT_TRUE(StoreRecords(form, RecordReply({Att(1, 1)}), 1).AllStored());
    EXPECT_EQ(Rows(), 1);
}

// A download's full batch goes in at once: rows stored before and a record sent twice
// count as duplicates, and a refused batch leaves none of its rows.
TEST_P(Store, AFullBatchCountsItsNewAndStoredRowsAndFailsWhole)
{
    // These two are repeated inside the batch below (i = 1 and i = 2).
    StoreRecords(form, RecordReply({Att(101, 5001), Att(102, 5002)}), 2);
    std::vector<TAttRecord> batch;
    for (int i = 0; i < RecordBatchSize - 1; ++i) batch.push_back(Att(100 + quint64(i), 5000 + quint32(i)));
    // A record that repeats the batch's own first one. Three duplicates in all, so N - 3 inserts
    // and 2 + N - 3 = N - 1 rows.
    batch.push_back(Att(100, 5000));
    const TStoreResult r = StoreRecords(form, RecordReply(batch), RecordBatchSize);
    EXPECT_EQ(r.Received, RecordBatchSize);
    EXPECT_EQ(r.Inserted, RecordBatchSize - 3);
    EXPECT_EQ(r.Duplicates, 3);
    EXPECT_TRUE(r.AllStored());
    EXPECT_EQ(Rows(), RecordBatchSize - 1);

    // Moved so every record of the batch is new again; only the read-only database then refuses
    // them.
    for (TAttRecord& record : batch) record.Seconds += 100000;
    SetReadOnly(true);
    const TStoreResult refused = StoreRecords(form, RecordReply(batch), RecordBatchSize);
    SetReadOnly(false);
    EXPECT_TRUE(refused.Failed);
    EXPECT_FALSE(refused.Error.isEmpty());
    EXPECT_EQ(Rows(), RecordBatchSize - 1);
}

// A row the database refuses for anything but its key is an error, never a duplicate:
// counted as stored, the terminal would be told to delete it.
TEST_P(Store, AFullBatchWithARowRefusedByACheckFailsWhole)
{
    // Refuses only user 113, which is i = 13 in the batch, yet the check expects no row of the
    // batch to stay.
    Exec("ALTER TABLE Checkinout ADD COLUMN Audited integer CHECK (Userid <> '113')");
    std::vector<TAttRecord> batch;
    for (int i = 0; i < RecordBatchSize; ++i) batch.push_back(Att(100 + quint64(i), 5000 + quint32(i)));
    const TStoreResult r = StoreRecords(form, RecordReply(batch), RecordBatchSize);
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.AllStored());
    EXPECT_EQ(Rows(), 0);
}

// The status rule that cannot be read is no rule: the batch fails with the database's
// reason instead of storing the records under statuses the terminal may not want.
TEST_P(Store, AStatusRuleThatCannotBeReadFailsTheBatch)
{
    // Without the column the status rule cannot be read, and the database's error names it.
    Exec("ALTER TABLE FingerClient DROP COLUMN RecStatus");
    const TStoreResult r = StoreRecords(form, RecordReply({Att(1, 1, 1)}), 1);
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(r.Error.contains("RecStatus", Qt::CaseInsensitive)) << r.Error.toStdString();
    EXPECT_TRUE(CheckinoutRows().isEmpty());
}
