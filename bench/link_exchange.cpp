// Bare exchanges over loopback TCP: reads every record of a simulated terminal with
// 0x40 batches of 25 (nothing stored) and prints exchanges and records per second.
// Usage: bench_link_exchange [records=100000]
#include "BenchTerminal.h"
#include <QCoreApplication>
#include <QElapsedTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = BenchRecordCount(argc, argv);
    TBenchTerminal terminal(records);
    if (!terminal.Connect()) return 1;

    FakeWindow form;
    QElapsedTimer timer;
    timer.start();
    int exchanges = 0;
    const int read = ReadBareBatches(form, records, &exchanges);
    if (read < 0) return 1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    DisconnectTerminal();
    std::printf("bare exchanges: %d records in %d exchanges, %.3f s: %.0f records/s, %.0f exchanges/s, %.1f us/exchange\n",
                read, exchanges, seconds, read / seconds, exchanges / seconds, seconds * 1e6 / exchanges);
    return 0;
}
