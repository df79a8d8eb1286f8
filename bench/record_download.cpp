// Record download over loopback TCP from the simulated terminal into a new SQLite
// database: the whole path (ReadAllRecords), the bare exchanges (the same 0x40 frames,
// nothing stored) and StoreRecords alone, in records per second; the median of a few
// rounds. With --separate-process the terminal is also served by the fake-terminal
// program, as a terminal is a machine of its own, and both ratios are printed. Each
// round asks a fresh terminal, all of whose records are new: every whole path then
// ends as a download does, with the records made durable and the terminal told (0x4E).
// Usage: bench_record_download [records=100000] [--rounds 9] [--separate-process]
//        [--only whole|bare|store]   (one phase, e.g. under a profiler)
//        [--reply-delay-ms n]        (the terminal works n ms on every request)
//        [--postgresql]              (also into a throw-away PostgreSQL server it starts)
//        [--busy n]                  (n spinning processes beside it while it measures)
//        [--stored n]                (the database holds n earlier records of 20,000 persons,
//                                     the terminal's among them, as a site's after some years)
//        [--drop-index name]         (without that index of the records: what it costs)
#include "BenchBusy.h"
#include "BenchFigures.h"
#include "BenchTerminal.h"
#include "fakes/RecordReply.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <functional>
#include <vector>

namespace {

// Records the database holds before each round (--stored).
int StoredBefore = 0;
// An index of Checkinout dropped before each round (--drop-index).
QString DroppedIndex;

// The earlier records of a site: 20,000 persons (the terminal's 1..500 among them), one
// record every 10 seconds from 2015 on, all before the terminal's.
bool FillStored(QSqlQuery& q)
{
    if (!DroppedIndex.isEmpty() && !q.exec("Drop index " + DroppedIndex)) return false;
    if (StoredBefore <= 0) return true;
    const QString time = DM->IsServer() ? QStringLiteral("to_char(timestamp '2015-01-01' + i * interval '10 seconds', "
                                                         "'YYYY-MM-DD HH24:MI:SS')")
                                        : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 1420070400 + i * 10, 'unixepoch')");
    return q.exec(QStringLiteral("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid) "
                                 "Select CAST(1 + i % 20000 AS varchar(20)), %1, 'I', '2' from "
                                 "(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < %2) "
                                 "SELECT i FROM n) AS s")
                      .arg(time)
                      .arg(StoredBefore - 1))
        && (!DM->IsServer() || q.exec("Analyze Checkinout"));
}

// Opens the database of connStr with no record in it (a new SQLite file, or the
// records of a server's database deleted and their dead index entries vacuumed away:
// each round there stores keys of its own, so no insert meets an earlier round's).
bool OpenEmptyDatabase(const QString& connStr, const QString& file = {})
{
    DM->Close();
    for (const char* suffix : {"", "-wal", "-shm"})
        if (!file.isEmpty()) QFile::remove(file + suffix);
    DM->SchemaFile = QCoreApplication::applicationDirPath() + "/../bin/schema.sql";
    if (!QFile::exists(DM->SchemaFile)) DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open(connStr, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    UpgradeDatabase(*DM);
    LoadStatusTable(*DM, StatusItems);
    QSqlQuery q(DM->ADOConnection1);
    return q.exec("Delete from Checkinout") && (!DM->IsServer() || q.exec("Vacuum Checkinout")) && FillStored(q);
}

bool OpenNewDatabase(const QString& file) { return OpenEmptyDatabase("Provider=QSQLITE;Data Source=" + file, file); }

// A throw-away PostgreSQL server as the tests have it (scripts/pg-test-server.sh),
// started in a folder of its own, on a port the system assigns, and stopped at the end.
class TThrowAwayServer {
public:
    explicit TThrowAwayServer(const QString& state) : m_state(state) {}
    ~TThrowAwayServer()
    {
        if (m_started) Run("stop");
    }
    // The server's connection string; empty, with the reason on stderr, when none starts.
    QString Start()
    {
        m_started = true;
        // A port free a moment ago may be taken before the server binds it: then another.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) break;
            const QString port = QString::number(probe.serverPort());
            probe.close();
            Run("start", port);
            QFile connection(m_state + "/connection");
            if (connection.open(QIODevice::ReadOnly)) return QString::fromUtf8(connection.readAll()).trimmed();
        }
        QFile skipped(m_state + "/skipped");
        skipped.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "no PostgreSQL server: %s\n", skipped.readAll().constData());
        return {};
    }

