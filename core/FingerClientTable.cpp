/*
 * Reads and writes the FingerClient table on TDM's database, binding every value. Every statement
 * passes through Run, which records its outcome in m_error, so LastError always reports the latest
 * statement. Rows turns result records into text rows. Select then reorders them in memory with
 * MachineNumberBefore, because the SQL order is text order. Insert and Update share
 * WrittenColumns, so both write the same columns. Remove deletes the terminal and its UserPower
 * rows inside one transaction.
 */
#include "core/FingerClientTable.h"
#include "core/UnitDM.h"

#include <QSqlRecord>
#include <algorithm>

bool TFingerClientTable::Run(const QString& sql, const QVariantList& values, TSqlResult* result)
{
    // m_error is overwritten at every call, so a successful statement clears the error of an
    // earlier one.
    TSqlResult r = RunSql(m_dm.Database(), sql, values);
    m_error = r.Failure;
    if (result) *result = std::move(r);
    return !m_error.isValid();
}

bool TFingerClientTable::Rows(const QString& sql, const QVariantList& values, QList<TFingerClient>* rows)
{
    // Cleared first, so a failed query leaves an empty list rather than stale rows.
    rows->clear();
    TSqlResult found;
    if (!Run(sql, values, &found)) return false;
    for (const QSqlRecord& r : found.Rows) {
        auto text = [&](const char* field) { return r.value(QLatin1String(field)).toString(); };
        // Columns are read by name, in the order of TFingerClient's fields; a column absent from
        // the record reads as empty text.
        rows->append({text("ClientNumber"), text("ClientName"), text("Clientid"), text("Linkmode"), text("IPAddress"),
                      text("Baudrate"), text("RecStatus"), text("FloorID")});
    }
    return true;
}

