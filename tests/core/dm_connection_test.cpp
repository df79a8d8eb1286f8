#include "core/CheckinoutTable.h"
#include "core/SysParam.h"
#include "dm_test_support.h"
#include "core/WalCheckpointer.h"
#include "SmallDisk.h"
#include "OtherProgram.h"
#include "fakes/TestClock.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(Connection, ParsesTheAdoFormString)
{
    const QString savedAppPath = AppPath;
    AppPath = "/opt/horvane/";
    struct Case { const char* text; bool ok; const char* file; bool readOnly; };
    const Case cases[] = {
        {"Provider=QSQLITE;Data Source=/data/Att2003.db", true, "/data/Att2003.db", false},
        {" provider = qsqlite ; DATA SOURCE = \"/data/a;b.db\" ", true, "/data/a;b.db", false},
        {"Provider=QSQLITE;Data Source=Att2003.db;Mode=Read", true, "/opt/horvane/Att2003.db", true},
        {"Data Source=sub/x.db", true, "/opt/horvane/sub/x.db", false},
        {"/var/att.db", true, "/var/att.db", false},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Att2003.mdb", false, "", false},
        {"Provider=MSDASQL;Data Source=x", false, "", false},
        {"Provider=QSQLITE", false, "", false},
        {"", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TConnectionParams p;
        QString error;
        ASSERT_EQ(ParseConnectionString(c.text, &p, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(p.DataSource, c.file);
            EXPECT_EQ(p.ReadOnly, c.readOnly);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    AppPath = savedAppPath;
}

TEST(Connection, RefusesWhatIsNotAnSqliteDatabaseAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString access = dir.filePath("Att2003.mdb");
    const QString text = dir.filePath("notes.db");
    {
        QFile f(access);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\0\1\0\0Standard Jet DB\0", 20) + QByteArray(2000, '\0'));
    }
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case { QString conn; QString schema; QString mustNotExist; };
    const Case cases[] = {
        {"Provider=Foo;Data Source=" + dir.filePath("a.db"), SourceSchemaFile(), dir.filePath("a.db")},
        {ConnStr(dir.filePath("missing/a.db")), SourceSchemaFile(), dir.filePath("missing")},
        {ConnStr(access), SourceSchemaFile(), {}},
        {ConnStr(text), SourceSchemaFile(), {}},
        {ConnStr(dir.filePath("new.db")), dir.filePath("no-schema.sql"), dir.filePath("new.db")},
        {ConnStr(dir.filePath("ro.db"), ";Mode=Read"), SourceSchemaFile(), dir.filePath("ro.db")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn.toStdString());
        TDM dm;
        dm.SchemaFile = c.schema;
        QString error;
        EXPECT_FALSE(dm.Open(c.conn, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(dm.IsOpen());
        if (!c.mustNotExist.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.mustNotExist));
        }
    }
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));   // the foreign file is untouched
}

TEST(Connection, AnEmptyFileBecomesANewDatabase)
{
    TempDatabase t;
    QFile f(t.file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(t.Open());
    EXPECT_TRUE(t.dm.CreatedNew);
    EXPECT_EQ(t.dm.HasView("V_Record").Value, true);
}

TEST(Connection, OpensInWalModeAndFindsTheFileWhateverItsCase)
{
    TempDatabase t("Att2003.db");
    ASSERT_TRUE(t.Open());
    EXPECT_TRUE(t.dm.CreatedNew);
    EXPECT_EQ(t.Scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(t.Scalar("PRAGMA synchronous").toInt(), 1);   // NORMAL
    t.Exec("insert into Dept(DeptName,SupDeptid) values('HQ',0)");
    t.dm.Close();

    TDM again;
    again.SchemaFile = SourceSchemaFile();
    ASSERT_TRUE(again.Open(ConnStr(t.dir.filePath("ATT2003.DB"))));
    EXPECT_FALSE(again.CreatedNew);
    QSqlQuery q(again.ADOConnection1);
    ASSERT_TRUE(q.exec("select DeptName from Dept") && q.next());
    EXPECT_EQ(q.value(0).toString(), "HQ");
}

class InsertResultOn : public ::testing::TestWithParam<DbEngine> {};
HORVANE_BOTH_ENGINES(InsertResultOn);

// Only a unique-key refusal is a duplicate; the writers skip those and fail on the rest.
TEST_P(InsertResultOn, DuplicatesAreTheUniqueKeysOnly)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Userinfo(Userid,Name) values('1','A')");
    t.Exec("insert into Dept(DeptName,SupDeptid) values('Sales',0)");
    t.Exec("insert into T_UpdateClient(Clientid) values('5')");
    t.Exec("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values('1','2012-03-05 08:00:00','I','1')");

    // One transaction, as a batch of records is stored: a refused row does not end it.
    ASSERT_TRUE(t.dm.BeginTrans());
    struct Case { const char* sql; InsertResult expected; };
    const Case cases[] = {
        {"insert into Checkinout(Userid,CheckTime) values('1','2012-03-05 08:00:00')", InsertResult::Duplicate},
        {"insert into Checkinout(Userid,CheckTime) values('1','2012-03-05 08:00:01')", InsertResult::Inserted},
        {"insert into Userinfo(Userid,Name) values('1','B')", InsertResult::Duplicate},
        {"insert into Dept(DeptName,SupDeptid) values('SALES',0)", InsertResult::Duplicate},
        {"insert into T_UpdateClient(Clientid) values('5')", InsertResult::Duplicate},
        {"insert into Status(Statusid,StatusChar,StatusText) values(0,'I','0')", InsertResult::Inserted},
        {"insert into Status(Statusid,StatusChar,StatusText) values(0,'X','x')", InsertResult::Duplicate},
        {"insert into Checkinout(Userid,CheckTime) values(NULL,'2012-03-05 09:00:00')", InsertResult::Error},
        {"insert into Status(Statusid,StatusChar,StatusText) values(3,NULL,'x')", InsertResult::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QSqlQuery q(t.dm.ADOConnection1);
        q.prepare(c.sql);
        QString error;
        EXPECT_EQ(ExecInsert(q, &error), c.expected) << q.lastError().nativeErrorCode().toStdString();
        EXPECT_EQ(error.isEmpty(), c.expected != InsertResult::Error);
    }
    ASSERT_TRUE(t.dm.CommitTrans());
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2);
    EXPECT_EQ(t.Scalar("select count(*) from Status").toInt(), 1);
    // Outside the transaction: a server refuses this one already when it is prepared,
    // which ends a transaction there.
    QSqlQuery q(t.dm.ADOConnection1);
    q.prepare("insert into NoSuchTable(Userid) values('1')");
    QString error;
    EXPECT_EQ(ExecInsert(q, &error), InsertResult::Error);
    EXPECT_FALSE(error.isEmpty());
}

// Many records by one statement: only a stored key (or one earlier in the same rows)
// is skipped, and every row says whether it was stored; any other refusal stores none.
TEST_P(InsertResultOn, ManyCheckinoutRowsByOneStatement)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    t.Exec("insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values('1','2012-03-05 08:00:00','I','1')");
    auto row = [](const char* userid, const char* time) { return TCheckinoutRow{userid, time, "O", "7", 5, 8}; };
    TCheckinoutInserter inserter(t.dm);
    std::vector<int> stored;
    QString error;
    ASSERT_TRUE(t.dm.BeginTrans());   // the caller's transaction, as a store holds one
    // More rows than one statement takes; a key stored before, one twice in the batch.
    std::vector<TCheckinoutRow> rows{row("1", "2012-03-05 08:00:00"), row("1", "2012-03-05 08:01:00"),
                                     row("1", "2012-03-05 08:01:00")};
    for (int i = 0; i < TCheckinoutInserter::RowsPerStatement; ++i)
        rows.push_back(row("2", QStringLiteral("2012-03-05 09:%1:00").arg(i, 2, 10, QLatin1Char('0')).toUtf8()));
    EXPECT_EQ(inserter.Insert(rows, &stored, &error), 1 + TCheckinoutInserter::RowsPerStatement) << error.toStdString();
    ASSERT_EQ(stored.size(), size_t(1 + TCheckinoutInserter::RowsPerStatement));
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], 3);
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2 + TCheckinoutInserter::RowsPerStatement);
    EXPECT_EQ(t.Scalar("select CheckType || Sensorid || WorkType || AttFlag from Checkinout where Userid='2' "
                       "and CheckTime='2012-03-05 09:00:00'").toString(), "O758");

    TCheckinoutRow refused = row("3", "2012-03-05 10:00:00");
    refused.Userid = QByteArray();   // NULL: not a duplicate
    EXPECT_EQ(inserter.Insert({row("4", "2012-03-05 10:00:00"), refused}, &stored, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    // The failed batch left nothing, and the transaction goes on.
    ASSERT_TRUE(t.dm.CommitTrans());
    EXPECT_EQ(t.Scalar("select count(*) from Checkinout").toInt(), 2 + TCheckinoutInserter::RowsPerStatement);
}

// A statement run many times in one transaction binds each run's values afresh, of
// every kind a long write gives it, and a refused run leaves the next one working.
TEST_P(InsertResultOn, ARepeatedStatementBindsEachRunAfresh)
{
    TempDatabase t(GetParam());
    SKIP_WITHOUT_ENGINE(t);
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.dm.BeginTrans());
    TRepeatedStatement insert(t.dm.Database(), "Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?,?,?),(?,?,?)");
    QString error;
    EXPECT_TRUE(insert.Run({"1", "10", 0, QStringLiteral("2\u00e9"), "11", qlonglong(7)}, &error)) << error.toStdString();
    EXPECT_TRUE(insert.Run({"3", "12", 1, "4", "13", 2}, &error)) << error.toStdString();
    // A null where the table takes none: refused with the database's message.
    EXPECT_FALSE(insert.Run({"5", "14", 1, "6", QVariant(QMetaType(QMetaType::QString)), 1}, &error));
    EXPECT_FALSE(error.isEmpty());
    if (GetParam() == DbEngine::PostgreSQL) {
        // A refusal ends a server's transaction: the rest is tried in a new one.
        t.dm.RollbackTrans();
        ASSERT_TRUE(t.dm.BeginTrans());
        EXPECT_TRUE(insert.Run({"1", "10", 0, QStringLiteral("2\u00e9"), "11", qlonglong(7)}, &error)) << error.toStdString();
        EXPECT_TRUE(insert.Run({"3", "12", 1, "4", "13", 2}, &error));
    }
    EXPECT_TRUE(insert.Run({"7", "15", 3, "8", "16", 4}, &error)) << error.toStdString();
    ASSERT_TRUE(t.dm.CommitTrans());
    QStringList stored;
    QSqlQuery q(t.dm.Database());
    ASSERT_TRUE(q.exec("select Userid, ClientNumber, PowerFlag from UserPower order by ClientNumber"));
    while (q.next()) stored << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}.join(':');
    EXPECT_EQ(stored.join(','), QStringLiteral("1:10:0,2\u00e9:11:7,3:12:1,4:13:2,7:15:3,8:16:4"));
}

