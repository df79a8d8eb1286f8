#include "UsbTestSupport.h"
#include "usbtool/StickImport.h"

#include <QProcess>

using namespace usbtool;

namespace {

std::array<TStatusItem, 16> Statuses()
{
    std::array<TStatusItem, 16> s;
    for (int i = 0; i < 16; ++i) s[i] = {QStringLiteral("S%1").arg(i), QStringLiteral("T%1").arg(i), QString::number(i)};
    return s;
}

struct AttendanceImport : TUsbDatabase {
    QString file;
    AttendanceImport()
    {
        Exec("insert into Userinfo(Userid,Name) values('1001','A')");
        Exec("insert into Userinfo(Userid,Name) values('1002','B')");
        file = StickFolder("12345") + "A.KQ";
        // 86400 * 3 + 3661 s after 2000-01-02 00:00:00.
        WriteBytes(file, StickFileBytes(3, AttBytes(1001, 262861, 1, 3, 7) + AttBytes(1002, 262862, 8, 0) +
                                               AttBytes(9999, 262863, 1, 1)));
    }
    TImportResult Run(qint64 client = 12345)
    {
        return ImportAttendanceFile(dm, Statuses(), file, 12345, client, sink);
    }
    TLinesSink sink;
};

} // namespace

TEST(StickImport, AttendanceArrivesInCheckinoutWithTheTerminalsNumber)
{
    AttendanceImport t;
    t.Exec("insert into FingerClient(Clientid,ClientName,ClientNumber,RecStatus) values(12345,'gate','7',0)");
    const TImportResult r = t.Run(FindClientNumber(t.dm, 12345));
    EXPECT_EQ(r.Check, TStickCheck::Ok);
    EXPECT_EQ(r.Total, 3);
    EXPECT_EQ(r.Stored, 2);
    EXPECT_TRUE(r.StopError.isEmpty());
    EXPECT_EQ(t.Rows("select Userid,CheckTime,CheckType,Sensorid,AttFlag,WorkType from Checkinout order by Userid"),
              QStringList({"1001|2000-01-05 01:01:01|S3|7|1|7", "1002|2000-01-05 01:01:02|S0|7|8|0"}));
    EXPECT_EQ(t.sink.lines, QStringList{QString::fromUtf8("该记录中员工编号不存在：9999 2000-01-05 01:01:03")});
    EXPECT_EQ(t.sink.position, 3);
}

TEST(StickImport, TerminalNumberFallsBackToTheSerial)
{
    AttendanceImport t;
    EXPECT_EQ(FindClientNumber(t.dm, 12345), 12345);
    // Two terminals with one serial name none of them.
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(12345,'7')");
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(12345,'8')");
    EXPECT_EQ(FindClientNumber(t.dm, 12345), 12345);
}

TEST(StickImport, StatusRuleOfTheTerminal)
{
    // RecStatus 1 makes every record status 0, 2 status 1, others keep the record's own.
    for (auto [rule, expected] : {std::pair{0, "S0,S3"}, {1, "S0,S0"}, {2, "S1,S1"}}) {
        AttendanceImport t;
        t.Exec(QStringLiteral("insert into FingerClient(Clientid,ClientNumber,RecStatus) values(12345,'7',%1)").arg(rule));
        t.Run();
        EXPECT_EQ(t.Rows("select CheckType from Checkinout order by CheckType").join(','), expected) << rule;
    }
}

TEST(StickImport, StatusAboveFifteenIsStoredAsItsNumber)
{
    AttendanceImport t;
    WriteBytes(t.file, StickFileBytes(1, AttBytes(1001, 100, 1, 21)));
    t.Run();
    EXPECT_EQ(t.Scalar("select CheckType from Checkinout").toString(), "21");
}

TEST(StickImport, LongStatusMarkIsCutToTwoCharacters)
{
    // Another program stored a longer mark than the records' column takes.
    AttendanceImport t;
    std::array<TStatusItem, 16> statuses = Statuses();
    statuses[1].StatusChar = "ABC";
    WriteBytes(t.file, StickFileBytes(1, AttBytes(1001, 100, 1, 1)));
    TLinesSink sink;
    EXPECT_EQ(ImportAttendanceFile(t.dm, statuses, t.file, 12345, 12345, sink).Stored, 1);
    EXPECT_EQ(t.Scalar("select CheckType from Checkinout").toString(), "AB");
}

TEST(StickImport, SecondImportReportsEveryRecordAsDuplicate)
{
    AttendanceImport t;
    EXPECT_EQ(t.Run().Stored, 2);
    t.sink.lines.clear();
    const TImportResult again = t.Run();
    EXPECT_EQ(again.Stored, 0);
    EXPECT_TRUE(again.StopError.isEmpty());
    EXPECT_EQ(t.sink.lines.filter(QString::fromUtf8("重复记录：")).size(), 2);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2);
}

// Records of person 1001 a minute apart, and one of 1002 at the end.
QByteArray ManyRecords(int count)
{
    QByteArray records;
    for (int i = 0; i < count; ++i) records += AttBytes(1001, quint32(60 * i), 1, 0);
    return StickFileBytes(count + 1, records + AttBytes(1002, 0, 1, 0));
}

TEST(StickImport, DatabaseErrorStopsTheImportAndKeepsWhatWasCommitted)
{
    AttendanceImport t;
    WriteBytes(t.file, ManyRecords(ImportRecordsPerCommit));
    // The last record of the file is refused by something other than the unique key.
    t.Exec("create trigger refuse before insert on Checkinout when new.Userid='1002' "
           "begin select raise(abort, 'disk trouble'); end");
    const TImportResult r = t.Run();
    EXPECT_EQ(r.Stored, ImportRecordsPerCommit);
    EXPECT_TRUE(r.StopError.contains("disk trouble"));
    EXPECT_FALSE(r.Ended());
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), ImportRecordsPerCommit);
    EXPECT_TRUE(t.sink.lines.filter(QString::fromUtf8("重复记录：")).isEmpty());
}

