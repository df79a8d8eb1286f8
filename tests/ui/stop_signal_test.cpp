// Horvane's program block in a process of its own (horvane-probe runs the same steps as
// main), ended by SIGTERM or by the user's close in the middle of a record download from
// the simulated terminal, or by SIGTERM in the middle of a staff deletion, or by its close
// while a name's look-up never ends, or by either while a terminal is silent: the command
// stops as Stop stops it, the window closes as a confirmed close does, the database is
// closed and the run marker removed.
#include "ui/GuiTestSupport.h"
#include "TestDatabases.h"
#include "ui/window/MainControllers.h"

#include "core/UnitDM.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/Frame.h"
#include "terminal/formats/TemplateFolder.h"

#include <QProcess>
#include <QSet>
#include <QSqlRecord>
#include <atomic>
#include <csignal>
#include <future>

namespace {
// The program ended as its close does: no run marker, the database folded back into its
// file, the close handler's keys written. Returns the records the download stored.
int ExpectEndedAsClosed(const TAppFolder& folder, const std::string& out)
{
    EXPECT_FALSE(QFile::exists(folder.file("Horvane.running")));
    EXPECT_FALSE(QFile::exists(folder.file("Att2003.db-wal")));
    EXPECT_FALSE(QFile::exists(folder.file("Att2003.db-shm")));
    EXPECT_TRUE(folder.read("RODedir.dat").contains("LastRunTime=")) << out;
    TDM db;
    EXPECT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
    const int stored = RunSql(db.Database(), "Select count(*) from Checkinout").Value().toInt();
    db.Close();
    return stored;
}

// The run ended as stopped for the program's end, in the memo and thus on the status
// line: never as ended by the stop button, nor as failed, whichever came first, the
// signal's mark or its handling in the message loop.
void ExpectRunStopped(const std::string& out)
{
    const QString memo = QString::fromStdString(out);
    EXPECT_TRUE(memo.contains(QString::fromUtf8("运行已停止：程序正在退出"))) << out;
    EXPECT_FALSE(memo.contains(QString::fromUtf8("结束当前操作"))) << out;
    EXPECT_FALSE(memo.contains(QString::fromUtf8("操作未能全部完成"))) << out;
}

// A terminal of 1000 new records on loopback, and the probe that downloads from it.
struct StopSignal : ::testing::Test {
    static constexpr int total = 1000;
    TAppFolder folder;
    SimTerminal sim{12345};
    SimTcpServer server{sim};
    QProcess probe;
    std::atomic<qint64> pid{0};
    std::atomic<int> reads{0};

    StopSignal()
    {
        sim.GenerateRecords(total);
        EXPECT_TRUE(server.Listen());
        folder.write("RODedir.dat", QString("[SYSCONTROL]\nNETPort=%1\n").arg(server.Port()));
    }
    // Starts the probe's download; its pid is known once this returns true.
    bool StartProbe(const QStringList& options)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(HORVANE_PROBE), QStringList{folder.path()} + options);
        if (!probe.waitForStarted(30000)) return false;
        pid = probe.processId();
        return true;
    }
};
}

TEST_F(StopSignal, SigtermDuringADownloadEndsTheProgramAsItsCloseDoes)
{
    // The signal is sent while the terminal answers the second batch.
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command == CmdReadRecords && ++reads == 2 && pid > 0) ::kill(pid_t(pid.load()), SIGTERM);
    });
    ASSERT_TRUE(StartProbe({}));
    ASSERT_TRUE(probe.waitForFinished(60000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(probe.exitCode(), 0) << out;

    ExpectRunStopped(out);
    // What was committed stays; the terminal settled nothing, so it still has every record.
    const int stored = ExpectEndedAsClosed(folder, out);
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, total);
    for (const TSimRequest& r : sim.Requests()) EXPECT_NE(r.command, CmdClearRecords);
    EXPECT_EQ(sim.NewRecordCount(), total);
}