private:
    void Run(const char* command, const QString& port = {})
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(HORVANE_SOURCE_DIR "/scripts/pg-test-server.sh"), command, m_state};
        if (!port.isEmpty()) arguments << port;
        script.start("bash", arguments);
        script.waitForFinished(120000);
    }
    QString m_state;
    bool m_started = false;
};

int CountRows()
{
    QSqlQuery q(DM->ADOConnection1);
    return q.exec("select count(*) from Checkinout") && q.next() ? q.value(0).toInt() - StoredBefore : -1;
}

bool ConnectTo(quint16 port, quint32 deviceId)
{
    SysParam.NETPort = port;
    CurMachine.LinkMode = lmNetwork;
    CurMachine.Address = "127.0.0.1";
    CurMachine.DeviceId = deviceId;
    if (ConnectTerminal()) return true;
    std::fprintf(stderr, "cannot connect to the simulated terminal\n");
    return false;
}

struct TPathFigures {
    std::vector<double> whole, bare;   // seconds per round
};

// One round of the bare exchanges and of the whole path against the terminal on port,
// into the database that openDatabase opens empty.
bool RunRound(const QString& only, quint16 port, quint32 deviceId, int records,
              const std::function<bool()>& openDatabase, TPathFigures& figures)
{
    FakeWindow form;
    form.curClientNumberText = "1";
    QElapsedTimer timer;
    if (only.isEmpty() || only == "bare") {
        if (!ConnectTo(port, deviceId)) return false;
        timer.start();
        if (ReadBareBatches(form, records) < 0) return false;
        figures.bare.push_back(timer.nsecsElapsed() / 1e9);
        DisconnectTerminal();
    }
    if (only.isEmpty() || only == "whole") {
        if (!openDatabase() || !ConnectTo(port, deviceId)) return false;
        timer.start();
        const bool ok = ReadAllRecords(form, "1[Bench]", CurMachine.DeviceId);
        figures.whole.push_back(timer.nsecsElapsed() / 1e9);
        DisconnectTerminal();
        const int rows = CountRows();
        if (!ok || rows != records) {
            std::fprintf(stderr, "download failed: %d rows; %s\n", rows, qPrintable(form.memo.join('\n')));
            return false;
        }
    }
    return true;
}

