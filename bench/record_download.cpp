// Record download over loopback TCP from the simulated terminal into a new SQLite
// database: the whole path (ReadAllRecords), the bare exchanges (the same 0x40 frames,
// nothing stored) and StoreRecords alone, in records per second.
// Usage: bench_record_download [records=100000]
#include "BenchTerminal.h"
#include "fakes/RecordReply.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <vector>

namespace {

bool OpenNewDatabase(const QString& file)
{
    DM->Close();
    QFile::remove(file);
    DM->SchemaFile = QCoreApplication::applicationDirPath() + "/../bin/schema.sql";
    if (!QFile::exists(DM->SchemaFile)) DM->SchemaFile = QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql");
    QString error;
    if (!DM->Open("Provider=QSQLITE;Data Source=" + file, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    UpgradeDatabase(*DM);
    LoadStatusTable(*DM, StatusItems);
    return true;
}

int CountRows()
{
    QSqlQuery q(DM->ADOConnection1);
    return q.exec("select count(*) from Checkinout") && q.next() ? q.value(0).toInt() : -1;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = BenchRecordCount(argc, argv);
    TBenchTerminal terminal(records);
    SimTerminal& sim = terminal.sim;
    const QTemporaryDir& dir = terminal.dir;
    CurMachine.ClientNumber = 1;
    CurMachine.NewTimeFormat = true;
    CurMachine.RepairDone = true;
    if (!terminal.Connect()) return 1;
    FakeWindow form;
    form.curClientNumberText = "1";

    // Bare exchanges: the download's frames, nothing stored.
    QElapsedTimer timer;
    timer.start();
    const int read = ReadBareBatches(form, records);
    if (read < 0) return 1;
    const double bareSeconds = timer.nsecsElapsed() / 1e9;

    // The whole path into a new database.
    if (!OpenNewDatabase(dir.filePath("whole.db"))) return 1;
    timer.restart();
    const bool ok = ReadAllRecords(form, "1[Bench]", CurMachine.DeviceId);
    const double wholeSeconds = timer.nsecsElapsed() / 1e9;
    const int wholeRows = CountRows();
    DisconnectTerminal();
    if (!ok || wholeRows != records) {
        std::fprintf(stderr, "download failed: %d rows; %s\n", wholeRows, qPrintable(form.memo.join('\n')));
        return 1;
    }

    // StoreRecords alone, from the same replies built in memory.
    std::vector<TReplyFrame> replies;
    const auto simRecords = sim.Records();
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
    if (!OpenNewDatabase(dir.filePath("store.db"))) return 1;
    timer.restart();
    int stored = 0;
    {
        TRecordStore store(form);   // as a download stores its batches
        for (const TReplyFrame& reply : replies) stored += store.Store(reply, RecordBatchSize).Inserted;
    }
    const double storeSeconds = timer.nsecsElapsed() / 1e9;
    DM->Close();

    const double whole = records / wholeSeconds, bare = read / bareSeconds, store = stored / storeSeconds;
    std::printf("records:                      %d\n", records);
    std::printf("whole path (ReadAllRecords):  %.3f s  %.0f records/s\n", wholeSeconds, whole);
    std::printf("bare exchanges:               %.3f s  %.0f records/s\n", bareSeconds, bare);
    std::printf("StoreRecords alone:           %.3f s  %.0f rows/s   (target >= 100000)\n", storeSeconds, store);
    std::printf("ratio whole / bare:           %.2f              (target >= 0.50)\n", whole / bare);
    const double batches = double(replies.size());
    std::printf("per batch of 25:              exchange %.0f us, store %.0f us, whole %.0f us\n",
                bareSeconds * 1e6 / batches, storeSeconds * 1e6 / batches, wholeSeconds * 1e6 / batches);
    return 0;
}
