// Horvane's program block in a process of its own (horvane-probe runs the same steps as
// main), ended by SIGTERM in the middle of a record download from the simulated terminal:
// the download stops as Stop stops it, the window closes as a confirmed close does, the
// database is closed and the run marker removed.
#include "ui/GuiTestSupport.h"

#include "core/UnitDM.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/Frame.h"

#include <QProcess>
#include <atomic>
#include <csignal>

TEST(StopSignal, SigtermDuringADownloadEndsTheProgramAsItsCloseDoes)
{
    TAppFolder folder;
    SimTerminal sim{12345};
    constexpr int total = 1000;
    sim.GenerateRecords(total);
    SimTcpServer server{sim};
    ASSERT_TRUE(server.Listen());
    folder.write("RODedir.dat", QString("[SYSCONTROL]\nNETPort=%1\n").arg(server.Port()));

    // The signal is sent while the terminal answers the second batch.
    std::atomic<qint64> pid{0};
    std::atomic<int> reads{0};
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command == CmdReadRecords && ++reads == 2 && pid > 0) ::kill(pid_t(pid.load()), SIGTERM);
    });
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Also the main program's start learns the code page from the locale's name alone.
    env.insert("LC_ALL", "zh_TW.UTF-8");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(HORVANE_PROBE), {folder.path(), "--download"});
    ASSERT_TRUE(probe.waitForStarted(30000));
    pid = probe.processId();
    ASSERT_TRUE(probe.waitForFinished(60000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(probe.exitCode(), 0) << out;
    EXPECT_NE(out.find("code page 950\n"), std::string::npos) << out;

    EXPECT_FALSE(QFile::exists(folder.file("Horvane.running")));
    EXPECT_FALSE(QFile::exists(folder.file("Att2003.db-wal")));
    EXPECT_FALSE(QFile::exists(folder.file("Att2003.db-shm")));
    // The close handler ran: it wrote its keys.
    EXPECT_TRUE(folder.read("RODedir.dat").contains("LastRunTime=")) << out;

    // What was committed stays; the terminal settled nothing, so it still has every record.
    TDM db;
    ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
    const int stored = RunSql(db.Database(), "Select count(*) from Checkinout").Value().toInt();
    db.Close();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, total);
    for (const TSimRequest& r : sim.Requests()) EXPECT_NE(r.command, CmdClearRecords);
    EXPECT_EQ(sim.NewRecordCount(), total);
}
