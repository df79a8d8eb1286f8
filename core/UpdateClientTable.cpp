/*
 * Looks up and records repaired terminals in T_UpdateClient; a failed count returns nullopt, never
 * false.
 */
#include "core/UpdateClientTable.h"

std::optional<bool> TerminalRepaired(QSqlDatabase db, const QString& clientid, QString* error)
{
    const TSqlResult count = RunSql(db, QStringLiteral("Select count(*) from T_UpdateClient where Clientid=?"), {clientid});
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    // Only a count of exactly one gives true.
    return count.Value().toInt() == 1;
}

InsertResult MarkTerminalRepaired(QSqlDatabase db, const QString& clientid, QString* error)
{
    return RunInsert(db, QStringLiteral("Insert into T_UpdateClient(Clientid) values(?)"), {clientid}, error);
}
