#include "core/WriteGroups.h"
#include "UsbTestSupport.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"

#include <QProcess>
#include "platform/IniFile.h"
#include "TestDatabases.h"
#include "OtherProgram.h"
#include <utility>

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
    const TImportResult r = t.Run(*FindClientNumber(t.dm, 12345).Value);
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
    EXPECT_EQ(FindClientNumber(t.dm, 12345).Value, 12345);
    // Two terminals with one serial name none of them.
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(12345,'7')");
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(12345,'8')");
    EXPECT_EQ(FindClientNumber(t.dm, 12345).Value, 12345);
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
    constexpr int stored = 2000;
    WriteBytes(t.file, ManyRecords(stored));
    // The last record of the file is refused by something other than the unique key.
    t.Exec("create trigger refuse before insert on Checkinout when new.Userid='1002' "
           "begin select raise(abort, 'disk trouble'); end");
    const TImportResult r = t.Run();
    EXPECT_EQ(r.Stored, stored);
    EXPECT_TRUE(r.StopError.contains("disk trouble"));
    EXPECT_FALSE(r.Ended());
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), stored);
    EXPECT_TRUE(t.sink.lines.filter(QString::fromUtf8("重复记录：")).isEmpty());
}

// A stop is taken at the next record, however long the run: the records read before it
// are stored, those gathered for the next insert included, and nothing after it.
TEST(StickImport, StopIsTakenAtTheNextRecordAndKeepsEveryRecordBeforeIt)
{
    struct StoppingSink : TLinesSink {
        bool Stopped() const override { return position >= 700; }
    };
    TSteppingClock clock(ImportTurnMs);
    AttendanceImport t;
    WriteBytes(t.file, ManyRecords(2010));
    StoppingSink sink;
    const TImportResult r = ImportAttendanceFile(t.dm, Statuses(), t.file, 12345, 12345, sink);
    EXPECT_TRUE(r.Stopped);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_EQ(sink.position, 700);
    EXPECT_EQ(r.Stored, 700);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 700);
}

// The main program deletes a person, with their records, while the tool imports records
// that name them: no record of theirs is stored after the deletion, each is told as a
// record of a person not in the database, and the other persons' records all arrive.
TEST(StickImport, AnImportBesideADeletionStoresNoRecordOfTheDeletedPerson)
{
    // Every write holds the database long enough that its group commits at once: the
    // window's pass after the first group's commit is where the other program deletes.
    TSteppingClock clock(TWriteGroups::HoldMs);
    AttendanceImport t;
    constexpr int firstGroup = 500;   // the records gathered for one insert
    const int count = 2 * firstGroup + 10;
    QByteArray records;
    for (int i = 0; i < count; ++i) records += AttBytes(i % 2 ? 1002 : 1001, quint32(100 + i), 1, 0);
    WriteBytes(t.file, StickFileBytes(count, records));
    struct : TLinesSink {
        QString database;
        void Pump() override
        {
            if (position >= firstGroup && !database.isEmpty())
                TOtherProgram::Write(std::exchange(database, QString()),
                                     {"delete from Userinfo where Userid='1001'", "delete from Checkinout where Userid='1001'"});
        }
    } sink;
    sink.database = t.Path("Att2003.db");
    const TImportResult r = ImportAttendanceFile(t.dm, Statuses(), t.file, 12345, 12345, sink);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_TRUE(sink.database.isEmpty()) << "the deletion ran";
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout where Userid='1001'").toInt(), 0);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout where Userid='1002'").toInt(), count / 2);
    // 1001's records of the first group were stored before the deletion, which took them along.
    EXPECT_EQ(r.Stored, firstGroup / 2 + count / 2);
    EXPECT_EQ(sink.lines.value(0), QString::fromUtf8("该记录中员工编号不存在：1001 2000-01-02 00:10:00"));
}

