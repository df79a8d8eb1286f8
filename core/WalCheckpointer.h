#pragma once
// Copies an SQLite file's write-ahead log into the file on a thread of its own.
// SQLite's own automatic checkpoint runs inside the commit that filled the log, on the
// thread that committed: a large change (the rights of a site's staff, a deletion of
// thousands of persons) then held the window for the copy and its sync as well. Here the
// commit only asks, and the copy runs beside the window.
//
// The thread has a connection of its own, opened by SQLite on the same file (SQLite
// shares its locks between the connections of one process). It checkpoints passively:
// it never waits for a reader or a writer, and leaves what it cannot copy yet for the
// next time. Its close never copies the log, whatever other connections are left, so
// that what becomes of the log stays with the data module. It stops for good once the
// path names another file than the one it opened.
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

// Whether the path SQLite opened the connection's file by names another file now, or
// none (it was moved, removed or replaced); true where the file system cannot tell.
bool SqliteFileMoved(sqlite3* db);

class TWalCheckpointer {
public:
    // A checkpointer on the file (in WAL mode), or nullptr when SQLite cannot open it a
    // second time (the caller keeps SQLite's own checkpoints then).
    static std::unique_ptr<TWalCheckpointer> Start(const QString& file);
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

    // Asks for a checkpoint; returns at once.
    void Request();
    // Waits until nothing is under way or asked (a checkpoint asked while held off is not
    // waited for).
    void WaitIdle();
    // Ends a checkpoint under way (what it copied so far stays valid) and the thread, and
    // closes the connection. Nothing is asked of the thread but to stop: it never waits
    // for this one's caller, so this never waits for long.
    void Stop();

private:
    friend class TCheckpointHold;
    explicit TWalCheckpointer(sqlite3* db);
    void Run();

    sqlite3* db_ = nullptr;
    std::mutex state_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool running_ = false;
    bool stopping_ = false;
    int held_ = 0;
    std::thread thread_;
};

// Holds a checkpointer's checkpoints off while it lives, once the one under way has
// ended: for a step that checkpoints the file itself (SQLite refuses a second checkpoint
// at once rather than waiting for it). A checkpointer of none holds nothing; one stopped
// meanwhile stays valid until the hold ends.
class TCheckpointHold {
public:
    explicit TCheckpointHold(TWalCheckpointer* checkpointer);
    ~TCheckpointHold();
    TCheckpointHold(const TCheckpointHold&) = delete;
    TCheckpointHold& operator=(const TCheckpointHold&) = delete;

private:
    TWalCheckpointer* checkpointer_;
};
