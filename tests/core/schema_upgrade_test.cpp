#include "dm_test_support.h"
#include "core/UserinfoTable.h"
#include <QFile>
#include <QSqlRecord>

namespace {

// The columns that the readers and writers of the system use, table by table.
const std::pair<const char*, QStringList> ExpectedColumns[] = {
    {"Userinfo", {"Userid", "Name", "Sex", "Pwd", "Deptid", "Nation", "Brithday", "EmployDate", "Telephone",
                  "Duty", "NativePlace", "IDCard", "Address", "Mobile", "Educated", "Polity", "Specialty",
                  "Remark", "MgFlag", "Cardnum", "Picture", "UserFlag", "Groupid"}},
    {"Dept", {"Deptid", "DeptName", "SupDeptid"}},
    {"FingerClient", {"Clientid", "ClientName", "IPAddress", "Linkmode", "ClientNumber", "Baudrate", "Floorid",
                      "RecStatus", "MachineType"}},
    {"Checkinout", {"Logid", "Userid", "CheckTime", "CheckType", "Sensorid", "Checked", "WorkType", "AttFlag"}},
    {"T_Checkinout", {"Logid", "Userid", "CheckTime", "CheckType", "Sensorid", "Checked", "WorkType", "AttFlag"}},
    {"BasePara", {"Company", "IsAutoDownRec", "DownRecTime"}},
    {"CheckLog", {"Userid"}},
    {"Usershift", {"Userid"}},
    {"UserTempshift", {"Userid"}},
    {"UserLeave", {"Userid"}},
    {"Status", {"Statusid", "StatusChar", "StatusText"}},
    {"UserPower", {"Logid", "Userid", "ClientNumber", "PowerFlag"}},
    {"T_UpdateClient", {"Clientid"}},
    {"UserCtrlLog", {"Logid", "Clientid", "Userid", "CheckTime", "ULog"}},
};
const QStringList UserClientView = {"Logid", "Userid", "ClientNumber", "PowerFlag", "Name",
                                    "Pwd", "Cardnum", "Groupid", "UserFlag", "MGFlag"};
const QStringList RecordView = {"Logid", "Userid", "CheckTime", "CheckType", "Sensorid", "Name", "Deptid",
                                "Duty", "DeptName", "Clientid", "ClientName", "StatusText", "WorkType", "AttFlag"};

// Lower case: a server folds unquoted names.
QStringList ColumnsOf(TDM& dm, const QString& table)
{
    QStringList out;
    const QSqlRecord rec = dm.Columns(table);
    for (int i = 0; i < rec.count(); ++i) out << rec.fieldName(i).toLower();
    return out;
}
QStringList Lower(QStringList names)
{
    for (QString& n : names) n = n.toLower();
    return names;
}

void ExpectCurrentLayout(TDM& dm)
{
    for (const auto& [table, columns] : ExpectedColumns) {
        SCOPED_TRACE(table);
        ASSERT_EQ(dm.HasTable(table).Value, true);
        for (const QString& c : columns) EXPECT_EQ(dm.HasColumn(table, c).Value, true) << c.toStdString();
    }
    ASSERT_EQ(dm.HasView("V_UserClient").Value, true);
    ASSERT_EQ(dm.HasView("V_Record").Value, true);
    EXPECT_EQ(ColumnsOf(dm, "V_UserClient"), Lower(UserClientView));
    EXPECT_EQ(ColumnsOf(dm, "V_Record"), Lower(RecordView));
    EXPECT_EQ(dm.HasIndex("Checkinout_TimeUser").Value, true);
    EXPECT_EQ(dm.HasIndex("Checkinout_UserTime").Value, false);
    EXPECT_EQ(dm.HasIndex("UserPower_UserClient").Value, true);
}

// Everything the schema is made of, to show that a second run changes nothing.
QStringList SchemaSnapshot(TDM& dm)
{
    QStringList out;
    QSqlQuery q(dm.ADOConnection1);
    if (dm.IsServer())
        q.exec("select table_name, column_name, data_type, column_default from information_schema.columns "
               "where table_schema=current_schema() union all "
               "select tablename, indexname, indexdef, '' from pg_indexes where schemaname=current_schema() "
               "order by 1, 2");
    else
        q.exec("select type, name, sql from sqlite_master where name not like 'sqlite_%' order by type, name");
    while (q.next()) out << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
    EXPECT_FALSE(out.isEmpty());
    return out;
}

void LoadFixture(const QString& file, const QString& sqlFile)
{
    OtherConnection c(file);
    QFile f(sqlFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QSqlQuery q(c.db);
    for (const QString& s : QString::fromUtf8(f.readAll()).split(";\n")) {
        QStringList lines;
        for (const QString& l : s.split('\n'))
            if (!l.trimmed().startsWith("--")) lines << l;
        const QString sql = lines.join('\n').trimmed();
        if (!sql.isEmpty()) {
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        }
    }
}

struct OldDatabase : TempDatabase {
    OldDatabase() { LoadFixture(file, HORVANE_TEST_DATA "/db/old-layout.sql"); }
};

}

// The suites that run on both engines.
class SchemaOn : public ::testing::TestWithParam<DbEngine> {};
HORVANE_BOTH_ENGINES(SchemaOn);

TEST_P(SchemaOn, NewDatabaseHasEveryObjectAndASecondRunChangesNothing)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    QString openError;
    ASSERT_TRUE(t.Open(&openError)) << openError.toStdString();
    ASSERT_TRUE(t.dm.CreatedNew);
    ExpectCurrentLayout(t.dm);
    const QStringList before = SchemaSnapshot(t.dm);
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    QString error;
    EXPECT_TRUE(CreateUserCtrlLog(t.dm, &error));
    EXPECT_EQ(SchemaSnapshot(t.dm), before);
    t.dm.Close();
    ASSERT_TRUE(t.Open());
    EXPECT_FALSE(t.dm.CreatedNew);
    EXPECT_EQ(SchemaSnapshot(t.dm), before);

