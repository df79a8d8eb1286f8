#pragma once
// Attendance record download: the record counters (0x3C), the batched record read
// (0x40, 25 records a batch) into the record store, and the record-clearing command
// (0x4E). Nothing on a terminal is deleted or un-marked unless every record of the
// download was received and is in the database, committed and synced to disk.
#include "terminal/WindowLink.h"
#include <QtGlobal>

// Reply data of 0x3C: six 24-bit counters.
struct TRecordCounts {
    qint32 Staff = 0;
    qint32 Fingerprints = 0;
    qint32 Passwords = 0;
    qint32 Cards = 0;
    qint32 AllRecords = 0;
    qint32 NewRecords = 0;
};

constexpr int RecordBatchSize = 25;

// 0x3C. On failure counts is untouched and, while monitoring is off, Msg119 is logged
// (not for a count the program's end gave up: that is a stop).
bool GetRecordCounts(WindowLink& form, const QString& name, TRecordCounts& counts, qint64 deviceId);

// Download of every record (first batch 01) or of the new records (first batch 02).
// True when the counters were read and every announced record came once and was
// stored (also with nothing to read); false when the counters, a batch or the database
// failed, the terminal sent fewer records than it announced, a batch with nothing new,
// or a record more than once (what came is kept, each record once), or Busy was
// cleared, and when the terminal refused (or the database kept it from) the marking or
// deletion that settles a whole read. Only a whole read settles anything on the
// terminal, and a line tells of records marked read or deleted only once the terminal
// confirmed it; a refused mark or deletion writes its failure line. After the stop
// button, or once the program is ending, nothing is settled: a read that came whole
// then says it was stopped before its settle step, and one whose settle command went
// out without its answer being awaited says that the terminal may have done it.
// ReadAllRecords runs RestoreRepairedRecords while CurMachine.RepairDone is clear.
bool ReadAllRecords(WindowLink& form, const QString& name, qint64 deviceId);
bool ReadNewRecords(WindowLink& form, const QString& name, qint64 deviceId);

// 0x4E mode 2 with count (mode 1, every new-mark, when count is 0). No log line.
bool ClearRecordFlags(WindowLink& form, const QString& name, int count, qint64 deviceId);
// 0x4E mode 0: deletes every record on the terminal. Msg116 (monitoring off) / Msg117;
// at the program's end nothing when it was not sent, and a line that it may be done
// when its answer was not awaited.
bool ClearAllRecords(WindowLink& form, const QString& name, qint64 deviceId);

// One request of up to 25 new records, stored and then marked as read: as many marks as
// distinct records came. After the stop button, or once the program is ending, nothing
// more is asked: no batch, no mark.
bool ReadNewRecordsBatch(WindowLink& form, const QString& name, qint64 deviceId);

// The download commands with the repair of old-firmware records. A terminal with the
// new time format is repaired by nature; otherwise the records of a terminal not yet
// repaired are moved aside and everything is read, so the moved records can be put
// back right. False without a download when the database refused the move.
bool DownloadNewRecords(WindowLink& form, const QString& name, qint64 deviceId);
bool DownloadAllRecords(WindowLink& form, const QString& name, qint64 deviceId);