TEST(InsertResult, ReadOnlyAndLockedDatabasesAreErrorsNotDuplicates)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.dm.Close();
    const QString insert = "insert into Checkinout(Userid,CheckTime) values('1','2012-03-05 08:00:00')";

    {   // A database that refuses writes: opened read-only, and one opened for writing
        // that refuses them from then on (a file that cannot be written refuses to open,
        // below).
        struct Case { QString conn; bool queryOnly; };
        for (const Case& c : {Case{ConnStr(t.file, ";Mode=Read"), false}, Case{ConnStr(t.file), true}}) {
            SCOPED_TRACE(c.conn.toStdString());
            TDM dm;
            ASSERT_TRUE(dm.Open(c.conn));
            QSqlQuery q(dm.ADOConnection1);
            if (c.queryOnly) {
                ASSERT_TRUE(q.exec("PRAGMA query_only=ON"));
            }
            q.prepare(insert);
            QString error;
            EXPECT_EQ(ExecInsert(q, &error), InsertResult::Error);
            EXPECT_FALSE(error.isEmpty());
        }
    }
    {   // Locked: the other program holds the write lock longer than the busy time-out.
        ASSERT_TRUE(t.Open());
        OtherConnection other(t.file);
        QSqlQuery lock(other.db);
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        QSqlQuery q(t.dm.ADOConnection1);
        q.prepare(insert);
        EXPECT_EQ(ExecInsert(q), InsertResult::Error);
        ASSERT_TRUE(lock.exec("ROLLBACK"));
        EXPECT_EQ(ExecInsert(q), InsertResult::Inserted);
        EXPECT_EQ(ExecInsert(q), InsertResult::Duplicate);
    }
}

