#pragma once
// StaffNumberGeneration: how many times each staff number has lost its last person. The
// database counts it itself (a trigger on Userinfo, in the deleting transaction), so a
// deletion by any program or PC is counted; the template folder binds a number's files to
// the generation they were taken under.
#include "core/UnitDM.h"
#include <QHash>
#include <functional>
#include <optional>

// What the template folder asks of the database: one number's generation, those of the
// numbers given, or those of every number that has one (a number absent from an answer
// has generation 0). nullopt, with the database's reason in *error, when it cannot answer.
struct TNumberGenerations {
    std::function<std::optional<qint64>(quint64 number, QString* error)> Of;
    std::function<std::optional<QHash<quint64, qint64>>(const QList<quint64>& numbers, QString* error)> Some;
    std::function<std::optional<QHash<quint64, qint64>>(QString* error)> All;
};

// A number's key in the table: its decimal digits without leading zeros, as the trigger
// keys "0123" and "123" alike ("" for 0).
QString StaffNumberKey(quint64 number);

TLookup<qint64> StaffNumberGenerationOf(QSqlDatabase db, quint64 number);
// Those of the numbers given, or (none given) of every number that has one.
TLookup<QHash<quint64, qint64>> StaffNumberGenerations(QSqlDatabase db, const std::optional<QList<quint64>>& numbers = {});
TNumberGenerations NumberGenerationsOf(QSqlDatabase db);
