#include "core/WalCheckpointer.h"

#include <QFile>

#include <sqlite3.h>

std::unique_ptr<TWalCheckpointer> TWalCheckpointer::Start(const QString& file)
{
    sqlite3* db = nullptr;
    // Never made: the file is there, opened a moment ago by the data module.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A read opens the log now, beside the file just opened, not later by its name alone.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::unique_ptr<TWalCheckpointer>(new TWalCheckpointer(db));
}

TWalCheckpointer::TWalCheckpointer(sqlite3* db) : db_(db), thread_([this] { Run(); }) {}

TWalCheckpointer::~TWalCheckpointer() { Stop(); }

void TWalCheckpointer::Committed(bool full)
{
    {
        const std::lock_guard<std::mutex> lock(state_);
        if (stopping_) return;
        asked_ = asked_ || full;
        quietAt_ = std::chrono::steady_clock::now() + QuietMs;
    }
    changed_.notify_all();
}

TCheckpointHold::TCheckpointHold(TWalCheckpointer* checkpointer) : checkpointer_(checkpointer)
{
    if (!checkpointer_) return;
    std::unique_lock<std::mutex> lock(checkpointer_->state_);
    ++checkpointer_->held_;
    checkpointer_->changed_.wait(lock, [this] { return !checkpointer_->running_; });
}

TCheckpointHold::~TCheckpointHold()
{
    if (!checkpointer_) return;
    {
        const std::lock_guard<std::mutex> lock(checkpointer_->state_);
        --checkpointer_->held_;
    }
    checkpointer_->changed_.notify_all();
}

void TWalCheckpointer::WaitIdle()
{
    std::unique_lock<std::mutex> lock(state_);
    // One held off is not waited for: the caller may be the one holding it.
    changed_.wait(lock, [this] { return stopping_ || (!running_ && (!asked_ || held_ > 0)); });
}

void TWalCheckpointer::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(state_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    changed_.notify_all();
    if (db_) sqlite3_interrupt(db_);
    if (thread_.joinable()) thread_.join();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void TWalCheckpointer::Run()
{
    std::unique_lock<std::mutex> lock(state_);
    for (;;) {
        const auto due = [this] {
            return held_ == 0 && (asked_ || (quietAt_ && *quietAt_ <= std::chrono::steady_clock::now()));
        };
        if (quietAt_) changed_.wait_until(lock, *quietAt_, [&] { return stopping_ || due(); });
        else changed_.wait(lock, [&] { return stopping_ || due(); });
        if (stopping_) break;
        if (!due()) continue;
        const bool quiet = !asked_;
        asked_ = false;
        running_ = true;
        lock.unlock();
        // Passive: never waits, so it cannot hold up the window's own steps. A failure
        // leaves the log as it was, to be copied the next time (SQLite's own automatic
        // checkpoint ignores its failures the same way); the connections that write meet
        // any fault of the file themselves.
        int logged = -1, copied = -1;
        const bool whole = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK
                           && logged == copied;
        // Then, once the commits paused, the log is cut where nothing is in it: without a
        // busy handler the connection waits for no one, and a log in use stays for the
        // next time. Only then, and only a log copied whole: the cut holds the write lock,
        // and copying what came since (with its sync), or cutting a large file on a busy
        // disk, took the turn that a long write leaves another program. Between two cuts
        // SQLite itself starts the log again from its beginning once it was copied whole.
        const bool cut = quiet && whole
                         && sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
        lock.lock();
        running_ = false;
        // A log still in use is tried again at the next quiet moment.
        if (quiet && cut && quietAt_ && *quietAt_ <= std::chrono::steady_clock::now()) quietAt_.reset();
        else if (quiet && !cut) quietAt_ = std::chrono::steady_clock::now() + QuietMs;
        changed_.notify_all();
    }
    running_ = false;
    changed_.notify_all();
}