// A database file that this user cannot write, in a folder that can be written: SQLite
// would open it for reading only, without a word, and the first download would fail on
// it. The open names the file with the system's reason; opened read-only on purpose, it
// opens.
TEST(Connection, AFileThatCannotBeWrittenIsNamedAtOpen)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.dm.Close();
    const TUnwritableFile unwritable(t.file);
    if (!unwritable.Made()) GTEST_SKIP() << "no read-only file can be had here";
    TDM dm;
    QString error;
    EXPECT_FALSE(dm.Open(ConnStr(t.file), &error));
    // Root meets a read-only mount, anyone else a file mode: each gets its advice.
    EXPECT_EQ(dm.OpenFailure,
              unwritable.Errno() == EROFS ? TDbFailure::ReadOnlyVolume : TDbFailure::NotWritable);
    EXPECT_EQ(error, QString::fromUtf8("无法写入数据库文件：") + t.file + QString::fromUtf8("（") +
                         SystemReason(unwritable.Errno()) + QString::fromUtf8("）"));
    EXPECT_FALSE(dm.IsOpen());
    EXPECT_TRUE(dm.Open(ConnStr(t.file, ";Mode=Read"), &error)) << error.toStdString();
}

// A database that did not open is opened again by the next command, as a lost server
// is: until its reason has gone each command gets that reason with its advice (not "set
// the database again"), and then it opens and stores. Closed on purpose, it stays closed.
TEST(Connection, ADatabaseThatDidNotOpenOpensAtTheNextCommandOnceItsReasonHasGone)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.dm.Close();
    auto unwritable = std::make_unique<TUnwritableFile>(t.file);
    if (!unwritable->Made()) GTEST_SKIP() << "no read-only file can be had here";
    TDM dm;
    QString atOpen, error;
    ASSERT_FALSE(dm.Open(ConnStr(t.file), &atOpen));
    const QString notice = NotConnectedNotice(dm.OpenFailure, atOpen);
    EXPECT_NE(dm.OpenFailure, TDbFailure::Other);
    for (int command = 0; command < 2; ++command) {
        EXPECT_FALSE(dm.ReconnectIfLost(&error));
        EXPECT_EQ(error, notice);
    }
    EXPECT_FALSE(dm.BeginTrans(&error));   // a step run without asking says the same
    EXPECT_EQ(error, notice);

    unwritable.reset();
    ASSERT_TRUE(dm.ReconnectIfLost(&error)) << error.toStdString();
    EXPECT_TRUE(RunSql(dm.Database(), "insert into Dept(DeptName) values('East')").Ok);
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(RunSql(t.dm.Database(), "select count(*) from Dept where DeptName='East'").Value().toInt(), 1);

    dm.Close();
    EXPECT_FALSE(dm.ReconnectIfLost(&error));
    EXPECT_EQ(error, NotConnectedText());
}