// The user closes the window while the terminal works on the third batch: the close asks
// once, the download gives that batch up and stops as Stop stops it, and the window
// closes when the link is let go. The terminal holds its reply until the question was
// answered.
TEST_F(StopSignal, ClosingTheWindowDuringADownloadStopsItFirst)
{
    std::promise<void> answered;
    std::shared_future<void> closeAnswered = answered.get_future().share();
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command != CmdReadRecords || ++reads != 3 || pid == 0) return;
        ::kill(pid_t(pid.load()), SIGUSR1);
        closeAnswered.wait_for(std::chrono::seconds(30));
    });
    ASSERT_TRUE(StartProbe({"--close-on-usr1"}));
    const QByteArray question = "box: " + QStringLiteral("确定要退出通讯软件吗？").toUtf8();
    QByteArray out;
    while (!out.contains(question) && probe.waitForReadyRead(30000)) out += probe.readAllStandardOutput();
    answered.set_value();
    ASSERT_TRUE(out.contains(question)) << out.toStdString();
    ASSERT_TRUE(probe.waitForFinished(60000));
    out += probe.readAllStandardOutput();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count(question), 1) << out.toStdString();
    ExpectRunStopped(out.toStdString());

    // The batches before it were stored, no later one was asked for, and nothing was settled.
    EXPECT_EQ(ExpectEndedAsClosed(folder, out.toStdString()), 50);
    EXPECT_EQ(reads, 3);
    for (const TSimRequest& r : sim.Requests()) EXPECT_NE(r.command, CmdClearRecords);
    EXPECT_EQ(sim.NewRecordCount(), total);
}

// A terminal that took the connection falls silent, from its first request or at the
// second batch, on a clock that nothing moves: no time-out would ever end the exchange.
// A stop signal, or a confirmed close, gives it up at once: the program ends as its close
// does, keeps the batch it stored and sends nothing after the silence, nor settles anything.
TEST_F(StopSignal, AStopSignalOrAConfirmedCloseGivesUpAnExchangeWithASilentTerminal)
{
    const struct {
        const char* what;
        int signal;            // sent as the silent request comes
        int silentRead;        // the record read that gets no answer; 0: every request, from the first
        int stored;
    } cases[] = {
        {"a stop signal, silent from the start", SIGTERM, 0, 0},
        {"a confirmed close, silent at the second batch", SIGUSR1, 2, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAppFolder program;   // a database of its own
        program.write("RODedir.dat", folder.read("RODedir.dat"));
        sim.ClearRequests();
        sim.ClearScript();
        reads = 0;
        pid = 0;
        if (c.silentRead == 0) sim.ScriptTimes(1000, TSimFault::Silent());
        else {
            sim.ScriptTimes(c.silentRead - 1, TSimFault(), CmdReadRecords);
            sim.Script(TSimFault::Silent(), CmdReadRecords);
        }
        std::atomic<int> requests{0};
        sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
            ++requests;
            const bool silent =
                c.silentRead == 0 ? requests == 1 : r.command == CmdReadRecords && ++reads == c.silentRead;
            if (silent && pid > 0) ::kill(pid_t(pid.load()), c.signal);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        QStringList options{program.path(), "--held-clock"};
        if (c.signal == SIGUSR1) options << "--close-on-usr1";
        probe.start(QStringLiteral(HORVANE_PROBE), options);
        ASSERT_TRUE(probe.waitForStarted(30000));
        pid = probe.processId();
        // Held for ever without the give-up: the test's own time-out ends it then.
        const bool ended = probe.waitForFinished(60000);
        if (!ended) {
            probe.kill();
            probe.waitForFinished(30000);
        }
        sim.SetAfterReply(nullptr);
        const std::string out = probe.readAllStandardOutput().toStdString();
        ASSERT_TRUE(ended) << out;
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(probe.exitCode(), 0) << out;
        EXPECT_EQ(ExpectEndedAsClosed(program, out), c.stored);
        ExpectRunStopped(out);
        // Nothing went out after the silent request.
        const std::vector<TSimRequest> sent = sim.Requests();
        ASSERT_FALSE(sent.empty());
        if (c.silentRead == 0) EXPECT_EQ(sent.size(), 1u) << out;
        else EXPECT_EQ(sent.back().command, CmdReadRecords);
        EXPECT_EQ(reads, c.silentRead);
        for (const TSimRequest& r : sent) EXPECT_NE(r.command, CmdClearRecords);
        EXPECT_EQ(sim.NewRecordCount(), total);
    }
}

// The window closes while the look-up of the terminal's name is still on its way, its
// name server never answering: the program ends with its window, as its close does,
// and the download said why the terminal was not reached.
TEST_F(StopSignal, TheProgramEndsWithItsWindowWhateverLookUpsAreOnTheirWay)
{
    ASSERT_TRUE(StartProbe({"--stalled-name"}));
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("连接不到机器：gate-terminal:%1（主机名未能及时解析）").arg(server.Port())))
        << out.toStdString();
    EXPECT_EQ(ExpectEndedAsClosed(folder, out.toStdString()), 0);
}