// The database file moved away before the import commits: the records went where no one
// looks, and the import says that they did not reach the file instead of counting them.
TEST(StickImport, AnImportIntoAFileMovedAwayIsToldNotSaved)
{
    AttendanceImport t;
    const QString file = t.Path("Att2003.db");
    ASSERT_TRUE(QFile::rename(file, t.Path("away.db")));
    const TImportResult r = t.Run();
    EXPECT_EQ(r.Stored, 0);
    EXPECT_EQ(r.StopError, QString::fromUtf8("数据库文件 ") + QDir::toNativeSeparators(file) +
                               QString::fromUtf8(" 在本软件运行时被移走或替换，本软件保存的数据写不进它。请重新启动本软件后再试。"));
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
    QFile::copy(UsbResourceFile("EB8222_U.en"), AppPath + "EB8222_U.en");
    FLanguage = 2;
    // The main program holds the write lock longer than the busy time-out.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "busy-other");
    other.setDatabaseName(AppPath + "Att2003.db");
    ASSERT_TRUE(other.open());
    {
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        const TImportResult r = t.Run();
        EXPECT_EQ(r.Stored, 0);
        // The tool's own words for the busy time-out, not the driver's "Unable to fetch row".
        EXPECT_EQ(r.StopError, "The database is locked by another program and the wait timed out; the data cannot be stored.");
        EXPECT_TRUE(t.sink.lines.filter(QString::fromUtf8("重复记录：")).isEmpty());
        lock.exec("ROLLBACK");
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("busy-other");
    // Once the lock is gone the same file stores everything.
    EXPECT_EQ(t.Run().Stored, 2);
}

// ---- on a database server ----------------------------------------------------------------

namespace {

// The tool's program folder and a database of the throw-away PostgreSQL server, with
// the main program's schema and two persons.
struct ServerTool : TUsbFolder {
    ServerTestDatabase server;
    usbtool::TDM dm;
    bool Open()
    {
        if (server.ConnStr.isEmpty()) return false;
        // The tool's own words for the failures.
        QFile::copy(UsbResourceFile("EB8222_U.chs"), AppPath + "EB8222_U.chs");
        ::TDM maker;
        maker.SchemaFile = UsbSchemaFile();
        QString error;
        EXPECT_TRUE(maker.Open(server.ConnStr, &error)) << error.toStdString();
        EXPECT_TRUE(UpgradeDatabase(maker).isEmpty());
        for (const char* sql : {"insert into Userinfo(Userid,Name) values('1001','A')",
                                "insert into Userinfo(Userid,Name) values('1002','B')"})
            EXPECT_TRUE(RunSql(maker.Database(), sql).Ok);
        maker.Close();
        EXPECT_TRUE(dm.Open(server.ConnStr, &error)) << error.toStdString();
        return true;
    }
    // A *.KQ file of the terminal 12345: first records of 1001 (one a second from
    // the given second on), then those of 1002.
    QString File(const QString& name, int first, int of1001, int of1002 = 0)
    {
        QByteArray records;
        for (int i = 0; i < of1001 + of1002; ++i)
            records += AttBytes(i < of1001 ? 1001 : 1002, quint32(first + i), 1, 0);
        const QString path = StickFolder("12345") + name;
        WriteBytes(path, StickFileBytes(of1001 + of1002, records));
        return path;
    }
    int Stored() { return RunSql(dm.ADOConnection1, "select count(*) from Checkinout").Value().toInt(); }
};

} // namespace

// EB8222_U in a process of its own on the server, whose connection the server ends
// between two imports: the second import opens it again and stores everything, as the
// main program does at its next command.
TEST(StickImportOnServer, TheNextImportAfterALostConnectionStoresEverything)
{
    ServerTool t;
    if (!t.Open()) GTEST_SKIP() << "PostgreSQL: " << t.server.whyNot.toStdString();
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", t.server.ConnStr);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(USBTOOL_PROBE), {AppPath, t.File("A.KQ", 100, 20, 20), t.File("B.KQ", 1000, 30, 30)});
    QByteArray out;
    while (!out.contains("imported\n") && tool.waitForReadyRead(30000)) out += tool.readAllStandardOutput();
    ASSERT_TRUE(out.contains("imported\n")) << out.toStdString();
    EXPECT_EQ(t.Stored(), 40);

    ASSERT_TRUE(t.server.DropConnections());
    tool.write("\n");
    ASSERT_TRUE(tool.waitForFinished(60000));
    out += tool.readAllStandardOutput();
    EXPECT_EQ(tool.exitCode(), 0);
    const QString memo = QString::fromUtf8(out);
    EXPECT_TRUE(memo.trimmed().endsWith(QString::fromUtf8("读取考勤记录完成！"))) << out.toStdString();
    EXPECT_TRUE(memo.contains(QString::fromUtf8("考勤记录总数：60 ；读取成功：60"))) << out.toStdString();
    EXPECT_FALSE(memo.contains(QString::fromUtf8("该记录中员工编号不存在")));
    EXPECT_FALSE(memo.contains("box: "));
    ASSERT_TRUE(t.dm.Connection.ReconnectIfLost());
    EXPECT_EQ(t.Stored(), 100);
}

// A look-up that fails mid-import is no unknown person: the import ends with the
// database's reason and keeps the runs committed before it.
TEST(StickImportOnServer, ALookupThatFailsMidImportEndsTheImportWithTheReason)
{
    ServerTool t;
    if (!t.Open()) GTEST_SKIP() << "PostgreSQL: " << t.server.whyNot.toStdString();
    // Time passes as the records are read: the window gets a pass after each.
    TSteppingClock clock(ImportTurnMs);
    // The connection goes once every record of 1001 was read; 1002 is first asked for after.
    constexpr int of1001 = 2000;
    const QString file = t.File("C.KQ", 100, of1001, 5);
    struct : TLinesSink {
        ServerTestDatabase* server = nullptr;
        void Pump() override
        {
            if (server && position >= of1001) {
                EXPECT_TRUE(std::exchange(server, nullptr)->DropConnections());
            }
        }
    } sink;
    sink.server = &t.server;
    const TImportResult r = ImportAttendanceFile(t.dm, Statuses(), file, 12345, 12345, sink);
    EXPECT_FALSE(r.Ended());
    EXPECT_EQ(r.StopError, QString::fromUtf8("与数据库服务器的连接已断开，下一个操作将重新连接。"));
    EXPECT_GT(r.Stored, 0);
    EXPECT_TRUE(sink.lines.filter(QString::fromUtf8("该记录中员工编号不存在")).isEmpty()) << sink.lines.join('\n').toStdString();
    // The next command connects again.
    QString error;
    ASSERT_TRUE(t.dm.Connection.ReconnectIfLost(&error)) << error.toStdString();
    EXPECT_EQ(t.Stored(), r.Stored);
}

// A fingerprint import, files of fingers 1 then fingers 2, ends early: the numbers whose
// fingers did not all come are named to import again. The database lost number 1's
// waiting value meanwhile: the files the run wrote for it are bound to no one, so they
// go at once and 1 is named too, rather than left for the next sweep unnamed.
TEST(StickImport, AFingerprintImportEndedEarlyNamesTheNumbersNotImportedWholeAndLeavesNoFileBoundToNoOne)
{
    struct StoppingSink : TLinesSink {
        TUsbDatabase* t = nullptr;
        void Pump() override
        {
            if (position == 4) t->Exec("delete from TemplatePending where Number='1'");
        }
        bool Stopped() const override { return position >= 4; }
    };
    TSteppingClock clock(ImportTurnMs);
    TUsbDatabase t;
    const QString file = t.StickFolder("9") + "A.ZW";
    QByteArray records;
    for (int finger = 1; finger <= 2; ++finger)
        for (quint64 id = 1; id <= 3; ++id) records += FingerRecordBytes(id, finger, QByteArray(FingerTemplatesSize, char(id)));
    WriteBytes(file, StickFileBytes(6, records));
    StoppingSink sink;
    sink.t = &t;
    const TImportResult r = ImportTemplateFile(t.dm, file, false, sink);
    EXPECT_TRUE(r.Stopped);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_EQ(r.Stored, 4);
    EXPECT_EQ(r.NotWhole, (QList<quint64>{1, 2, 3}));
    for (int finger : {1, 2}) EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 1, finger)));
    EXPECT_FALSE(QFile::exists(AppPath + "Template/1.key"));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(AppPath, 2, 1)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(AppPath, 2, 2)));
}