TEST(Connection, MakeDurableChecksTheLogIntoTheFile)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.dm.BeginTrans());
    t.Exec("insert into Checkinout(Userid,CheckTime) values('1','2012-03-05 08:00:00')");
    ASSERT_TRUE(t.dm.CommitTrans());
    EXPECT_GT(QFileInfo(t.file + "-wal").size(), 0);

    {   // A reader of the other program on an older snapshot keeps the log from being copied.
        OtherConnection other(t.file);
        QSqlQuery r(other.db);
        ASSERT_TRUE(r.exec("BEGIN") && r.exec("select count(*) from Checkinout") && r.next());
        t.Exec("insert into Checkinout(Userid,CheckTime) values('1','2012-03-05 08:00:01')");
        QString error;
        EXPECT_FALSE(t.dm.MakeDurable(&error));
        EXPECT_FALSE(error.isEmpty());
        r.finish();
        ASSERT_TRUE(r.exec("COMMIT"));
    }
    EXPECT_TRUE(t.dm.MakeDurable());
    // Everything is in the main file now: a copy of it alone holds both records.
    const QString copy = t.dir.filePath("copy.db");
    ASSERT_TRUE(QFile::copy(t.file, copy));
    OtherConnection c(copy);
    QSqlQuery q(c.db);
    ASSERT_TRUE(q.exec("select count(*) from Checkinout") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
}