namespace {

// A machine number of digits alone, without its leading zeros; empty when it holds
// anything else.
QStringView Digits(const QString& number)
{
    // Any non-digit, such as a sign or a space, makes the number not whole: "-5" and " 5" give
    // empty.
    if (number.isEmpty() || !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    qsizetype zeros = 0;
    while (zeros + 1 < number.size() && number[zeros] == u'0') ++zeros;
    return QStringView(number).mid(zeros);
}

} // namespace

bool IsWholeMachineNumber(const QString& number) { return !Digits(number).isEmpty(); }

bool MachineNumberBefore(const QString& a, const QString& b)
{
    const QStringView da = Digits(a), db = Digits(b);
    // Exactly one of the two is whole: the whole one comes first.
    if (da.isEmpty() != db.isEmpty()) return !da.isEmpty();
    // Digits of any length compare by value: the shorter is smaller, else the first digit
    // that differs decides.
    if (!da.isEmpty() && da.size() != db.size()) return da.size() < db.size();
    // With equal lengths, text order is numeric order: "19" before "23".
    if (!da.isEmpty() && da != db) return da < db;
    // Both are non-whole, or they have equal values such as "07" and "7"; plain text order then
    // puts "07" first.
    return a < b;
}

bool TFingerClientTable::Select(int floor, QList<TFingerClient>* rows)
{
    // A negative floor means no area filter.
    const bool ok = floor < 0
                        ? Rows(QStringLiteral("Select * from FingerClient order by Clientnumber"), {}, rows)
                        : Rows(QStringLiteral("Select * from FingerClient where floorid=? order by Clientnumber"),
                               {floor}, rows);
    // A text column sorts "10" before "9": a list of hundreds of terminals would be read
    // as 1, 10, 100, 101, ...
    std::stable_sort(rows->begin(), rows->end(), [](const TFingerClient& x, const TFingerClient& y) {
        return MachineNumberBefore(x.ClientNumber, y.ClientNumber);
    });
    return ok;
}

bool TFingerClientTable::SelectNumber(const QString& clientNumber, QList<TFingerClient>* rows)
{
    return Rows(QStringLiteral("Select * from FingerClient where ClientNumber=?"), {clientNumber}, rows);
}

bool TFingerClientTable::NumbersWith(qint64 clientid, const QString& clientNumber, QStringList* numbers)
{
    numbers->clear();
    TSqlResult found;
    // One row matching both the serial and the number is returned once.
    if (!Run(QStringLiteral("Select ClientNumber from FingerClient where Clientid=? or ClientNumber=?"),
             {clientid, clientNumber}, &found))
        return false;
    // The single selected column, read by position.
    for (const QSqlRecord& r : found.Rows) *numbers << r.value(0).toString();
    return true;
}

namespace {

// The columns and values a write sets, the machine number apart.
std::pair<QStringList, QVariantList> WrittenColumns(const TFingerClientWrite& row)
{
    // ClientNumber is left out so that Update can use it as the key of its where clause, while
    // Insert prepends it.
    QStringList columns{"Clientid", "ClientName", "RecStatus", "FloorID", "MachineType", "Linkmode"};
    QVariantList values{row.Clientid, row.ClientName, row.RecStatus, row.FloorID, row.MachineType, row.Linkmode};
    // An absent optional leaves the column out of the statement, so Update keeps the stored value.
    if (row.IPAddress) {
        columns << "IPAddress";
        values << *row.IPAddress;
    }
    if (row.Baudrate) {
        columns << "Baudrate";
        values << *row.Baudrate;
    }
    return {columns, values};
}

} // namespace

TLookup<qint64> TFingerClientTable::ClientNumberOfSerial(qint64 clientid)
{
    TLookup<qint64> answer;
    TSqlResult found;
    if (!Run(QStringLiteral("Select ClientNumber from FingerClient where Clientid=?"), {clientid}, &found)) {
        answer.Error = found.Error();
        return answer;
    }
    // Several terminals sharing the serial: none of them is meant.
    if (found.Rows.size() == 1) answer.Value = found.Value().toLongLong();
    return answer;
}

TLookup<int> TFingerClientTable::RecStatusOfSerial(qint64 clientid)
{
    TLookup<int> answer;
    TSqlResult found;
    if (!Run(QStringLiteral("Select RecStatus from FingerClient where Clientid=?"), {clientid}, &found))
        answer.Error = found.Error();
    else if (!found.Rows.isEmpty())
        answer.Value = found.Value().toInt();
    return answer;
}

bool TFingerClientTable::Insert(const TFingerClientWrite& row)
{
    auto [columns, values] = WrittenColumns(row);
    columns.prepend("ClientNumber");
    values.prepend(row.ClientNumber);
    // One placeholder per column: six fixed columns plus ClientNumber plus IPAddress give eight
    // "?".
    return Run("Insert into FingerClient (" + columns.join(',') + ") values (" + QStringList(columns.size(), "?").join(',')
                   + ")",
               values);
}

bool TFingerClientTable::Update(const TFingerClientWrite& row)
{
    auto [columns, values] = WrittenColumns(row);
    QStringList sets;
    for (const QString& c : columns) sets << c + "=?";
    // The key value goes last, to match the where clause's placeholder after all the set
    // placeholders.
    values << row.ClientNumber;
    return Run("Update FingerClient set " + sets.join(',') + " where ClientNumber=?", values);
}

bool TFingerClientTable::UpdateAddress(qint64 clientid, const QString& address)
{
    // Matches by serial, so every terminal sharing the serial gets the address.
    return Run(QStringLiteral("Update FingerClient set IPAddress=? where Clientid=?"), {address, clientid});
}

bool TFingerClientTable::Remove(const QString& clientNumber)
{
    if (!m_dm.BeginTrans()) {
        // No statement ran, so the error comes from the connection.
        m_error = m_dm.Database().lastError();
        return false;
    }
    // The && short-circuits: UserPower is not touched when the first delete fails.
    const bool ok = Run(QStringLiteral("Delete from FingerClient where ClientNumber=?"), {clientNumber})
                 && Run(QStringLiteral("Delete from UserPower where ClientNumber=?"), {clientNumber});
    if (!ok || !m_dm.CommitTrans()) {
        // When a statement failed, m_error already holds its error; only a failed commit takes the
        // connection's error. Both cases roll back.
        if (ok) m_error = m_dm.Database().lastError();
        m_dm.RollbackTrans();
        return false;
    }
    return true;
}