    // Keys the writers rely on: Dept numbers its rows, defaults write the canonical time text.
    QSqlQuery q(t.dm.ADOConnection1);
    ASSERT_TRUE(q.exec("insert into Dept(DeptName,SupDeptid) values('HQ',0)"));
    ASSERT_TRUE(q.exec("select Deptid from Dept where DeptName='hq'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.exec("insert into T_Checkinout(Userid) values('1')"));
    ASSERT_TRUE(q.exec("select CheckTime, Checked, WorkType, AttFlag from T_Checkinout") && q.next());
    EXPECT_TRUE(QDateTime::fromString(q.value(0).toString(), "yyyy-MM-dd HH:mm:ss").isValid()) << q.value(0).toString().toStdString();
    EXPECT_EQ(q.value(1).toInt() + q.value(2).toInt() + q.value(3).toInt(), 0);
}

TEST(Schema, OldestLayoutIsUpgradedCompletelyWithItsRecords)
{
    OldDatabase t;
    ASSERT_TRUE(t.Open());
    EXPECT_FALSE(t.dm.CreatedNew);
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    ExpectCurrentLayout(t.dm);
    const QStringList once = SchemaSnapshot(t.dm);
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    EXPECT_EQ(SchemaSnapshot(t.dm), once);

    // The records kept their order and values and got row numbers; the key now refuses a copy.
    QSqlQuery q(t.dm.ADOConnection1);
    ASSERT_TRUE(q.exec("select Logid, CheckTime, AttFlag, WorkType, Name, DeptName from V_Record order by Logid"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), "2012-03-05 08:00:00");
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(4).toString(), "Wang");
    EXPECT_EQ(q.value(5).toString(), "HQ");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_EQ(q.value(3).toInt(), 2);
    EXPECT_FALSE(q.next());
    q.prepare("insert into Checkinout(Userid,CheckTime) values('7','2012-03-05 08:00:00')");
    EXPECT_EQ(ExecInsert(q), InsertResult::Duplicate);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout where Checked is null").toInt(), 1);   // NULL stays NULL
    EXPECT_EQ(t.Scalar("select RecStatus from FingerClient").toInt(), 0);
    EXPECT_EQ(t.Scalar("select Company from BasePara").toString(), "Head office");
}

// The old upgrade trusted the mark T_UpdateClient alone; a database where it exists
// but later objects are missing (or a view of an older layout) is completed.
TEST(Schema, UpgradeStoppedHalfwayCompletesOnTheNextRun)
{
    OldDatabase t;
    ASSERT_TRUE(t.Open());
    t.Exec("CREATE TABLE T_UpdateClient (Clientid varchar(10) NOT NULL PRIMARY KEY)");
    t.Exec("CREATE TABLE Status (Statusid integer NOT NULL PRIMARY KEY, StatusChar varchar(2) NOT NULL, "
           "StatusText varchar(50) NOT NULL)");
    t.Exec("CREATE TABLE UserPower (Logid integer PRIMARY KEY AUTOINCREMENT, Userid varchar(20) NOT NULL, "
           "ClientNumber varchar(10) NOT NULL, PowerFlag integer NOT NULL)");
    t.Exec("ALTER TABLE FingerClient ADD COLUMN ClientNumber varchar(10)");
    t.Exec("CREATE VIEW V_UserClient AS SELECT UserPower.Logid, UserPower.Userid, UserPower.ClientNumber, "
           "UserPower.PowerFlag, Userinfo.Name, Userinfo.Pwd, Userinfo.Cardnum "
           "FROM UserPower LEFT JOIN Userinfo ON UserPower.Userid = Userinfo.Userid");
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    ExpectCurrentLayout(t.dm);
}

TEST(Schema, UpgradeBlockedByTheOtherProgramReportsAndCompletesLater)
{
    OldDatabase t;
    ASSERT_TRUE(t.Open());
    {
        OtherConnection other(t.file);
        QSqlQuery lock(other.db);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        const QStringList problems = UpgradeDatabase(t.dm);
        EXPECT_FALSE(problems.isEmpty());
        EXPECT_EQ(t.dm.HasColumn("Checkinout", "Logid").Value, false);
        EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2);
        lock.exec("ROLLBACK");
    }
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    ExpectCurrentLayout(t.dm);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2);
}

