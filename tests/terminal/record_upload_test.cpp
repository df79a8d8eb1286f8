#include "TerminalDataFixture.h"
#include "terminal/RecordDownload.h"
#include "terminal/RecordUpload.h"

class RecordUpload : public TerminalDataTest {
protected:
    void Row(const QString& user, const QString& time, int flag = 1, const QString& type = "I", int work = 0)
    {
        QSqlQuery q(DM->ADOConnection1);
        q.prepare("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag) values(?,?,?,'7',?,?)");
        q.addBindValue(user);
        q.addBindValue(time);
        q.addBindValue(type);
        q.addBindValue(work);
        q.addBindValue(flag);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // "userid|time" of every row in Logid order.
    QStringList UserTimes()
    {
        QStringList out;
        for (const QString& row : CheckinoutRows()) out << row.section('|', 0, 1);
        return out;
    }
    // Everything on the terminal is cleared, then the table is uploaded and read back.
    QStringList RoundTrip()
    {
        ClearAllRecords(form, Name, TerminalId);
        EXPECT_TRUE(RestoreRecords(form, TerminalId));
        Exec("delete from Checkinout");
        EXPECT_TRUE(ReadAllRecords(form, Name, TerminalId));
        return UserTimes();
    }
};

TEST_F(RecordUpload, RecordsComeBackAsTheyWent)
{
    Row("1", "2000-01-02 00:00:00");
    Row("2", "2000-01-02 00:00:01", 8, "O", 5);
    Row("1099511627775", "2024-03-05 08:07:09");
    Row("30", "2014-06-01 08:00:00");
    const QStringList stored = UserTimes();
    sim.ClearRequests();
    EXPECT_TRUE(RestoreRecords(form, TerminalId));
    // Fixed verification, status and work code, whatever the row holds; DeviceSeconds.
    ASSERT_EQ(sim.Requests().size(), 4u);
    EXPECT_EQ(Sent().mid(0, 2), (QStringList{"41 00 00 00 00 01 00 00 00 00 01 00 00 00 00",
                                             "41 00 00 00 00 02 00 00 00 01 01 00 00 00 00"}));
    EXPECT_EQ(form.progressMax, 4);
    EXPECT_EQ(form.progressPosition, 4);
    EXPECT_TRUE(form.memo.isEmpty());

    EXPECT_EQ(RoundTrip(), stored);
}

TEST_F(RecordUpload, OldFormatTerminalsGetDeviceSecondsToo)
{
    // As specified, the upload always counts DeviceSeconds. An old-firmware terminal
    // reads its counters with its own calendar: in 2013-2014 (and every fourth pair of
    // years) the two agree; in 2024 its download shows the record a day early.
    CurMachine.NewTimeFormat = false;
    Row("30", "2014-06-01 08:00:00");
    Row("31", "2013-07-09 23:59:59");
    Row("32", "2024-03-05 08:07:09");
    EXPECT_EQ(RoundTrip(), (QStringList{"30|2014-06-01 08:00:00", "31|2013-07-09 23:59:59", "32|2024-03-04 08:07:09"}));
}

TEST_F(RecordUpload, StopsAtTheFirstRecordNotTaken)
{
    const struct { const char* what; TSimFault fault; } cases[] = {
        {"silent", TSimFault::Silent()},
        {"refused", TSimFault::ReturnCode(1)},
        {"wrong code", TSimFault::WrongCode(0xC0)},
        {"carries data", TSimFault::AnnounceLength(2)},
    };
    Row("1", "2024-01-01 08:00:00");
    Row("2", "2024-01-01 08:00:01");
    Row("3", "2024-01-01 08:00:02");
    for (const auto& c : cases) {
        Reconnect();
        sim.ClearRequests();
        sim.ClearScript();
        sim.Script(TSimFault(), 0x41);
        sim.Script(c.fault, 0x41);
        EXPECT_FALSE(RestoreRecords(form, TerminalId)) << c.what;
        EXPECT_EQ(sim.RequestCount(), 2) << c.what;   // the third row is never sent
        EXPECT_EQ(form.progressPosition, 1) << c.what;
    }
    EXPECT_TRUE(form.memo.isEmpty());
    // A reply that carries data fails even when its first two data bytes are not checked by the link.
    TUploadRecord record{5, QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC)};
    sim.Script(TSimFault::AnnounceLength(2), 0x41);
    EXPECT_FALSE(UploadRecord(form, record, TerminalId));
    EXPECT_TRUE(UploadRecord(form, record, TerminalId));
}

TEST_F(RecordUpload, EmptyTableAndRowsTheTerminalCannotHold)
{
    form.progressMax = 77;
    form.progressPosition = 5;
    EXPECT_TRUE(RestoreRecords(form, TerminalId));
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_EQ(form.progressMax, 77);
    EXPECT_EQ(form.progressPosition, 5);

    Row("A12", "2024-01-01 08:00:00");
    Row("1099511627776", "2024-01-01 08:00:01");
    Row("5", "1999-12-31 23:59:59");
    Row("6", "2024-01-01 08:00:03");
    sim.ClearRequests();
    EXPECT_TRUE(RestoreRecords(form, TerminalId));
    EXPECT_EQ(Sent(), QStringList{"41 00 00 00 00 06 2D 23 DC 03 01 00 00 00 00"});
    // Each line with its time and terminal, as every memo line.
    EXPECT_EQ(form.memo, (QStringList{Line(QStringLiteral("记录无法上传：A12 2024-01-01 08:00:00")),
                                      Line(QStringLiteral("记录无法上传：1099511627776 2024-01-01 08:00:01")),
                                      Line(QStringLiteral("记录无法上传：5 1999-12-31 23:59:59"))}));
    EXPECT_EQ(form.progressPosition, 4);
}
