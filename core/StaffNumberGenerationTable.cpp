#include "core/StaffNumberGenerationTable.h"

QString StaffNumberKey(quint64 number) { return number == 0 ? QString() : QString::number(number); }

TLookup<qint64> StaffNumberGenerationOf(QSqlDatabase db, quint64 number)
{
    TLookup<qint64> answer;
    const TSqlResult found =
        RunSql(db, QStringLiteral("Select Generation From StaffNumberGeneration Where Number=?"), {StaffNumberKey(number)});
    if (!found.Ok) answer.Error = found.Error();
    else answer.Value = found.Rows.isEmpty() ? 0 : found.Value().toLongLong();
    return answer;
}

TLookup<QHash<quint64, qint64>> StaffNumberGenerations(QSqlDatabase db)
{
    TLookup<QHash<quint64, qint64>> answer;
    const TSqlResult found = RunSql(db, QStringLiteral("Select Number, Generation From StaffNumberGeneration"));
    if (!found.Ok) {
        answer.Error = found.Error();
        return answer;
    }
    QHash<quint64, qint64> generations;
    for (const QSqlRecord& row : found.Rows) {
        // Staff numbers that are not digits name no template file.
        const QString key = row.value(0).toString();
        bool digits = key.isEmpty();
        const quint64 number = digits ? 0 : key.toULongLong(&digits);
        if (digits) generations.insert(number, row.value(1).toLongLong());
    }
    answer.Value = generations;
    return answer;
}

TNumberGenerations NumberGenerationsOf(QSqlDatabase db)
{
    TNumberGenerations generations;
    generations.Of = [db](quint64 number, QString* error) -> std::optional<qint64> {
        const TLookup<qint64> found = StaffNumberGenerationOf(db, number);
        if (found.Failed() && error) *error = found.Error;
        return found.Value;
    };
    generations.All = [db](QString* error) -> std::optional<QHash<quint64, qint64>> {
        const TLookup<QHash<quint64, qint64>> found = StaffNumberGenerations(db);
        if (found.Failed() && error) *error = found.Error;
        return found.Value;
    };
    return generations;
}
