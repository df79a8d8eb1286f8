#pragma once
// A long write (the rights of thousands of persons, a download, a stick's records) in
// transactions that each hold the database's write lock a bounded time, whatever the
// PC's load makes a row cost: sized by rows, a group held the lock as long as a busy PC
// took for them, and another program's write waited seconds behind it. The work goes in
// units, each whole in one group (a part of persons, a batch of records); after a unit,
// once the group has held the lock HoldMs of the clock, the group commits and another
// program waiting for the lock gets its turn before the next group begins.
#include <QString>
#include <cstdint>
#include <functional>

class TDM;

class TWriteGroups {
public:
    // How long a group holds the lock at the least before it commits (plus the unit
    // under way): another program's write waits well under a second even on a busy PC
    // where it misses a turn, and the turns (at most 130 ms each) cost less than half the
    // work; at 200 ms they cost two thirds.
    static constexpr int HoldMs = 300;

    // goOn, when given, ends a turn early once it turns false (a stop).
    explicit TWriteGroups(TDM& dm, std::function<bool()> goOn = {});
    // A group still open is rolled back: its units were not told saved.
    ~TWriteGroups();
    TWriteGroups(const TWriteGroups&) = delete;
    TWriteGroups& operator=(const TWriteGroups&) = delete;

    // Before a unit's first write: the group's transaction, begun when none is open
    // (waiting for the lock within the busy time-out). False with the database's message.
    bool Begin(QString* error = nullptr);
    // Whether the open group has held the lock HoldMs: it commits after its unit.
    bool Due() const;
    // After a whole unit: commits the group when it is due, then gives the other programs
    // their turn. True when it committed; false otherwise, and when the commit failed
    // (then *failed is true, with the message, and the group is rolled back).
    bool CommitWhenDue(bool* failed, QString* error = nullptr);
    // Commits the open group, if any (false with the message: rolled back).
    bool Commit(QString* error = nullptr);
    // After a commit: another program waiting for the lock gets it, the window served
    // meanwhile, for as long as the group held it (see TDM::GiveOtherWritersTheirTurn).
    void GiveOtherWritersTheirTurn() const;
    // Undoes the open group, if any.
    void Rollback();
    bool IsOpen() const { return open_; }
    // How long the open group has held the lock (0 when none is open).
    std::int64_t HeldMs() const;

private:
    TDM& dm_;
    std::function<bool()> goOn_;
    bool open_ = false;
    std::int64_t begun_ = 0;
    std::int64_t lastHeldMs_ = 0;
};
