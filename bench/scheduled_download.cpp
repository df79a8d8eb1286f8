// The record download as the running program makes it on its schedule (the main
// window, shown off-screen, whose Timer3 tick walks every terminal row) against the
// ceiling of the link: a trivial client that pulls the same new records from the same
// simulated terminal with blocking reads (no event loop, no trace, no database). The
// terminal is the fake-terminal program in a process of its own, started afresh for
// each turn so that all of its records are new; both figures include the connect.
// The processor time of the program's thread during its download is printed too: on a
// loaded machine it varies less than the wall-clock time. So is the trivial client's:
// what a thread that sleeps in a blocking read costs per record on this machine.
// The terminal answers at once, or after 1 and 5 ms as real terminals take longer: the
// ratio of the program to the trivial client is printed for each.
// Usage: bench_scheduled_download [records=100000] [--rounds 5] [--only program|client]
//        [--reply-delay-ms n]   (one delay only; default 0, 1 and 5)
//        [--busy n]             (n spinning processes beside it while it measures)
#include "BenchBusy.h"
#include "BenchFigures.h"
#include "BenchTerminal.h"
#include "core/UnitDM.h"
#include "platform/Clock.h"
#include "terminal/formats/AttRecord.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/TerminalList.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <ctime>
#include <map>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

bool ReadExactly(int fd, quint8* buffer, int length)
{
    for (int done = 0; done < length;) {
        const ssize_t got = ::read(fd, buffer + done, size_t(length - done));
        if (got <= 0) return false;
        done += int(got);
    }
    return true;
}

// The trivial client: the new records in 0x40 batches over a blocking socket, each
// reply read by its announced length. Seconds, or -1 when the terminal fails it.
double TrivialPull(quint16 port, quint32 deviceId, int records)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    TCommandFrame request;
    quint8 reply[MaxFrameSize];
    int read = 0;
    for (quint8 control = BatchFirstNew; ok && read < records; control = BatchNext) {
        const char data[2] = {char(control), char(std::min(RecordBatchSize, records - read))};
        request.Build(deviceId, CmdReadRecords, QByteArray(data, 2));
        ok = ::write(fd, request.Bytes.data(), size_t(request.Length)) == request.Length
             && ReadExactly(fd, reply, ReplyHeaderSize);
        const int length = reply[7] << 8 | reply[8];
        ok = ok && length >= 1 && length <= MaxReplyData && ReadExactly(fd, reply + ReplyHeaderSize, length + 2);
        const int got = ok ? std::min<int>(reply[ReplyHeaderSize], (length - 1) / AttRecordSize) : 0;
        ok = got > 0;
        read += got;
    }
    ::close(fd);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (ok) return seconds;
    std::fprintf(stderr, "the trivial client failed after %d records\n", read);
    return -1;
}

// Wall-clock time that runs on from the time it is set to (the schedule's minute).
class TScheduleClock : public Clock {
public:
    void Set(const QDateTime& at)
    {
        m_at = at;
        m_since.start();
    }
    QDateTime now() const override { return m_at.addMSecs(m_since.elapsed()); }

private:
    QDateTime m_at;
    QElapsedTimer m_since;
};

