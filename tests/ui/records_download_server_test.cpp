// The main window's record download into a PostgreSQL database that several PCs share.
#include "ui/DownloadFixture.h"
#include "TestDatabases.h"
#include <utility>

TEST_F(DownloadFixture, ReadAllRecordsIntoASharedPostgreSQLDatabase)
{
    ServerTestDatabase database;
    if (database.ConnStr.isEmpty()) GTEST_SKIP() << "PostgreSQL: " << database.whyNot.toStdString();
    // The program on the server, as after the connection dialog and a new start.
    DM->Close();
    DM->SchemaFile = QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql");
    QString error;
    ASSERT_TRUE(DM->Open(database.ConnStr, &error)) << error.toStdString();
    EXPECT_TRUE(DM->CreatedNew);
    UpgradeDatabase();
    EXPECT_TRUE(DM->UpgradeErrors.isEmpty()) << DM->UpgradeErrors.join('\n').toStdString();

    sim.GenerateRecords(60);
    AddSim("7", "Gate");
    Reload();
    w->Records().S_ReadRecClick();
    EXPECT_EQ(StoredRecords(), 60);
    EXPECT_EQ(MemoTexts().last(), U8("7[Gate]读取考勤记录完成，记录总数：60 ，读取成功：60 "));
    EXPECT_EQ(sim.NewRecordCount(), 0);
    // A second download of every record finds each stored and doubles none.
    w->Records().S_ReadRecClick();
    EXPECT_EQ(StoredRecords(), 60);
    ExpectIdle();

    // The server drops the connection: the next download opens it again and stores.
    ASSERT_TRUE(database.DropConnections()) << database.whyNot.toStdString();
    sim.GenerateRecords(30, 760000000 + 86400);   // the next day's records
    w->Records().S_ReadRecClick();
    EXPECT_EQ(StoredRecords(), 90);
    EXPECT_EQ(sim.NewRecordCount(), 0);
    ExpectIdle();

    // The server drops the connection in the middle of a download: the download fails
    // with the reason in the program's words, never an empty line, and settles nothing.
    sim.GenerateRecords(60, 760000000 + 2 * 86400);
    bool dropped = false;
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& request) {
        if (request.command == CmdReadRecords && !std::exchange(dropped, true)) {
            EXPECT_TRUE(database.DropConnections());
        }
    });
    w->Records().S_ReadRecClick();
    sim.SetAfterReply({});
    ASSERT_TRUE(dropped);
    const QStringList memo = MemoTexts();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo[memo.size() - 3], U8("7[Gate]读取考勤记录失败"));
    EXPECT_TRUE(memo[memo.size() - 2].startsWith(U8("7[Gate]读取考勤记录不完整，终端声明：150 ，"))) << memo[memo.size() - 2].toStdString();
    EXPECT_EQ(memo.last(), U8("7[Gate]与数据库服务器的连接已断开，下一个命令将重新连接。"));
    EXPECT_EQ(sim.NewRecordCount(), 60) << "nothing is settled";
    ExpectIdle();
    DM->Close();
}