// A database of the previous layout carries the person-first key; it gets the time-first
// key and loses the old one, with every record kept and copies still refused.
TEST(Schema, PersonFirstRecordKeyBecomesTimeFirst)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.Exec("DROP INDEX Checkinout_TimeUser");
    t.Exec("CREATE UNIQUE INDEX Checkinout_UserTime ON Checkinout (Userid, CheckTime)");
    t.Exec("insert into Checkinout(Userid,CheckTime) values('7','2024-03-05 08:00:00')");
    t.Exec("insert into Checkinout(Userid,CheckTime) values('8','2024-03-05 08:00:00')");
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    ExpectCurrentLayout(t.dm);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2);
    QSqlQuery q(t.dm.ADOConnection1);
    q.prepare("insert into Checkinout(Userid,CheckTime) values('8','2024-03-05 08:00:00')");
    EXPECT_EQ(ExecInsert(q), InsertResult::Duplicate);
    q.prepare("insert into Checkinout(Userid,CheckTime) values('8','2024-03-05 08:00:01')");
    EXPECT_EQ(ExecInsert(q), InsertResult::Inserted);
}

TEST(Schema, UserCtrlLogIsCreatedOnlyWhenMissing)
{
    OldDatabase t;
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.dm.HasTable("UserCtrlLog").Value, false);
    QString error;
    ASSERT_TRUE(CreateUserCtrlLog(t.dm, &error)) << error.toStdString();
    t.Exec("insert into UserCtrlLog(Clientid,Userid,ULog) values('12345','7','x')");
    EXPECT_TRUE(CreateUserCtrlLog(t.dm, &error));
    EXPECT_EQ(t.Scalar("select count(*) from userctrllog").toInt(), 1);
}

