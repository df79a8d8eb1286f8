#pragma once
// T_UpdateClient: the terminals whose records the repair of old terminals has put right.
#include "core/UnitDM.h"
#include <QString>
#include <optional>

// Whether the terminal (its machine number) was repaired; nullopt on a failure.
std::optional<bool> TerminalRepaired(QSqlDatabase db, const QString& clientid, QString* error);
InsertResult MarkTerminalRepaired(QSqlDatabase db, const QString& clientid, QString* error);