// The window closes while the speech thread is held by a sound device that never
// answers: the program ends with its window all the same, as its close does.
TEST_F(StopSignal, TheProgramEndsWithItsWindowWhileSpeechIsHeld)
{
    ASSERT_TRUE(StartProbe({"--stuck-voice"}));
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the program outlived its window";
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    ExpectEndedAsClosed(folder, out.toStdString());
}

// SIGTERM in the middle of an export, in each format: the export stops and says so with
// the rows it wrote, the program ends as its close does, the earlier file under the
// chosen name stays as it was and no temporary is left beside it.
TEST_F(StopSignal, SigtermDuringAnExportLeavesTheChosenFileAsItWas)
{
    const QStringList extensions{"txt", "csv", "xlsx"};
    for (int format = 0; format < 3; ++format) {
        SCOPED_TRACE(extensions[format].toStdString());
        QTemporaryDir target;
        const QString file = target.filePath("records." + extensions[format]);
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();
        TAppFolder program;   // a database of its own: each run stores the same records
        program.write("RODedir.dat", folder.read("RODedir.dat"));
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        exporter.setProcessEnvironment(env);
        exporter.start(QStringLiteral(HORVANE_PROBE), {program.path(), "--export", QString::number(format), file});
        QByteArray out;
        while (!out.contains("exporting\n") && exporter.waitForReadyRead(30000)) out += exporter.readAllStandardOutput();
        ASSERT_TRUE(out.contains("exporting\n")) << out.toStdString();
        ::kill(pid_t(exporter.processId()), SIGTERM);
        ASSERT_TRUE(exporter.waitForFinished(60000));
        out += exporter.readAllStandardOutput();
        ASSERT_EQ(exporter.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(exporter.exitCode(), 0) << out.toStdString();
        const QString told = QStringLiteral("导出已在写出 256 条记录后停止，文件“ %1 ”未写入。").arg(file);
        EXPECT_TRUE(out.contains(("box: " + told).toUtf8())) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("记录已成功导出").toUtf8())) << out.toStdString();
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "earlier export");
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"records." + extensions[format]});
        ExpectEndedAsClosed(program, out.toStdString());
    }
}

