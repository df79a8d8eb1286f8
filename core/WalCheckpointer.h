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

class TWalCheckpointer {
public:
    // A checkpointer on the file, or nullptr when the file is not in WAL mode or SQLite
    // cannot open it a second time (the caller keeps SQLite's own checkpoints then).
    static std::unique_ptr<TWalCheckpointer> Start(const QString& file);
    ~TWalCheckpointer();
    TWalCheckpointer(const TWalCheckpointer&) = delete;
    TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

    // Asks for a checkpoint; returns at once.
    void Request();
    // Holds checkpoints off while it lives, once the one under way has ended: for a step
    // that checkpoints the file itself (SQLite refuses a second checkpoint at once rather
    // than waiting for it). A checkpointer of none holds nothing; one stopped meanwhile
    // stays valid until the hold ends.
    class THold {
    public:
        explicit THold(TWalCheckpointer* checkpointer);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TWalCheckpointer* checkpointer_;
    };
    // Waits until nothing is under way or asked (a checkpoint asked while held off is not
    // waited for).
    void WaitIdle();
    // Ends a checkpoint under way (what it copied so far stays valid) and the thread, and
    // closes the connection. Nothing is asked of the thread but to stop: it never waits
    // for this one's caller, so this never waits for long.
    void Stop();

private:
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