// A commit that fills the log returns without copying it into the file: the copy runs
// beside it. A checkpoint of the program's own (before a terminal settles on what was
// stored) waits for one under way rather than failing on it.
TEST(Connection, TheLogIsCopiedIntoTheFileBesideTheCommitThatFilledIt)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    t.dm.SetAutoCheckpoint(50);
    ASSERT_TRUE(t.dm.MakeDurable());   // the tables, in the file itself
    const auto addRecords = [&](int first, int count) {
        ASSERT_TRUE(t.dm.BeginTrans());
        t.Exec(QString("insert into Checkinout(Userid,CheckTime) with recursive n(i) as (select %1 union all "
                       "select i+1 from n where i<%2) select i, datetime('2012-01-01', '+'||i||' minutes') from n")
                   .arg(first)
                   .arg(first + count - 1));
        ASSERT_TRUE(t.dm.CommitTrans());
    };
    const auto rowsInTheFileAlone = [&] {
        const QString copy = t.dir.filePath("copy.db");
        QFile::remove(copy);
        if (!QFile::copy(t.file, copy)) return -1;
        OtherConnection c(copy);
        QSqlQuery q(c.db);
        return q.exec("select count(*) from Checkinout") && q.next() ? q.value(0).toInt() : -1;
    };
    {
        const auto held = t.dm.HoldCheckpoints();
        addRecords(1, 10000);
        EXPECT_EQ(rowsInTheFileAlone(), 0);
    }
    t.dm.WaitForCheckpoints();
    EXPECT_EQ(rowsInTheFileAlone(), 10000);

    // Large enough for its copy to be under way as the checkpoint is asked for.
    addRecords(10001, 100000);
    QString error;
    EXPECT_TRUE(t.dm.MakeDurable(&error)) << error.toStdString();
    EXPECT_EQ(rowsInTheFileAlone(), 110000);

    // A step that holds them off and finds the file damaged seals it at once: the copy
    // asked for meanwhile is never made.
    {
        const auto held = t.dm.HoldCheckpoints();
        addRecords(110001, 10000);
        t.dm.SealDamaged();
    }
    t.dm.WaitForCheckpoints();
    EXPECT_TRUE(t.dm.Damaged());
    EXPECT_EQ(rowsInTheFileAlone(), 110000);
}

