// Bare exchanges over loopback TCP: reads every record of a simulated terminal with
// 0x40 batches of 25 (nothing stored) and prints exchanges and records per second.
// Usage: bench_link_exchange [records=100000]
#include "fakes/FakeWindow.h"
#include "fakes/SimTcpServer.h"
#include "fakes/SimTerminal.h"
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "core/SysParam.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    SimTerminal sim;
    sim.GenerateRecords(records);
    SimTcpServer server(sim);
    if (!server.Listen()) return 1;
    SysParam.NETPort = server.Port();
    CurMachine.LinkMode = lmNetwork;
    CurMachine.Address = "127.0.0.1";
    if (!ConnectTerminal()) return 1;

    FakeWindow form;
    QElapsedTimer timer;
    timer.start();
    int read = 0, exchanges = 0;
    quint8 control = BatchFirst;
    while (read < records) {
        TReplyFrame reply;
        const quint8 count = quint8(std::min(25, records - read));
        if (ReadBatch(form, CmdReadRecords, 12345, control, count, {}, reply) != TBatchResult::Ok) {
            std::fprintf(stderr, "batch failed after %d records\n", read);
            return 1;
        }
        read += reply.DataByte(0);
        ++exchanges;
        control = BatchNext;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    DisconnectTerminal();
    std::printf("bare exchanges: %d records in %d exchanges, %.3f s: %.0f records/s, %.0f exchanges/s, %.1f us/exchange\n",
                read, exchanges, seconds, read / seconds, exchanges / seconds, seconds * 1e6 / exchanges);
    return 0;
}