TEST_P(SchemaOn, RecordViewAndRecordQuery)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Userinfo(Userid,Name,Deptid,Duty) values('7','Wang',1,'Clerk')");
    t.Exec("insert into Dept(DeptName,SupDeptid) values('HQ',0)");
    t.Exec("insert into FingerClient(Clientid,ClientName,ClientNumber) values(12345,'Door','1')");
    t.Exec("insert into Status(Statusid,StatusChar,StatusText) values(0,'I','In')");
    t.Exec("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values('7','2012-03-01 00:00:00','i','1')");
    t.Exec("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values('7','2012-03-05 23:59:59','I','01')");
    t.Exec("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values('9','2012-03-06 00:00:00','Z','3')");

    QSqlQuery q(t.dm.ADOConnection1);
    q.prepare("Select * from V_Record Where Checktime>=:Rq1 and Checktime<:Rq2");
    q.bindValue(":Rq1", "2012-03-01");
    q.bindValue(":Rq2", "2012-03-06");   // the day after the last day: its midnight is not listed
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    QStringList rows;
    while (q.next())
        rows << QStringList{q.value("Userid").toString(), q.value("Name").toString(), q.value("StatusText").toString(),
                            q.value("ClientName").toString(), q.value("DeptName").toString()}.join('/');
    // Status characters compare without case; machine number 01 is not terminal 1.
    // (The query names no order.)
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"7/Wang/In//HQ", "7/Wang/In/Door/HQ"}));

    q.bindValue(":Rq1", "2012-03-06");
    q.bindValue(":Rq2", "2012-03-07");
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value("Userid").toString(), "9");   // listed with no person, terminal or status
    EXPECT_TRUE(q.value("Name").isNull());
    EXPECT_TRUE(q.value("StatusText").isNull());

    q.bindValue(":Rq1", "2012-03-07");
    q.bindValue(":Rq2", "2012-03-01");
    ASSERT_TRUE(q.exec());
    EXPECT_FALSE(q.next());
}

// An old record table is rebuilt with every column it has (an extra one too), its
// NULLs as NULLs, and its rows without a time; nothing blocks the upgrade.
TEST(Schema, OldRecordTableKeepsEveryColumnNullAndRow)
{
    TempDatabase t;
    LoadFixture(t.file, HORVANE_TEST_DATA "/db/old-layout.sql");
    {
        OtherConnection c(t.file);
        QSqlQuery q(c.db);
        ASSERT_TRUE(q.exec("ALTER TABLE Checkinout ADD COLUMN Memo varchar(20)"));
        ASSERT_TRUE(q.exec("UPDATE Checkinout SET Memo='late' WHERE CheckTime='2012-03-05 08:00:00'"));
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Memo) VALUES ('7', NULL, 'I', 'no time')"));
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout (Userid, CheckTime, CheckType) VALUES ('8', NULL, NULL)"));
    }
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    ExpectCurrentLayout(t.dm);
    QSqlQuery q(t.dm.ADOConnection1);
    ASSERT_TRUE(q.exec("select Logid, Userid, CheckTime, Memo, Checked, WorkType from Checkinout order by Logid"));
    QStringList rows;
    auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); };
    while (q.next())
        rows << QStringList{text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)), text(q.value(4)),
                            text(q.value(5))}.join('/');
    EXPECT_EQ(rows, (QStringList{"1/7/2012-03-05 08:00:00/late/NULL/0", "2/7/2012-03-05 17:30:00/NULL/0/2",
                                 "3/7/NULL/no time/NULL/NULL", "4/8/NULL/NULL/NULL/NULL"}));
    EXPECT_EQ(t.Scalar("select count(*) from V_Record").toInt(), 4);
    // The key still refuses a copy of a timed record; new rows get the defaults.
    q.prepare("insert into Checkinout(Userid,CheckTime) values('7','2012-03-05 17:30:00')");
    EXPECT_EQ(ExecInsert(q), InsertResult::Duplicate);
}

// An old database holding the same person and time twice gets its key: the later
// copies are kept in a side table named in the report, the first of each stays.
TEST(Schema, RepeatedRecordsMoveAsideAndTheKeyIsCreated)
{
    TempDatabase t;
    LoadFixture(t.file, HORVANE_TEST_DATA "/db/old-layout.sql");
    {
        OtherConnection c(t.file);
        QSqlQuery q(c.db);
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout VALUES ('7', '2012-03-05 08:00:00', 'O', '2', 0, 5, 1)"));
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout VALUES ('7', '2012-03-05 08:00:00', 'I', '3', 0, 6, 1)"));
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout VALUES ('7', NULL, 'I', '3', 0, 0, 1)"));
        ASSERT_TRUE(q.exec("INSERT INTO Checkinout VALUES ('7', NULL, 'I', '3', 0, 0, 1)"));   // no time: not a pair
        ASSERT_TRUE(q.exec("DROP TABLE BasePara"));
    }
    ASSERT_TRUE(t.Open());
    const QStringList report = UpgradeDatabase(t.dm);
    ASSERT_EQ(report.size(), 1) << report.join('\n').toStdString();
    EXPECT_TRUE(report[0].contains("Checkinout_Duplicates"));
    EXPECT_TRUE(report[0].contains("2"));
    ExpectCurrentLayout(t.dm);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 4);
    EXPECT_EQ(t.Scalar("select Sensorid from Checkinout where CheckTime='2012-03-05 08:00:00'").toString(), "1");
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout_Duplicates").toInt(), 2);
    EXPECT_EQ(t.Scalar("select sum(WorkType) from Checkinout_Duplicates").toInt(), 11);
    // A database without BasePara gets it, and the next start reports nothing more.
    EXPECT_EQ(t.dm.HasColumn("BasePara", "DownRecTime").Value, true);
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
}

