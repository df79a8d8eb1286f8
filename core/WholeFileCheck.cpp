#include "core/WholeFileCheck.h"
#include "core/UnitDM.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace {
std::function<void()>& CheckHook()
{
    static std::function<void()> hook;
    return hook;
}

// Reads every page (PRAGMA quick_check: without the costly index cross-checks); the
// SQLite result code that ended it, *faults set when it found damage.
int QuickCheck(sqlite3* db, bool* faults)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &statement, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0)
            && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok") != 0)
            *faults = true;
    }
    sqlite3_finalize(statement);
    return rc;
}
}

void SetWholeFileCheckHook(std::function<void()> hook) { CheckHook() = std::move(hook); }

TWholeFileCheck CheckWholeFileBesideWindow(TDM& dm, const std::function<bool()>& goOn)
{
    if (!dm.IsOpen() || dm.IsServer() || dm.Damaged()) return TWholeFileCheck::NotRun;
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(dm.Database().databaseName());
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return TWholeFileCheck::NotRun;
    }
    // What becomes of the log at the last close is the data module's to decide.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, dm.BusyTimeoutMs);
    std::atomic<bool> stop{false};
    bool faults = false;
    int rc = SQLITE_OK;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        if (const auto& hook = CheckHook()) hook();
        if (!stop) rc = QuickCheck(db, &faults);
        else rc = SQLITE_INTERRUPT;
    }));
    // An interrupt that comes before the statement runs is lost: it is given again until
    // the check has ended.
    const auto giveUp = [&] {
        stop = true;
        sqlite3_interrupt(db);
    };
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (stop || !goOn()) giveUp();
    });
    look.start(20);
    worker->start();
    // Returns early, too, once the program's end was asked for: the check is given up then.
    if (!worker->isFinished()) loop.exec();
    while (!worker->wait(20)) giveUp();
    sqlite3_close(db);
    if (stop || !goOn()) return TWholeFileCheck::GivenUp;
    const int primary = rc & 0xff;
    if (faults || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        dm.SealDamaged();
        return TWholeFileCheck::Damaged;
    }
    return rc == SQLITE_DONE ? TWholeFileCheck::Whole : TWholeFileCheck::NotRun;
}