TEST(Connection, ServerConnectionStrings)
{
    struct Case { const char* text; bool ok; const char* host; int port; const char* database; const char* user; const char* password; };
    const Case cases[] = {
        {"Provider=QPSQL;Data Source=db1:5433/att;User ID=hr;Password=\"a;b\"", true, "db1", 5433, "att", "hr", "a;b"},
        {"provider=qpsql;data source=10.0.0.5/att", true, "10.0.0.5", 0, "att", "", ""},
        {"Provider=QPSQL;Data Source=[::1]:5432/att;UID=hr;PWD=x", true, "::1", 5432, "att", "hr", "x"},
        {"Provider=QPSQL;Host=db2;Port=6000;Database=att;User ID=hr", true, "db2", 6000, "att", "hr", ""},
        {"Provider=QPSQL;Data Source=db1:5433/att;Port=6000", true, "db1", 6000, "att", "", ""},
        {"Provider=QPSQL;Data Source=db1:5433", false, "", 0, "", "", ""},
        {"Provider=QPSQL;Data Source=db1:99999/att", false, "", 0, "", "", ""},
        {"Provider=QPSQL;Host=db1;Port=x;Database=att", false, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TConnectionParams p;
        QString error;
        ASSERT_EQ(ParseConnectionString(c.text, &p, &error), c.ok) << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_TRUE(p.IsServer());
        EXPECT_EQ(p.Host, c.host);
        EXPECT_EQ(p.Port, c.port);
        EXPECT_EQ(p.Database, c.database);
        EXPECT_EQ(p.UserName, c.user);
        EXPECT_EQ(p.Password, c.password);
    }
    EXPECT_EQ(ConnectionStringWithoutPassword("Provider=QPSQL;Password=\"a;b\";Data Source=h/d; pwd = x ;User ID=u"),
              "Provider=QPSQL;Data Source=h/d;User ID=u");
}

// The schema description is SQLite's; a server gets it translated, other statements untouched.
TEST(Connection, SchemaStatementsForTheServer)
{
    const QString table = "CREATE TABLE T (Logid integer PRIMARY KEY AUTOINCREMENT, Name varchar(50) COLLATE NOCASE, "
                          "StatusText varchar(2), CheckTime text DEFAULT (datetime('now','localtime')), Picture blob)";
    EXPECT_EQ(SchemaSqlFor("QSQLITE", table), table);
    EXPECT_EQ(SchemaSqlFor("QPSQL", table),
              "CREATE TABLE T (Logid integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Name varchar COLLATE NOCASE, "
              "StatusText varchar, CheckTime text COLLATE \"C\" DEFAULT (to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')), "
              "Picture bytea)");
    EXPECT_EQ(SchemaSqlFor("QPSQL", "ALTER TABLE Userinfo ADD COLUMN Picture blob"), "ALTER TABLE Userinfo ADD COLUMN Picture bytea");
    const QString view = "CREATE VIEW V AS SELECT text FROM T";
    EXPECT_EQ(SchemaSqlFor("QPSQL", view), view);
}

// The server's password comes from the password file when the string has none.
TEST(Connection, ServerPasswordFromThePasswordFile)
{
    TempDatabase t(DbEngine::PostgreSQL);
    SKIP_WITHOUT_ENGINE(t);
    const QString savedAppPath = AppPath;
    AppPath = t.dir.path() + "/";
    const QString withoutPassword = ConnectionStringWithoutPassword(t.connStr);
    ASSERT_NE(withoutPassword, t.connStr);
    QString error;
    EXPECT_FALSE(t.dm.Open(withoutPassword, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(StoreServerPassword(t.connStr));
    EXPECT_TRUE(t.dm.Open(withoutPassword, &error)) << error.toStdString();
    EXPECT_TRUE(t.dm.CreatedNew);
    t.dm.Close();
    EXPECT_TRUE(t.dm.Open(withoutPassword + ";Mode=Read", &error)) << error.toStdString();
    EXPECT_FALSE(t.dm.CreatedNew);
    QSqlQuery q(t.dm.ADOConnection1);
    EXPECT_FALSE(q.exec("insert into Dept(DeptName) values('x')"));   // read-only
    AppPath = savedAppPath;
}

// A server that does not answer (stopped) is told as down, in the client library's words
// and naming it, with the advice to try again once it is back, at the open and at each
// command after it; only a server that refused the settings (a password, a database)
// asks for the database to be set again. Never as a connection that was lost.
TEST(Connection, AServerThatIsDownIsToldAsDownAndRefusedSettingsAskForNewOnes)
{
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) GTEST_SKIP() << "no QPSQL driver";
    QString whyNot;
    const QString server = TestServerConnStr(&whyNot);
    TConnectionParams p;
    const bool withServer = !server.isEmpty() && ParseConnectionString(server, &p);
    const QString at = QStringLiteral("Provider=QPSQL;Host=%1;Port=%2;").arg(p.Host).arg(p.Port);
    const struct {
        const char* what;
        QString connStr;
        TDbFailure failure;
        const char* named;   // in the reason
    } cases[] = {
        {"stopped", StoppedServerConnStr(), TDbFailure::ServerDown, "127.0.0.1"},
        {"refused password", at + "Database=" + p.Database + ";User ID=" + p.UserName + ";Password=wrong",
         TDbFailure::Other, "password"},
        {"unknown database", at + "Database=horvane_no_such;User ID=" + p.UserName + ";Password=" + p.Password,
         TDbFailure::Other, "horvane_no_such"},
    };
    const QString setAgain = QString::fromUtf8("数据库连接失败，请重新配置数据库！");
    const QString down = QString::fromUtf8("数据库服务器没有应答，请在它恢复运行后再试！");
    for (const auto& c : cases) {
        if (c.failure != TDbFailure::ServerDown && !withServer) continue;
        SCOPED_TRACE(c.what);
        TDM dm;
        QString error;
        EXPECT_FALSE(dm.Open(c.connStr, &error));
        EXPECT_EQ(dm.OpenFailure, c.failure);
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        EXPECT_FALSE(error.contains(DbErrorText(QSqlError({}, {}, QSqlError::ConnectionError)))) << error.toStdString();
        const QString notice = NotConnectedNotice(dm.OpenFailure, error);
        EXPECT_EQ(notice, (c.failure == TDbFailure::ServerDown ? down : setAgain) + "\n" + error);
        QString atCommand;
        EXPECT_FALSE(dm.ReconnectIfLost(&atCommand));
        EXPECT_EQ(atCommand, notice);
    }
    if (!withServer) GTEST_SKIP() << "settings refused by a server not tried: " << whyNot.toStdString();
}

TEST(Connection, RunSqlReadsEveryRowAndLeavesNoSnapshotBehind)
{
    TempDatabase t;
    ASSERT_TRUE(t.Open());
    for (int i = 0; i < 300; ++i)
        t.Exec(QStringLiteral("insert into Dept(DeptName) values('D%1')").arg(i));
    const TSqlResult rows = RunSql(t.dm.Database(), "select DeptName from Dept where DeptName<>? order by Deptid", {"D0"});
    ASSERT_TRUE(rows.Ok) << rows.Error().toStdString();
    EXPECT_EQ(rows.Rows.size(), 299);
    EXPECT_EQ(RunSql(t.dm.Database(), "select count(*) from Dept").Value().toInt(), 300);
    {   // Another writer commits; ours still writes (an open read would be on the old snapshot).
        OtherConnection other(t.file);
        QSqlQuery w(other.db);
        ASSERT_TRUE(w.exec("insert into Dept(DeptName) values('outside')"));
    }
    const TSqlResult change = RunSql(t.dm.Database(), "update Dept set DeptName=? where DeptName='outside'", {"seen"});
    ASSERT_TRUE(change.Ok) << change.Error().toStdString();
    EXPECT_EQ(change.RowsAffected, 1);
    // A statement that cannot run says so.
    const TSqlResult bad = RunSql(t.dm.Database(), "select * from NoSuchTable");
    EXPECT_FALSE(bad.Ok);
    EXPECT_FALSE(bad.Error().isEmpty());
    EXPECT_FALSE(bad.Value().isValid());
}

// A command's statement that another program's write lock refuses serves the window
// while it waits: a timer started before it ran comes meanwhile, and decides how the wait
// ends. The other program commits: the statement is through. The command is stopped, or
// the busy time-out passes on the program's clock (which stands still otherwise): the
// lock's refusal, with nothing written. Outside a command the statement waits as SQLite
// does, and no event comes.
TEST(Connection, AStatementWaitingForAnotherProgramsLockServesTheWindow)
{
    TestClock clock;
    TempDatabase t;
    ASSERT_TRUE(t.Open());   // a busy time-out of 50 ms
    const QString insert = "Insert into Dept (DeptName, SupDeptid) values ('waited', 0)";
    enum class End { OtherCommits, Stop, TimeOut, NoCommand };
    for (const End end : {End::OtherCommits, End::Stop, End::TimeOut, End::NoCommand}) {
        SCOPED_TRACE(int(end));
        TOtherProgram other(t.file);
        ASSERT_EQ(other.Run("BEGIN IMMEDIATE"), "ok");
        bool commandRuns = end != End::NoCommand;
        QList<bool> said;
        const TLockWaitHooks window = SetLockWaitHooks(
            {[&] { return commandRuns; }, [&](bool waiting) { said << waiting; }});
        int served = 0;
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (++served > 1) return;
            if (end == End::OtherCommits) other.Send("COMMIT");
            if (end == End::Stop) commandRuns = false;
            if (end == End::TimeOut) clock.Advance(t.dm.BusyTimeoutMs);
        });
        during.start(1);
        const TSqlResult r = RunSql(t.dm.Database(), insert);
        SetLockWaitHooks(window);
        EXPECT_EQ(served > 0, end != End::NoCommand);
        EXPECT_EQ(said, end == End::NoCommand ? QList<bool>() : QList<bool>({true, false}));
        EXPECT_EQ(r.Ok, end == End::OtherCommits);
        if (end == End::OtherCommits) EXPECT_EQ(other.Answer(), "ok");
        else {
            EXPECT_EQ(ClassifyDbError(r.Failure), TDbFailure::Locked);
            EXPECT_EQ(other.Run("COMMIT"), "ok");
        }
        EXPECT_EQ(t.Scalar("Select count(*) from Dept where DeptName='waited'").toInt(), end == End::OtherCommits);
        t.Exec("Delete from Dept where DeptName='waited'");
    }
}