// A stop signal in the middle of deleting 300 persons: the deletion ends after the person
// in hand instead of running through everyone, the program ends as its close does, and
// each person is whole or wholly gone (their rows and their template file together).
TEST_F(StopSignal, SigtermDuringAStaffDeletionEndsItAfterThePersonInHand)
{
    constexpr int persons = 300;
    ASSERT_TRUE(StartProbe({"--delete-staff", QString::number(persons)}));
    ASSERT_TRUE(probe.waitForFinished(120000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out;
    ASSERT_EQ(probe.exitCode(), 0) << out;
    ExpectEndedAsClosed(folder, out);

    TDM db;
    ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
    auto ids = [&](const char* table) {
        QSet<QString> found;
        for (const QSqlRecord& row : RunSql(db.Database(), QString("Select Userid from %1").arg(table)).Rows)
            found << row.value(0).toString();
        return found;
    };
    const QSet<QString> stored = ids("Userinfo");
    EXPECT_EQ(ids("UserPower"), stored);
    EXPECT_EQ(ids("Checkinout"), stored);
    db.Close();
    for (int id = 1; id <= persons; ++id)
        EXPECT_EQ(QFile::exists(TemplateFilePath(folder.path() + "/", quint64(id), 1)), stored.contains(QString::number(id)))
            << id;
    // The signal came once a tenth had gone; the rest stayed.
    EXPECT_LE(stored.size(), persons - persons / 10);
    EXPECT_GT(stored.size(), 0);
}

// A kill (-9) after a group of persons was committed and before their template files
// went: the next start takes exactly the files of the persons whose rows are gone. The
// persons still stored keep theirs, and so does a file imported for a person the
// database does not hold yet.
TEST_F(StopSignal, AKillBetweenADeletionsCommitAndItsFilesIsFinishedAtTheNextStart)
{
    constexpr int persons = 40;
    const QString imported = TemplateFilePath(folder.path() + "/", 999, 1);
    TFingerTemplate data{};
    ASSERT_TRUE(WriteTemplateFile(imported, data));
    {
        // From a stick, before its person: it waits for the number's first person.
        QFile marker(folder.path() + "/Template/999.gen");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly) && marker.write("waiting\n") == 8);
    }
    // Groups of 1, 2, 4 and 8 persons: the kill comes once the fourth is committed.
    ASSERT_TRUE(StartProbe({"--delete-staff", QString::number(persons), "--kill-after-commit", "4"}));
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardOutput().toStdString();

    auto stored = [&] {
        TDM db;
        EXPECT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
        QSet<QString> ids;
        for (const QSqlRecord& row : RunSql(db.Database(), "Select Userid from Userinfo").Rows) ids << row.value(0).toString();
        db.Close();
        return ids;
    };
    const QSet<QString> kept = stored();
    ASSERT_EQ(kept.size(), persons - 15);
    auto file = [&](int id) { return TemplateFilePath(folder.path() + "/", quint64(id), 1); };
    // The four groups' persons are gone from the database, their files not yet (they go
    // once the deletion is through): they are no one's, so no person of those numbers
    // finds them.
    {
        TDM db;
        ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
        const auto fingers = TTemplateFolder(folder.path() + "/", TemplateOwnersOf(db.Database())).Fingers();
        ASSERT_TRUE(fingers);
        int left = 0;
        for (int id = 1; id <= persons; ++id) {
            EXPECT_EQ(fingers->contains(QString::number(id)), kept.contains(QString::number(id))) << id;
            left += QFile::exists(file(id)) && !kept.contains(QString::number(id));
        }
        EXPECT_EQ(left, 15);
        db.Close();
    }

    {
        TFrmMain window;
        ASSERT_TRUE(window.FormCreate(folder.path()));
    }
    DM->Close();
    for (int id = 1; id <= persons; ++id) EXPECT_EQ(QFile::exists(file(id)), kept.contains(QString::number(id))) << id;
    EXPECT_TRUE(QFile::exists(imported));
    EXPECT_EQ(stored(), kept);
}

