/*
 * Before a full download, a terminal that is not yet repaired has its 2011–2012 Checkinout rows
 * moved into the parked table. After the download they come back, either unchanged or one day
 * earlier, and the terminal is marked repaired. Both steps key the terminal through MachineKey and
 * each runs as a single transaction. On any database error, Fail rolls back and logs.
 * MoveRecordsForRepair sets CurMachine.RepairDone, which decides whether the restore step must
 * run.
 */
#include "terminal/RecordRepair.h"
#include "platform/DateText.h"
#include "terminal/LinkLayer.h"
#include "core/CheckinoutTable.h"
#include "core/UnitDM.h"
#include "core/UpdateClientTable.h"
#include <QDateTime>
#include <QSqlError>
#include <vector>

namespace {

QString MachineKey(const WindowLink& form)
{
    // When the form gives no text, the number ClientNumber is used instead, so the rows are still
    // keyed.
    const QString text = form.CurClientNumberText();
    return text.isEmpty() ? QString::number(CurMachine.ClientNumber) : text;
}

bool Fail(WindowLink& form, const QString& error, bool rollback)
{
    // Only callers that have begun a transaction pass true. The result is always false, so a
    // caller can return it directly.
    if (rollback) DM->RollbackTrans();
    LogLine(form, CurMachineCaption(), error);
    return false;
}

// The same time of day one calendar day earlier (2012-03-01 08:00:00 -> 2012-02-29 08:00:00).
QString DayEarlier(const QString& checkTime)
{
    // The longest format is tried first. For example, "2012-03-01" fails the first two formats and
    // parses as midnight.
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(checkTime, format);
        if (t.isValid()) {
            const QDateTime earlier(t.date().addDays(-1), t.time(), Qt::UTC);
            return DbDateTimeText(earlier);
        }
    }
    // A time in none of these formats is returned as it is, so its row is restored unshifted.
    return checkTime;
}

}

bool MoveRecordsForRepair(WindowLink& form)
{
    if (CurMachine.NewTimeFormat) {
        // Terminals with the new time format never stored day-late times, so nothing moves.
        CurMachine.RepairDone = true;
        return true;
    }
    const QString key = MachineKey(form);
    const QSqlDatabase db = DM->ADOConnection1;
    QString error;
    const std::optional<bool> repaired = TerminalRepaired(db, key, &error);
    // This point is reached before any transaction, so nothing is rolled back.
    if (!repaired) return Fail(form, error, false);
    CurMachine.RepairDone = *repaired;
    if (CurMachine.RepairDone) return true;

    if (!DM->BeginTrans()) return Fail(form, DM->LastErrorText(), false);
    std::vector<TStoredRecord> rows;
    // Full timestamps: the bounds themselves are not moved.
    if (!SelectTerminalRows(db, TRecordTable::Checkinout, key,
                            std::pair{QStringLiteral("2011-01-01 00:00:00"), QStringLiteral("2013-01-01 00:00:00")}, &rows,
                            &error))
        return Fail(form, error, true);
    for (const TStoredRecord& r : rows) {
        // A row that cannot be copied stays where it is (and, on a server, the
        // transaction goes on without it).
        if (InsertRow(db, TRecordTable::Parked, r, r.CheckTime) != InsertResult::Inserted) continue;
        // A row is deleted only after its copy was inserted, so no row is lost.
        if (!DeleteRow(db, TRecordTable::Checkinout, r.Logid, &error)) return Fail(form, error, true);
    }
    if (!DM->CommitTrans()) return Fail(form, DM->LastErrorText(), true);
    return true;
}

bool RestoreRepairedRecords(WindowLink& form, bool hadRecords)
{
    LogLine(form, CurMachineCaption(), "...");
    const QString key = MachineKey(form);
    const QSqlDatabase db = DM->ADOConnection1;
    if (!DM->BeginTrans()) return Fail(form, DM->LastErrorText(), false);
    QString error;
    std::vector<TStoredRecord> rows;
    if (!SelectTerminalRows(db, TRecordTable::Parked, key, std::nullopt, &rows, &error)) return Fail(form, error, true);

    if (!rows.empty()) {
        // Starting at 3 means that when hadRecords is false, every row is shifted.
        int missing = 3;
        if (hadRecords) {
            missing = 0;
            // The samples are the first, second and last rows. With one row all three are the same
            // row; with two rows the last two coincide.
            const TStoredRecord* samples[3] = {&rows.front(), &rows[std::min<size_t>(1, rows.size() - 1)], &rows.back()};
            for (const TStoredRecord* s : samples) {
                const std::optional<bool> stored = RecordStored(db, s->Userid, s->CheckTime, &error);
                if (!stored) return Fail(form, error, true);
                // For example, if the first sample is found and the other two are missing, missing
                // is 2 and the rows are shifted.
                missing += !*stored;
            }
        }
        // Two or three samples missing: the moved rows were the day-late ones.
        const bool shift = missing >= 2;
        for (const TStoredRecord& r : rows) {
            // A duplicate is a record the download stored again: dropped, as intended.
            if (InsertRow(db, TRecordTable::Checkinout, r, shift ? DayEarlier(r.CheckTime) : r.CheckTime, &error)
                == InsertResult::Error)
                return Fail(form, error, true);
            if (!DeleteRow(db, TRecordTable::Parked, r.Logid, &error)) return Fail(form, error, true);
        }
    }
    // The terminal is marked repaired even when no rows were parked, so the repair does not run
    // again.
    if (MarkTerminalRepaired(db, key, &error) == InsertResult::Error) return Fail(form, error, true);
    if (!DM->CommitTrans()) return Fail(form, DM->LastErrorText(), true);
    return true;
}
