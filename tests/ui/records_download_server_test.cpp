// The main window's record download into a PostgreSQL database that several PCs share.
#include "ui/DownloadFixture.h"
#include "TestDatabases.h"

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
    // A second download finds every record stored and doubles none.
    sim.GenerateRecords(60);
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
    DM->Close();
}