TEST(StickImport, StopKeepsWhatWasCommitted)
{
    struct StoppingSink : TLinesSink {
        bool Stopped() const override { return true; }
    };
    AttendanceImport t;
    WriteBytes(t.file, ManyRecords(ImportRecordsPerCommit + 10));
    StoppingSink sink;
    const TImportResult r = ImportAttendanceFile(t.dm, Statuses(), t.file, 12345, 12345, sink);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(r.Stored, ImportRecordsPerCommit);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), ImportRecordsPerCommit);
}

TEST(StickImport, RepeatedProblemsGetTheirFirstLinesAndACount)
{
    AttendanceImport t;
    QByteArray records;
    for (int i = 0; i < 1000; ++i) records += AttBytes(50000 + i, 0, 1, 0);
    WriteBytes(t.file, StickFileBytes(1000, records));
    const TImportResult r = t.Run();
    EXPECT_EQ(r.Stored, 0);
    ASSERT_EQ(t.sink.lines.size(), TRepeatedLines::Shown + 1);
    EXPECT_EQ(t.sink.lines.first(), QString::fromUtf8("该记录中员工编号不存在：50000 2000-01-02 00:00:00"));
    EXPECT_EQ(t.sink.lines[TRepeatedLines::Shown - 1], QString::fromUtf8("该记录中员工编号不存在：50099 2000-01-02 00:00:00"));
    EXPECT_EQ(t.sink.lines.last(), QString::fromUtf8("该记录中员工编号不存在（另有 900 条未列出）"));
}

TEST(StickImport, LockedDatabaseReleasedWithinTheBusyTimeOut)
{
    AttendanceImport t;
    usbtool::TDM dm;   // the shipped busy time-out
    ASSERT_TRUE(dm.Open(t.ConnStr()));
    // Another program writes for a while, well within the time-out.
    QProcess other;
    other.start(SHARED_DB_WRITER,
                {AppPath + "Att2003.db", "--hold-ms", "400", "insert into Dept(DeptName) values('lock probe')"});
    ASSERT_TRUE(other.waitForReadyRead(10000)) << other.readAllStandardError().toStdString();
    ASSERT_EQ(other.readLine().trimmed(), "holding");
    const TImportResult r = ImportAttendanceFile(dm, Statuses(), t.file, 12345, 12345, t.sink);
    EXPECT_TRUE(r.Ended()) << r.StopError.toStdString();
    EXPECT_EQ(r.Stored, 2);
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(t.Scalar("select count(*) from Dept where DeptName='lock probe'").toInt(), 1);
}

TEST(StickImport, ReadOnlyDatabaseStopsWithoutDuplicates)
{
    TUsbDatabase folder;
    folder.Exec("insert into Userinfo(Userid,Name) values('1001','A')");
    usbtool::TDM dm;
    ASSERT_TRUE(dm.Open(folder.ConnStr(";Mode=Read")));
    const QString file = folder.StickFolder("5") + "A.KQ";
    WriteBytes(file, StickFileBytes(1, AttBytes(1001, 100, 1, 0)));
    TLinesSink sink;
    const TImportResult r = ImportAttendanceFile(dm, Statuses(), file, 5, 5, sink);
    EXPECT_EQ(r.Stored, 0);
    EXPECT_FALSE(r.StopError.isEmpty());
    EXPECT_TRUE(sink.lines.isEmpty());
}

TEST(StickImport, RefusedFilesStoreNothing)
{
    AttendanceImport t;
    struct Case { QByteArray bytes; TStickCheck check; } cases[] = {
        {QByteArray::fromHex("0000"), TStickCheck::BadSize},                                      // no header
        {StickFileBytes(1, AttBytes(1001, 1, 1, 0)).left(16), TStickCheck::BadSize},             // truncated
        {StickFileBytes(1, AttBytes(1001, 1, 1, 0)) + "x", TStickCheck::BadSize},                 // oversized
        {StickFileBytes(2, AttBytes(1001, 1, 1, 0)), TStickCheck::CountTooLarge},                // count > records
    };
    for (const Case& c : cases) {
        WriteBytes(t.file, c.bytes);
        EXPECT_EQ(t.Run().Check, c.check) << c.bytes.toHex().toStdString();
    }
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 0);
    // A header of 0 is a file without records; a smaller count leaves the rest unread.
    WriteBytes(t.file, StickFileBytes(0, {}));
    EXPECT_EQ(t.Run().Check, TStickCheck::Ok);
    WriteBytes(t.file, StickFileBytes(1, AttBytes(1001, 1, 1, 0) + AttBytes(1002, 1, 1, 0)));
    EXPECT_EQ(t.Run().Stored, 1);
}

TEST(StickImport, BusyDatabaseStopsTheImportInsteadOfLosingRecords)
{
    AttendanceImport t;
    // The main program holds the write lock longer than the busy time-out.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "busy-other");
    other.setDatabaseName(AppPath + "Att2003.db");
    ASSERT_TRUE(other.open());
    {
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        const TImportResult r = t.Run();
        EXPECT_EQ(r.Stored, 0);
        EXPECT_FALSE(r.StopError.isEmpty());
        EXPECT_TRUE(t.sink.lines.filter(QString::fromUtf8("重复记录：")).isEmpty());
        lock.exec("ROLLBACK");
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("busy-other");
    // Once the lock is gone the same file stores everything.
    EXPECT_EQ(t.Run().Stored, 2);
}