// A stop signal while the start after an unclean end reads the whole file (the check held
// there, the window shown): the program ends as its close does, at once, and the run's
// marker stays, so that the next start reads the file again.
TEST(StopSignalDuringTheStart, TheWholeFileCheckIsGivenUpAndLeftForTheNextStart)
{
    TAppFolder folder;
    {
        TDM db;   // the database, made as a start makes it
        ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
    }
    folder.write("Horvane.running", "running\n");   // left by a run that was killed
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(HORVANE_PROBE), {folder.path(), "--idle", "--hold-check"});
    ASSERT_TRUE(probe.waitForStarted(30000));
    QByteArray out;
    while (!out.contains("checking\n") && probe.waitForReadyRead(30000)) out += probe.readAllStandardOutput();
    ASSERT_TRUE(out.contains("checking\n")) << out.toStdString();
    ::kill(pid_t(probe.processId()), SIGTERM);
    const bool ended = probe.waitForFinished(60000);
    if (!ended) probe.kill();
    out += probe.readAllStandardOutput();
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("idle\n")) << out.toStdString();
    EXPECT_TRUE(QFile::exists(folder.file("Horvane.running"))) << "the next start reads the whole file";
    EXPECT_FALSE(QFile::exists(folder.file("Att2003.db-wal")));
    EXPECT_TRUE(folder.read("RODedir.dat").contains("LastRunTime=")) << out.toStdString();
}

// A stop signal while a box stands open, shown for real and answered by no one: the
// notice of a database whose page was overwritten (met as the window shows its views),
// the notice of a start that refused a database cut short, and the exit question. The
// program ends, the box going as Escape would close it.
TEST(StopSignalWithABox, TheProgramEndsWhateverBoxStandsOpen)
{
    const auto damagePage = [](const QString& file) {
        TDM db;
        ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + file));
        for (int i = 1; i <= 50; ++i)
            ASSERT_TRUE(RunSql(db.Database(), "insert into Userinfo(Userid,Name,Deptid) values(?,?,1)",
                               {QString::number(i), QString("P%1").arg(i)}).Ok);
        const qint64 page = RunSql(db.Database(), "select rootpage from sqlite_master where name='Userinfo'").Value().toLongLong();
        const qint64 pageSize = RunSql(db.Database(), "PRAGMA page_size").Value().toLongLong();
        db.Close();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
    };
    const struct {
        const char* what;
        std::function<void(const QString& file)> prepare;
        bool askClose;   // the exit question is asked first
        QString box;
    } cases[] = {
        {"a damaged page", damagePage, false, QString::fromUtf8("数据库文件已损坏：")},
        {"a refused start", [](const QString& file) { ASSERT_TRUE(CutDatabaseShort(file)); }, false,
         QString::fromUtf8("数据库连接失败，请用备份替换损坏的数据库文件")},
        {"the exit question", nullptr, true, QString::fromUtf8("确定要退出通讯软件吗？")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAppFolder folder;
        {
            TDM db;   // the database, made as a start makes it
            ASSERT_TRUE(db.Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db")));
        }
        if (c.prepare) c.prepare(folder.file("Att2003.db"));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        QStringList options{folder.path(), "--idle", "--real-boxes"};
        if (c.askClose) options << "--close-on-usr1";
        probe.start(QStringLiteral(HORVANE_PROBE), options);
        ASSERT_TRUE(probe.waitForStarted(30000));
        QByteArray out;
        const auto waitFor = [&](const QByteArray& what) {
            while (!out.contains(what) && probe.waitForReadyRead(30000)) out += probe.readAllStandardOutput();
            return out.contains(what);
        };
        if (c.askClose) {
            ASSERT_TRUE(waitFor("idle\n")) << out.toStdString();
            ::kill(pid_t(probe.processId()), SIGUSR1);
        }
        ASSERT_TRUE(waitFor("shown: " + c.box.toUtf8())) << out.toStdString();
        ::kill(pid_t(probe.processId()), SIGTERM);
        // Held for ever without the end: the test's own time-out ends it then.
        const bool ended = probe.waitForFinished(60000);
        if (!ended) {
            probe.kill();
            probe.waitForFinished(30000);
        }
        out += probe.readAllStandardOutput();
        ASSERT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_FALSE(QFile::exists(folder.file("Horvane.running")));
    }
}
