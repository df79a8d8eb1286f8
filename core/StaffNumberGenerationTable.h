#pragma once
// StaffNumberGeneration: the value that binds a staff number's template files to the
// person who holds the number. The database draws it afresh, at random, whenever the
// number loses its last person (a trigger on Userinfo, in the deleting transaction), so a
// deletion by any program or PC changes it; the template folder binds a number's files to
// the value they were taken under. A value is never counted on from an earlier one: a
// copy of the database put back, or a row deleted by hand, cannot bring back a value that
// later files were bound to.
//   0         no row (or a row a server's deletion locked): the number was never released
//             (files from before carry no marker)
//   negative  drawn by a program that wrote files for a number without a row
//   positive  drawn by the database when the number was released
// Counts of earlier versions (small positive values) keep binding their files.
#include "core/UnitDM.h"
#include <QHash>
#include <functional>
#include <optional>

// What the template folder asks of the database: one number's generation, those of the
// numbers given, or those of every number that has one (a number absent from an answer
// has generation 0); Claim gives the number a value of its own first when it has none.
// nullopt, with the database's reason in *error, when it cannot answer.
struct TNumberGenerations {
    std::function<std::optional<qint64>(quint64 number, QString* error)> Of;
    std::function<std::optional<qint64>(quint64 number, QString* error)> Claim;
    std::function<std::optional<QHash<quint64, qint64>>(const QList<quint64>& numbers, QString* error)> Some;
    std::function<std::optional<QHash<quint64, qint64>>(QString* error)> All;
};

// A number's key in the table: its decimal digits without leading zeros, as the trigger
// keys "0123" and "123" alike ("" for 0).
QString StaffNumberKey(quint64 number);

TLookup<qint64> StaffNumberGenerationOf(QSqlDatabase db, quint64 number);
// The number's generation, drawn first (a negative value) when the number has none, so
// that files written now are never bound to "no row", which a row deleted by hand repeats.
TLookup<qint64> ClaimStaffNumberGeneration(QSqlDatabase db, quint64 number);
// Those of the numbers given, or (none given) of every number that has one.
TLookup<QHash<quint64, qint64>> StaffNumberGenerations(QSqlDatabase db, const std::optional<QList<quint64>>& numbers = {});
TNumberGenerations NumberGenerationsOf(QSqlDatabase db);