void PrintPath(const char* title, const TPathFigures& figures, int records, double target)
{
    const double whole = Median(figures.whole), bare = Median(figures.bare);
    const double batches = double(records + RecordBatchSize - 1) / RecordBatchSize;
    std::printf("%s\n", title);
    if (whole > 0)
        std::printf("  whole path (ReadAllRecords):  %.3f s  %8.0f records/s  %4.0f us a batch\n", whole,
                    records / whole, whole * 1e6 / batches);
    if (bare > 0)
        std::printf("  bare exchanges:               %.3f s  %8.0f records/s  %4.0f us a batch\n", bare, records / bare,
                    bare * 1e6 / batches);
    if (whole > 0 && bare > 0)
        std::printf("  ratio whole / bare:           %.2f                (target >= %.2f)\n", bare / whole, target);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("records", "Number of records (default 100000).");
    parser.addOptions({
        {"rounds", "Rounds; the median is printed.", "n", "9"},
        {"separate-process", "Also run with the terminal in a process of its own (fake-terminal)."},
        {"only", "Run one phase only: whole, bare or store.", "phase"},
        {"reply-delay-ms", "The terminal works n ms on every request before it answers.", "n", "0"},
        {"postgresql", "Also store into a throw-away PostgreSQL server (the whole path, terminal in this process)."},
        {"busy", "Spinning processes beside the bench while it measures (a busy PC).", "n", "0"},
        {"stored", "Earlier records in the database before each round.", "n", "0"},
        {"drop-index", "Drops this index of the records before each round.", "name"},
    });
    parser.process(app);
    const int records = parser.positionalArguments().isEmpty() ? 100000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const QString only = parser.value("only");
    const int replyDelayMs = parser.value("reply-delay-ms").toInt();
    StoredBefore = std::max(0, parser.value("stored").toInt());
    DroppedIndex = parser.value("drop-index");

    TBenchTerminal terminal(records);   // the program folder and the records of StoreRecords alone
    const QTemporaryDir& dir = terminal.dir;
    CurMachine.ClientNumber = 1;
    CurMachine.NewTimeFormat = true;
    CurMachine.RepairDone = true;
    TSeparateTerminal separate;
    const bool withSeparate = parser.isSet("separate-process");

    // The replies of StoreRecords alone, built in memory from the same records.
    std::vector<TReplyFrame> replies;
    const auto simRecords = terminal.sim.Records();
    for (size_t i = 0; i < simRecords.size(); i += RecordBatchSize) {
        std::vector<TAttRecord> batch;
        for (size_t k = i; k < std::min(simRecords.size(), i + RecordBatchSize); ++k) {
            const TSimRecord& s = simRecords[k];
            TAttRecord r;
            r.UserId = s.userId;
            r.Seconds = s.seconds;
            r.Flags = s.flags;
            r.Status = s.status;
            r.WorkCode = s.workCode;
            batch.push_back(r);
        }
        replies.push_back(RecordReply(batch));
    }

    const auto sqlite = [&] { return OpenNewDatabase(dir.filePath("whole.db")); };
    TThrowAwayServer pgServer(dir.filePath("pg-server"));
    const QString pgConnStr = parser.isSet("postgresql") ? pgServer.Start() : QString();
    if (parser.isSet("postgresql") && pgConnStr.isEmpty()) return 1;
    const auto postgresql = [&] { return OpenEmptyDatabase(pgConnStr); };
    const TBusyProcesses spinning(std::max(0, parser.value("busy").toInt()));

    TPathFigures inProcess, outOfProcess, onServer;
    std::vector<double> storeSeconds;
    FakeWindow form;
    form.curClientNumberText = "1";
    for (int round = 0; round < rounds; ++round) {
        if (only != "store") {
            SimTerminal sim;
            sim.GenerateRecords(records);
            sim.SetReplyDelay(replyDelayMs);
            SimTcpServer server(sim);
            if (!server.Listen()) {
                std::fprintf(stderr, "the simulated terminal cannot listen\n");
                return 1;
            }
            if (!RunRound(only, server.Port(), sim.DeviceId(), records, sqlite, inProcess)) return 1;
            server.Stop();
            if (!pgConnStr.isEmpty() && (only.isEmpty() || only == "whole")) {
                SimTerminal pgSim;
                pgSim.GenerateRecords(records, 760000000u + quint32(round) * quint32(records) * 60u);
                pgSim.SetReplyDelay(replyDelayMs);
                SimTcpServer pgTerminal(pgSim);
                if (!pgTerminal.Listen() || !RunRound("whole", pgTerminal.Port(), pgSim.DeviceId(), records, postgresql, onServer))
                    return 1;
            }
            if (withSeparate && (!separate.Start(records, replyDelayMs) || !RunRound(only, separate.Port(), separate.DeviceId(),
                                                                       records, sqlite, outOfProcess)))
                return 1;
            separate.Stop();
        }
        if (only.isEmpty() || only == "store") {
            if (!OpenNewDatabase(dir.filePath("store.db"))) return 1;
            QElapsedTimer timer;
            timer.start();
            int stored = 0;
            {
                TRecordStore store(form);   // as a download stores its batches
                for (const TReplyFrame& reply : replies) stored += store.Store(reply, RecordBatchSize).Inserted;
            }
            storeSeconds.push_back(timer.nsecsElapsed() / 1e9);
            if (stored != records || CountRows() != records) {
                std::fprintf(stderr, "StoreRecords stored %d of %d\n", stored, records);
                return 1;
            }
        }
    }
    DM->Close();

    std::printf("records: %d, median of %d rounds, the terminal answering after %d ms, %d records stored before%s\n",
                records, rounds, replyDelayMs, StoredBefore,
                DroppedIndex.isEmpty() ? "" : qPrintable(", without the index " + DroppedIndex));
    if (only != "store") {
        PrintPath("terminal in this process:", inProcess, records, 0.6);
        if (withSeparate) PrintPath("terminal in a separate process (fake-terminal):", outOfProcess, records, 0.95);
        if (!onServer.whole.empty()) {
            PrintPath("into PostgreSQL (throw-away server on loopback), terminal in this process:", onServer, records, 0);
            // A terminal's pace hides the server's round trips: the targets hold at 1 and 5 ms.
            const char* target = replyDelayMs >= 5 ? "  (target >= 0.98)" : replyDelayMs >= 1 ? "  (target >= 0.9)" : "";
            std::printf("PostgreSQL / SQLite whole path: %.2f%s\n", Median(inProcess.whole) / Median(onServer.whole),
                        target);
        }
    }
    if (!storeSeconds.empty()) {
        const double store = Median(storeSeconds);
        std::printf("StoreRecords alone:             %.3f s  %8.0f rows/s     %4.0f us a batch  (target >= 150000)\n",
                    store, records / store, store * 1e6 / double(replies.size()));
    }
    return 0;
}
