/*
 * Groups writes into transactions that are committed once held for HoldMs, after which another
 * program gets a turn to write. Begin opens a transaction only when none is open; CommitWhenDue
 * commits a due one and yields. The destructor rolls back whatever is still open, so an
 * uncommitted group is undone.
 */
#include "core/WriteGroups.h"
#include "core/UnitDM.h"
#include "platform/Clock.h"

#include <QElapsedTimer>

TWriteGroups::TWriteGroups(TDM& dm, std::function<bool()> goOn) : dm_(dm), goOn_(std::move(goOn)) {}

TWriteGroups::~TWriteGroups() { Rollback(); }

bool TWriteGroups::Begin(QString* error)
{
    if (open_) return true;
    if (!dm_.BeginTrans(error)) return false;
    open_ = true;
    begun_ = currentClock().tickMs();
    return true;
}

std::int64_t TWriteGroups::HeldMs() const { return open_ ? currentClock().tickMs() - begun_ : 0; }

bool TWriteGroups::Due() const { return open_ && HeldMs() >= HoldMs; }

bool TWriteGroups::CommitWhenDue(bool* failed, QString* error)
{
    *failed = false;
    // A transaction not open or not held long enough is left alone: false, with *failed still
    // false.
    if (!Due()) return false;
    if (!Commit(error)) {
        *failed = true;
        return false;
    }
    GiveOtherWritersTheirTurn();
    return true;
}

void TWriteGroups::GiveOtherWritersTheirTurn() const
{
    // The other program sleeps between its tries in real time: a turn never outlasts its
    // longest sleep, whatever the clock (one that stands still, in a test, included).
    QElapsedTimer real;
    real.start();
    dm_.GiveOtherWritersTheirTurn(lastHeldMs_, [&] { return real.elapsed() < TDM::OtherWritersTurnMs && (!goOn_ || goOn_()); });
}

bool TWriteGroups::Commit(QString* error)
{
    if (!open_) return true;
    // Cleared before committing, so a failed commit, rolled back below, is not rolled back again.
    open_ = false;
    // The time held sizes the turn that GiveOtherWritersTheirTurn then grants.
    lastHeldMs_ = currentClock().tickMs() - begun_;
    if (dm_.CommitTrans(error)) return true;
    dm_.RollbackTrans();
    return false;
}

void TWriteGroups::Rollback()
{
    if (!open_) return;
    open_ = false;
    dm_.RollbackTrans();
}
