#pragma once
// Repair of old-firmware record times. Old-firmware terminals stored their 2011 and
// 2012 records a day late. Before a full download of such a terminal its 2011-2012
// rows move aside into T_Checkinout; after the download three samples decide whether
// they come back unchanged or a day earlier, and T_UpdateClient marks the terminal
// done. The terminal is keyed by its machine number as form.CurClientNumberText(),
// the same text the record store writes into Checkinout.Sensorid.
#include "terminal/WindowLink.h"

// Sets CurMachine.RepairDone (new time format, or marked done) or moves the rows.
// The copy and the delete are one transaction, and only copied rows are deleted.
// False, with a memo line, when the database refused: the download should not run.
bool MoveRecordsForRepair(WindowLink& form);

// Brings the moved rows back after a complete full download (hadRecords false: the
// terminal had no records, so the rows come back a day earlier) and marks the terminal
// done. One transaction: on a database error (other than a duplicate) nothing changes,
// the terminal stays pending, a memo line tells, and the result is false.
bool RestoreRepairedRecords(WindowLink& form, bool hadRecords);
