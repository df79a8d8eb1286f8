#include "core/StaffNumberGenerationTable.h"

#include <QRandomGenerator>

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

TLookup<qint64> ClaimStaffNumberGeneration(QSqlDatabase db, quint64 number)
{
    // Most numbers have one already: one question, as a read.
    if (const TLookup<qint64> present = StaffNumberGenerationOf(db, number); present.Failed() || *present.Value != 0)
        return present;
    // 60 random bits: a drawn value is never met again by chance, and never by a count.
    const qint64 drawn = -qint64(QRandomGenerator::system()->generate64() & ((quint64(1) << 60) - 1)) - 1;
    // Another program may draw for the number at the same moment: the first value stands.
    // A row without a generation (0: a deletion that released nothing locked the number
    // there) takes the value drawn.
    const TSqlResult claimed =
        RunSql(db,
               QStringLiteral("Insert Into StaffNumberGeneration (Number, Generation) Values (?, ?) "
                              "On Conflict (Number) Do Update Set Generation = excluded.Generation "
                              "Where StaffNumberGeneration.Generation = 0"),
               {StaffNumberKey(number), drawn});
    if (!claimed.Ok) {
        TLookup<qint64> failed;
        failed.Error = claimed.Error();
        return failed;
    }
    return StaffNumberGenerationOf(db, number);
}

TLookup<QHash<quint64, qint64>> StaffNumberGenerations(QSqlDatabase db, const std::optional<QList<quint64>>& numbers)
{
    TLookup<QHash<quint64, qint64>> answer;
    QHash<quint64, qint64> generations;
    const auto take = [&](const TSqlResult& found) {
        if (!found.Ok) {
            answer.Error = found.Error();
            return false;
        }
        for (const QSqlRecord& row : found.Rows) {
            // Staff numbers that are not digits name no template file.
            const QString key = row.value(0).toString();
            bool digits = key.isEmpty();
            const quint64 number = digits ? 0 : key.toULongLong(&digits);
            if (digits) generations.insert(number, row.value(1).toLongLong());
        }
        return true;
    };
    if (!numbers) {
        if (!take(RunSql(db, QStringLiteral("Select Number, Generation From StaffNumberGeneration")))) return answer;
    } else {
        // The numbers of a deletion: their rows only, however many others the table holds.
        for (qsizetype first = 0; first < numbers->size(); first += PersonsPerStatement) {
            QVariantList keys;
            for (quint64 number : numbers->mid(first, PersonsPerStatement)) keys << StaffNumberKey(number);
            const QString sql = QStringLiteral("Select Number, Generation From StaffNumberGeneration Where Number in (%1)")
                                    .arg(SqlMarks("?", keys.size()));
            if (!take(RunSql(db, sql, keys))) return answer;
        }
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
    generations.Claim = [db](quint64 number, QString* error) -> std::optional<qint64> {
        const TLookup<qint64> found = ClaimStaffNumberGeneration(db, number);
        if (found.Failed() && error) *error = found.Error;
        return found.Value;
    };
    generations.Some = [db](const QList<quint64>& numbers, QString* error) -> std::optional<QHash<quint64, qint64>> {
        const TLookup<QHash<quint64, qint64>> found = StaffNumberGenerations(db, numbers);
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
