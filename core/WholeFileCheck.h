#pragma once
// After a run that did not end cleanly (a kill, a crash, a power cut) every page of the
// SQLite file is read once before anything is written into it. On a site's file that
// takes seconds, so it is read on a connection of its own, on a thread of its own, while
// the window's events are served: the window answers, and the program's end gives the
// check up at once. The connection only reads (SQLite opens it, for reading, and shares
// the file's locks with the program's own connection).
#include <functional>

class TDM;

enum class TWholeFileCheck {
    Whole,      // every page read, none damaged
    Damaged,    // the file is damaged: the data module is sealed (TDM::SealDamaged)
    GivenUp,    // goOn turned false before the check ended: nothing is known
    NotRun,     // not an open SQLite file, or the check's connection was refused: the data
                // module's own check (TDM::CheckDatabase) tells why
};

// goOn is asked while the check runs; false ends it (GivenUp).
TWholeFileCheck CheckWholeFileBesideWindow(TDM& dm, const std::function<bool()>& goOn);

// Tests: called on the check's thread before it reads (empty: none).
void SetWholeFileCheckHook(std::function<void()> hook);
