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
// that what becomes of the log stays with the data module.
//
// The log is also kept short: once the commits have paused for QuietMs, a log copied
// whole is cut to nothing where no reader or writer is in it (never waited for); during
// a long write SQLite starts it again from its beginning each time it was copied whole.
// SQLite applies whatever its log holds to the file it finds at the path: should the
// file be moved away, removed or replaced and this program then be killed before it
// lets go of the file, the log left at the path holds only what was committed since it
// was last cut or started again. The connection holds the file and log it opened,
// wherever their names are later: the log is copied into that file, and a log put at
// the path since (a backup's own) is never touched.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

class TWalCheckpointer {
public:
    // A checkpointer on the file (in WAL mode), or nullptr when SQLite cannot open it a
    // second time (the caller keeps SQLite's own checkpoints then).
    static std::unique_ptr<TWalCheckpointer> Start(const QString& file);
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

    // How long the commits pause before the log is cut.
    static constexpr std::chrono::milliseconds QuietMs{1000};
    // Told after each commit; returns at once. full: the log has reached its limit, and
    // is copied into the file now.
    void Committed(bool full);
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
    // When the log is to be cut, once no commit came meanwhile (none due: nothing to cut).
    std::optional<std::chrono::steady_clock::time_point> quietAt_;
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