// A damaged or locked database is told at start-up, in the program's words,
// instead of failing every download later; nothing is changed in it.
TEST(Schema, DamagedOrLockedDatabaseIsReportedAtStartup)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.Exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
        t.Exec(QString("insert into Checkinout(Userid,CheckTime) values('%1','2024-01-01 08:00:00')").arg(i));
    t.Exec("COMMIT");
    EXPECT_EQ(UpgradeDatabase(t.dm), QStringList());
    {
        OtherConnection other(t.file);
        QSqlQuery lock(other.db);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        const QStringList report = UpgradeDatabase(t.dm);
        ASSERT_EQ(report.size(), 1);
        EXPECT_TRUE(report[0].contains(QString::fromUtf8("锁定"))) << report[0].toStdString();
        lock.exec("ROLLBACK");
    }
    t.dm.Close();
    {
        QFile f(t.file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 4096 * 8);
        f.seek(4096 * 6);
        f.write(QByteArray(4096, '\x5A'));
    }
    ASSERT_TRUE(t.Open());
    const QStringList report = UpgradeDatabase(t.dm);
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0].contains(QString::fromUtf8("损坏"))) << report[0].toStdString();
}

// A catalogue that cannot be read is no missing object: the upgrade reports why once
// and creates nothing, and the lookups say failed rather than "not there". Another
// program leaves a schema that no longer parses; the start-up sees it at its next step.
TEST(Schema, UnreadableCatalogueIsReportedNotTakenForMissing)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    {
        OtherConnection other(t.file);
        QSqlQuery q(other.db);
        ASSERT_TRUE(q.exec("create table Broken(x)"));
        const int version = [&] { q.exec("pragma schema_version"); q.next(); return q.value(0).toInt(); }();
        q.finish();
        ASSERT_TRUE(q.exec("pragma writable_schema=on"));
        ASSERT_TRUE(q.exec("update sqlite_master set sql='create table Broken(x' where name='Broken'"));
        ASSERT_TRUE(q.exec(QString("pragma schema_version=%1").arg(version + 1)));
    }
    // SQLite finds the schema malformed: a damaged file, in the program's words.
    const QString damaged = QString::fromUtf8("数据库文件已损坏：") + t.file;
    for (const TLookup<bool>& lookup : {t.dm.HasTable("Userinfo"), t.dm.HasView("V_Record"),
                                        t.dm.HasColumn("Userinfo", "Picture"), t.dm.HasIndex("Checkinout_TimeUser")}) {
        EXPECT_FALSE(lookup.Found());
        EXPECT_EQ(lookup.Error, damaged);
    }
    // Found damaged, the file takes nothing more: the upgrade says so and writes nothing.
    EXPECT_EQ(UpgradeDatabase(t.dm, false),
              QStringList{damaged + QString::fromUtf8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。")});
    // Deleting a person never skips a table whose presence could not be read.
    QString error;
    EXPECT_FALSE(DeletePerson(t.dm, "1", &error));
    EXPECT_TRUE(error.contains(damaged)) << error.toStdString();
}

TEST(Schema, ServerCatalogueOnALostConnectionIsAFailedLookup)
{
    TempDatabase t(DbEngine::PostgreSQL);
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.server->DropConnections());
    const TLookup<bool> table = t.dm.HasTable("Userinfo");
    EXPECT_FALSE(table.Found());
    EXPECT_EQ(table.Error, QString::fromUtf8("与数据库服务器的连接已断开，下一个命令将重新连接。"));
}
