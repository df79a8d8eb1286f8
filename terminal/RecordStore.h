#pragma once
// The record store: one reply of the record read (0x40) into rows of Checkinout, in one
// transaction, and, while real-time monitoring runs, into the real-time table with its
// counters, popup and speech.
#include "terminal/Frame.h"
#include "terminal/WindowLink.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

struct TStoreResult {
    int Received = 0;     // records the reply holds (its count, bounded by its data length)
    int Inserted = 0;     // new rows
    int Duplicates = 0;   // already stored (the unique key of Userid and CheckTime)
    int Unreadable = 0;   // old-format time with no readable date: not stored
    int Repeats = 0;      // came before in the download: stored then, left out now
    bool Failed = false;  // a database error: the batch was not (entirely) stored
    QString Error;        // the database's message when Failed
    int TakenBack = 0;    // when Failed: rows of earlier batches, not yet committed, that the failure rolled back
    std::vector<QByteArray> UnreadableRecords;   // the 14 bytes of each unreadable record

    // Every record received is in the database now.
    bool AllStored() const { return !Failed && Unreadable == 0 && Inserted + Duplicates + Repeats == Received; }
    // Every record received is in the database now, but those whose time is unreadable.
    bool AllReadableStored() const { return !Failed && Inserted + Duplicates + Unreadable + Repeats == Received; }
};

// The store of one download: its statements are prepared once and reused for every
// batch, and the terminal's status rule is read once, at its first batch (an edit of the
// rule applies from the next download); its batches are stored in groups of the data
// module (TWriteGroups: a commit costs as much as storing a few batches, so a group holds
// many, for a bounded time, with another program's turn at the database after it; every
// batch commits while monitoring runs, to show rows at once), committed on Commit and
// when the store ends; nothing is settled on a terminal before the download commits (and
// syncs) what it stored. The database checkpoints less often
// while it lives (the download makes everything durable before it lets a terminal delete
// records). A batch costs one round trip to a server: it has no savepoint there.
class TRecordStore {
public:
    explicit TRecordStore(WindowLink& form);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;
    // StoreRecords with this store's statements. A failed batch leaves no row of its
    // own. On SQLite the batches before it are committed; on a server the failure ends
    // the transaction, so every batch since the last commit is rolled back with it
    // (TakenBack). A failed commit rolls back every batch since the last commit and
    // fails the batch that asked for it. The records that repeats marks (the download
    // had them already) are left out, so that each record counts once.
    TStoreResult Store(const TReplyFrame& reply, int count, const std::vector<bool>& repeats = {});
    // Commits the batches stored since the last commit, then shows their new rows in
    // real time. False, with the database's message, when the commit failed: those
    // batches are rolled back.
    bool Commit(QString* error = nullptr);
    // The rows inserted since the last commit: what a failed Commit takes back.
    int Uncommitted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Stores the records of an accepted 0x40 reply and commits them. count is the number
// the batch asked for; below 10 the monitoring shows a popup per new row. Only a
// unique-key refusal is a duplicate; any other database error ends the batch, rolls it
// back and sets Failed. Real-time rows, counters, popups and speech follow the commit,
// for new rows only. Uses DM, StatusItems, CurMachine and form.CurClientNumberText().
TStoreResult StoreRecords(WindowLink& form, const TReplyFrame& reply, int count, const std::vector<bool>& repeats = {});

// The number of records a 0x40 reply holds: its count byte, bounded by its data length.
int ReplyRecordCount(const TReplyFrame& reply);
