// Several PCs on one PostgreSQL database: two programs, each downloading from its own
// terminal, store records that partly repeat each other's at the same time.
#include "RecordsFixture.h"
#include "fakes/SimTcpServer.h"
#include <QProcess>

class SharedServer : public RecordsTest {
protected:
    DbEngine Engine() const override { return DbEngine::PostgreSQL; }
};

TEST_F(SharedServer, TwoProgramsStoringOverlappingRecordsInOnePostgreSQLDatabaseStoreEachOnce)
{
    DisconnectTerminal();   // the two other programs are the terminals' only clients
    SimTerminal other(TerminalId + 1);
    SimTcpServer otherServer(other);
    ASSERT_TRUE(otherServer.Listen());
    // The first terminal holds records 0..1199, the second 600..1799: 600 are on both,
    // as when a person's records reach two terminals' downloads (or one terminal is read twice).
    constexpr int perTerminal = 1200, overlap = 600, total = 2 * perTerminal - overlap;
    auto record = [](int i) {
        TSimRecord r;
        r.userId = quint64(i % 97 + 1);
        r.seconds = 760000000u + quint32(i) * 60;
        return r;
    };
    for (int i = 0; i < perTerminal; ++i) {
        sim.AddRecord(record(i));
        other.AddRecord(record(i + perTerminal - overlap));
    }

    QProcess first, second;
    for (auto [process, port, number] : {std::tuple{&first, server.Port(), 7}, {&second, otherServer.Port(), 8}}) {
        process->setWorkingDirectory(dir.path());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(RECORD_DOWNLOAD_PROBE, {database->ConnStr, QString::number(port), QString::number(number)});
    }
    for (QProcess* process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
    }
    otherServer.Stop();

    EXPECT_EQ(Rows(), total);
    EXPECT_EQ(Scalar("select count(*) from (select distinct Userid, CheckTime from Checkinout) d").toInt(), total);
    // Both terminals settled: every record of each is in the database.
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(other.NewRecordCount(), 0);
}
