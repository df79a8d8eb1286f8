/*
 * Loads the sixteen Status rows into a cache and maps a record's status to its cached mark and
 * text. A missing row is seeded without overwriting one another program stored. LoadStatusTable
 * reads Statusid 0 to 15 in turn, seeds an absent row and reads it again, so the cache holds what
 * the table holds. The form without arguments fills the global StatusItems through DM.
 * ReadStatusRows, FindBadStatusChar and SaveStatusRows serve the status list dialog: read every
 * row, check the edited marks, then write them in one transaction.
 */
#include "core/StatusTable.h"
#include "core/UnitDM.h"

#include <QSqlError>
#include <QSqlQuery>

std::array<TStatusItem, 16> StatusItems;

// Under Letters, status 0 gives "I" and 1 gives "O"; every other status, and every status under
// Numbers, gives its own number, so 5 gives "5".
static QString DefaultStatusChar(int i, TStatusSeed seed)
{
    if (seed == TStatusSeed::Letters && i < 2) return i == 0 ? QStringLiteral("I") : QStringLiteral("O");
    return QString::number(i);
}

bool LoadStatusTable(TDM& dm, std::array<TStatusItem, 16>& items, QString* error, TStatusSeed seed)
{
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        return false;
    };
    // A closed data module fails before any item is touched, with the module's last error as the
    // message.
    if (!dm.IsOpen()) return fail(dm.LastErrorText());
    const QString select = QStringLiteral("Select StatusChar, StatusText from Status where Statusid=?");
    for (int i = 0; i < 16; ++i) {
        TSqlResult row = RunSql(dm.Database(), select, {i});
        if (row.Ok && row.Rows.isEmpty()) {
            // The other program may have seeded the row in between: its row wins, read it.
            // (Skipped by the statement itself: a refused insert would need a savepoint,
            // which a server refuses outside a transaction.)
            const TSqlResult seeded = RunSql(dm.Database(),
                                             QStringLiteral("Insert into Status(Statusid,StatusChar,StatusText) "
                                                            "values(?,?,?) on conflict do nothing"),
                                             {i, DefaultStatusChar(i, seed), QString::number(i)});
            if (!seeded.Ok) return fail(seeded.Error());
            // The row is read again rather than the seeded values used: when the insert did
            // nothing, the other program's row is the one to cache.
            row = RunSql(dm.Database(), select, {i});
            if (row.Ok && row.Rows.isEmpty()) return fail(QStringLiteral("Status %1 could not be stored.").arg(i));
        }
        // A failed read stops the loop here: items before i keep the values just read, and the
        // later ones keep what they held.
        if (!row.Ok) return fail(row.Error());
        // Rows is never empty here: an empty result was either seeded and read again, or already
        // returned.
        items[i].Statusid = QString::number(i);
        items[i].StatusChar = row.Rows.first().value(0).toString();
        items[i].StatusText = row.Rows.first().value(1).toString();
    }
    return true;
}

void LoadStatusTable()
{
    QString error;
    if (!LoadStatusTable(*DM, StatusItems, &error)) qWarning("Status table: %s", qPrintable(error));
}

int ApplyRecStatusRule(int recStatus, int status)
{
    // For example, RecStatus 2 turns a record of status 7 into 1, while RecStatus 0 leaves it 7.
    if (recStatus == 1) return 0;
    if (recStatus == 2) return 1;
    return status;
}

QString StatusCharOf(const std::array<TStatusItem, 16>& items, int status)
{
    // Records keep at most two characters of a mark: another program may have stored a
    // longer one, and a server's varchar(2) column would refuse the whole batch with it.
    return status >= 0 && status < int(items.size()) ? items[size_t(status)].StatusChar.left(StatusCharMax)
                                                     : QString::number(status);
}

QString StatusTextOf(const std::array<TStatusItem, 16>& items, int status)
{
    return status >= 0 && status < int(items.size()) ? items[size_t(status)].StatusText : QString::number(status);
}

bool ReadStatusRows(TDM& dm, QList<TStatusRow>& rows, QString* error)
{
    rows.clear();
    QSqlQuery q(dm.ADOConnection1);
    if (!q.exec("Select Statusid, StatusChar, StatusText from Status order by Statusid")) {
        if (error) *error = DbErrorText(q.lastError());
        return false;
    }
    while (q.next()) rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return true;
}

bool SaveStatusRows(TDM& dm, const QList<TStatusRow>& rows, QString* error)
{
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        // The rollback also runs when BeginTrans itself failed.
        dm.RollbackTrans();
        return false;
    };
    QString why;
    if (!dm.BeginTrans(&why)) return fail(why);
    QSqlQuery q(dm.ADOConnection1);
    q.prepare("Update Status set StatusChar=:StatusChar, StatusText=:StatusText where Statusid=:Statusid");
    for (const TStatusRow& row : rows) {
        q.bindValue(":StatusChar", row.StatusChar);
        q.bindValue(":StatusText", row.StatusText);
        q.bindValue(":Statusid", row.Statusid);
        if (!q.exec()) return fail(DbErrorText(q.lastError()));
    }
    q.finish();
    if (!dm.CommitTrans(&why)) return fail(why);
    return true;
}

int FindBadStatusChar(const QList<TStatusRow>& rows)
{
    QStringList seen;
    for (int i = 0; i < rows.size(); ++i) {
        // The trimmed, case-folded mark is what is compared, so " a" and "A" collide. The length
        // test uses the untrimmed mark, so "AB " (three characters) is refused.
        const QString mark = rows[i].StatusChar.trimmed().toCaseFolded();
        if (mark.isEmpty() || rows[i].StatusChar.size() > StatusCharMax || seen.contains(mark)) return i;
        seen << mark;
    }
    return -1;
}

bool StatusTextsFromTable(TDM& dm, std::array<QString, 16>& texts, QString* error)
{
    QList<TStatusRow> rows;
    if (!ReadStatusRows(dm, rows, error)) return false;
    texts.fill(QString());
    // A Statusid outside 0 to 15 is ignored; a status with no row keeps the empty text from fill.
    for (const TStatusRow& row : rows)
        if (row.Statusid >= 0 && row.Statusid < 16) texts[size_t(row.Statusid)] = row.StatusText;
    return true;
}