int Scalar(const QString& sql)
{
    QSqlQuery q(DM->Database());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// One scheduled download of every row: the tick of the set time, as Timer3 gives it.
// Seconds, or -1 when not every record was stored.
double ScheduledDownload(TFrmMain& window, TScheduleClock& clock, int records, double* cpuSeconds)
{
    const QDate day(2026, 3, 2);
    clock.Set(QDateTime(day, QTime(11, 59, 59)));
    window.Records().ScheduleAutoDownload();
    clock.Set(QDateTime(day, QTime(12, 0, 0)));
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuSeconds();
    window.Records().Timer3Timer();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *cpuSeconds = ThreadCpuSeconds() - cpuStart;
    const int stored = Scalar("Select count(*) from Checkinout");
    if (stored == records) return seconds;
    std::fprintf(stderr, "the scheduled download stored %d of %d records:\n%s\n", stored, records,
                 qPrintable(window.findChild<QPlainTextEdit*>("cx_info")->toPlainText()));
    return -1;
}


// The medians of one reply delay: seconds of each side, processor seconds of the program.
struct TDelayFigures {
    double program = 0, programCpu = 0, client = 0, clientCpu = 0;
};

bool RunDelay(TFrmMain& window, TScheduleClock& clock, int records, int rounds, int replyDelayMs,
              const QString& only, TDelayFigures& figures)
{
    TSeparateTerminal terminal;
    std::vector<double> program, programCpu, client, clientCpu;
    for (int round = 0; round < rounds; ++round) {
        if (only != "program") {
            if (!terminal.Start(records, replyDelayMs)) return false;
            const double cpuStart = ThreadCpuSeconds();
            const double seconds = TrivialPull(terminal.Port(), terminal.DeviceId(), records);
            if (seconds < 0) return false;
            client.push_back(seconds);
            clientCpu.push_back(ThreadCpuSeconds() - cpuStart);
        }
        if (only != "client") {
            if (!terminal.Start(records, replyDelayMs)) return false;
            // The terminal's row, and an empty record table as before a first download.
            SysParam.NETPort = terminal.Port();
            QSqlQuery q(DM->Database());
            q.exec("Delete from Checkinout");
            q.exec("Delete from FingerClient");
            q.exec(QStringLiteral("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress) "
                                  "values ('1', 'Bench', %1, 1, '127.0.0.1')")
                       .arg(terminal.DeviceId()));
            q.exec("Delete from BasePara");
            q.exec("Insert into BasePara (Company, IsAutoDownRec, DownRecTime) values ('Bench', 1, '12:00')");
            q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            q.finish();
            window.Rows().Clear();
            window.Terminals().LoadTerminalList();
            double cpu = 0;
            const double seconds = ScheduledDownload(window, clock, records, &cpu);
            if (seconds < 0) return false;
            program.push_back(seconds);
            programCpu.push_back(cpu);
        }
        terminal.Stop();
    }
    figures = {Median(program), Median(programCpu), Median(client), Median(clientCpu)};
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("records", "Number of records (default 100000).");
    parser.addOptions({
        {"rounds", "Rounds; the median is printed.", "n", "5"},
        {"only", "Run one side only: program or client.", "side"},
        {"reply-delay-ms", "Only this reply delay of the terminal (default: 0, 1 and 5 ms).", "n"},
        {"busy", "Spinning processes beside the bench while it measures (a busy PC).", "n", "0"},
    });
    parser.process(app);
    const int records = parser.positionalArguments().isEmpty() ? 100000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());
    const QString only = parser.value("only");
    const std::vector<int> delays =
        parser.isSet("reply-delay-ms") ? std::vector<int>{parser.value("reply-delay-ms").toInt()} : std::vector<int>{0, 1, 5};

    // A fresh program folder with the empty database's schema, as installed.
    QTemporaryDir folder;
    QFile::copy(QCoreApplication::applicationDirPath() + "/../bin/schema.sql", folder.filePath("schema.sql"))
        || QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    TScheduleClock clock;
    setClock(&clock);
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen()) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    window.show();
    QCoreApplication::processEvents();

    const int busy = std::max(0, parser.value("busy").toInt());
    const TBusyProcesses spinning(busy);
    std::printf("records: %d, median of %d rounds, the terminal in a separate process (fake-terminal), "
                "%d spinning processes beside\n",
                records, rounds, busy);
    std::vector<TDelayFigures> figures(delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        if (!RunDelay(window, clock, records, rounds, delays[i], only, figures[i])) return 1;
        const TDelayFigures& f = figures[i];
        std::printf("terminal answering after %d ms:\n", delays[i]);
        if (f.program > 0)
            std::printf("  the program's scheduled download:  %.3f s  %8.0f records/s  (its thread's processor time %.3f s)\n",
                        f.program, records / f.program, f.programCpu);
        if (f.client > 0)
            std::printf("  a trivial client (the ceiling):    %.3f s  %8.0f records/s\n", f.client, records / f.client);
        std::fflush(stdout);
    }
    // The targets of a real terminal's pace; at 0 ms the program's own work is what counts.
    const std::map<int, const char*> targets{{0, "(no target; processor time below)"}, {1, "(target >= 0.95)"},
                                             {5, "(target >= 0.98)"}};
    for (size_t i = 0; i < delays.size(); ++i) {
        const TDelayFigures& f = figures[i];
        if (f.program > 0 && f.client > 0) {
            const auto target = targets.find(delays[i]);
            std::printf("ratio at %d ms: %.2f  %s\n", delays[i], f.client / f.program,
                        target != targets.end() ? target->second : "");
        }
    }
    // Waiting for a slower terminal should cost no processor time. The trivial client's
    // figure beside it is the floor: what sleeping until a reply costs here whatever the program.
    const auto atZero = std::find(delays.begin(), delays.end(), 0);
    const TDelayFigures* zero = atZero != delays.end() ? &figures[size_t(atZero - delays.begin())] : nullptr;
    for (size_t i = 0; i < delays.size(); ++i) {
        const TDelayFigures& f = figures[i];
        if (f.program <= 0) continue;
        std::printf("processor time per record at %d ms: %.2f us", delays[i], f.programCpu * 1e6 / records);
        if (delays[i] != 0 && zero && zero->programCpu > 0)
            std::printf("  (%.2fx the 0 ms figure; target at 5 ms <= 1.25x)", f.programCpu / zero->programCpu);
        std::printf("\n");
    }
    for (size_t i = 0; i < delays.size(); ++i) {
        const TDelayFigures& f = figures[i];
        if (f.client <= 0) continue;
        std::printf("a trivial client's processor time per record at %d ms: %.2f us", delays[i], f.clientCpu * 1e6 / records);
        if (delays[i] != 0 && zero && zero->clientCpu > 0)
            std::printf("  (%.2fx its 0 ms figure)", f.clientCpu / zero->clientCpu);
        std::printf("\n");
    }
    setClock(nullptr);
    return 0;
}
