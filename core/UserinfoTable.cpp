/*
 * Keeps the Userinfo table of persons: storing persons backed up from a terminal or read from a
 * file, each with their UserPower right, reading and editing one person, listing staff for the
 * grid in key-ordered parts, moving persons to a department and deleting them with their rows in
 * other tables. Batches run in one TDM transaction, and a savepoint per person lets one refusal
 * undo only that person. Long id lists are split into statements of PersonsPerStatement.
 * TPersonDeletion can first scan Checkinout in short time slices through the SQLite handle
 * (FindRecords), so that Delete removes those records by key and then removes any stored later by
 * range.
 */
#include "core/UserinfoTable.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QSqlError>
#include <sqlite3.h>
#include <algorithm>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Texts go in as texts, empty ones too: a null QString would be bound as NULL.
QVariant Text(const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); }
}

// An update is tried first and an insert only when no row matched. For a stored name "Ann", a
// terminal's "Bob" leaves "Ann"; for a stored empty name, it writes "Bob".
bool StoreUserFromTerminal(QSqlDatabase db, const TUserinfoFromTerminal& p, QString* error)
{
    // A backup mostly meets persons stored already: one statement for them.
    QString update = QStringLiteral("UPDATE Userinfo SET Pwd=?, Groupid=?, MgFlag=?, UserFlag=?");
    QVariantList values{Text(p.Pwd), p.Groupid, p.MgFlag, p.UserFlag};
    // An empty card number from the terminal leaves the stored card number as it is.
    if (!p.Cardnum.isEmpty()) {
        update += QStringLiteral(", Cardnum=?");
        values << Text(p.Cardnum);
    }
    // A stored name is kept; only one stored empty (a name an earlier backup could not
    // read) takes the terminal's, so that a restore does not write the empty one back.
    if (!p.Name.isEmpty()) {
        update += QStringLiteral(", Name=CASE WHEN Name IS NULL OR Name='' THEN ? ELSE Name END");
        values << Text(p.Name);
    }
    values << Text(p.Userid);
    TSqlResult stored = RunSql(db, update + QStringLiteral(" WHERE Userid=?"), values);
    // The insert path writes every field, so an empty name or card is stored as empty text rather
    // than NULL.
    if (stored.Ok && stored.RowsAffected == 0) {
        QVariantList inserted{Text(p.Userid), Text(p.Name), Text(p.Cardnum), Text(p.Pwd), p.Groupid, p.MgFlag, p.UserFlag};
        // TemplateKey is written only when the person is inserted; the update path never touches
        // it.
        if (p.TemplateKey) inserted << *p.TemplateKey;
        stored = RunSql(db,
                        QStringLiteral("INSERT INTO Userinfo (Userid, Name, Cardnum, Pwd, Groupid, MgFlag, UserFlag%1) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?%2)")
                            .arg(p.TemplateKey ? QStringLiteral(", TemplateKey") : QString(),
                                 p.TemplateKey ? QStringLiteral(", ?") : QString()),
                        inserted);
    }
    if (!stored.Ok && error) *error = stored.Error();
    return stored.Ok;
}

// An empty list returns a default result without opening a transaction. Refused persons are listed
// by their index in persons, and the rest are committed. For 5 persons where the one at index 2 is
// refused, Stored is 4 and Refused holds {2, message}; with stopAtRefusal set, Stored is 2 and
// persons 3 and 4 are never tried.
TStaffBatchResult StoreUsersFromTerminal(TDM& dm, const QList<TUserinfoFromTerminal>& persons,
                                         const QString& clientNumber, bool stopAtRefusal)
{
    TStaffBatchResult result;
    if (persons.isEmpty()) return result;
    if (!dm.BeginTrans(&result.Error)) return result;
    QSqlDatabase db = dm.Database();
    QSqlQuery mark(db);
    // The result is reset, so a caller that gets a failure sees only Error, with no Stored count
    // and no Refused list. The query is finished before the rollback.
    auto abandon = [&](const QString& error) {
        mark.finish();
        dm.RollbackTrans();
        result = {};
        result.Error = error;
        return result;
    };
    int stored = 0;
    for (int i = 0; i < persons.size(); ++i) {
        const TUserinfoFromTerminal& p = persons[i];
        // Each person in a savepoint of their own: a refusal undoes only that person.
        if (!mark.exec(QStringLiteral("SAVEPOINT staff_person"))) return abandon(DbErrorText(mark.lastError()));
        QString error;
        // A person counts as stored only when both the Userinfo row and the UserPower right, with
        // PowerFlag taken from MgFlag, succeed.
        if (StoreUserFromTerminal(db, p, &error) && StorePowerFlag(db, p.Userid, clientNumber, p.MgFlag, &error)) {
            if (!mark.exec(QStringLiteral("RELEASE SAVEPOINT staff_person"))) return abandon(DbErrorText(mark.lastError()));
            ++stored;
            continue;
        }
        // A connection that is gone (or a transaction the database gave up) is no person's fault.
        if (!mark.exec(QStringLiteral("ROLLBACK TO SAVEPOINT staff_person"))
            || !mark.exec(QStringLiteral("RELEASE SAVEPOINT staff_person")))
            return abandon(error);
        // Only after the savepoint is rolled back and released is the person's failure treated as
        // their own refusal.
        result.Refused.append({i, error});
        if (stopAtRefusal) break;
    }
    mark.finish();
    // A failed commit abandons everything, so persons counted in Stored are not reported as
    // stored.
    if (!dm.CommitTrans()) {
        const QString error = dm.LastErrorText();
        return abandon(error);
    }
    result.Stored = stored;
    return result;
}

// Returns Duplicate when the person exists and replace is false. Otherwise the person's row and
// their right on the terminal are written inside the staff_file savepoint, so a failure leaves
// neither behind.
InsertResult StoreStaffFromFile(TDM& dm, const TUserinfoFromTerminal& p, const QString& clientNumber, bool replace,
                                QString* error)
{
    QSqlDatabase db = dm.Database();
    bool exists = false;
    if (!StaffExists(db, p.Userid, &exists, error)) return InsertResult::Error;
    if (exists && !replace) return InsertResult::Duplicate;
    QSqlQuery mark(db);
    if (!mark.exec(QStringLiteral("SAVEPOINT staff_file"))) {
        if (error) *error = DbErrorText(mark.lastError());
        return InsertResult::Error;
    }
    auto undo = [&] {
        mark.exec(QStringLiteral("ROLLBACK TO SAVEPOINT staff_file"));
        mark.exec(QStringLiteral("RELEASE SAVEPOINT staff_file"));
    };
    QSqlQuery q(db);
    // An empty name is bound as NULL. On update, coalesce then keeps the stored name; on insert,
    // Name is NULL.
    q.prepare(exists ? QStringLiteral("UPDATE Userinfo SET Name=coalesce(?,Name), Pwd=?, Cardnum=?, MgFlag=?, Groupid=?, "
                                      "UserFlag=? WHERE Userid=?")
                     : QStringLiteral("INSERT INTO Userinfo (Name, Pwd, Cardnum, MgFlag, Groupid, UserFlag, Userid) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // The values are bound in the placeholder order shared by both statements: Name, Pwd, Cardnum,
    // MgFlag, Groupid, UserFlag, Userid.
    for (const QVariant& v : {p.Name.isEmpty() ? QVariant() : QVariant(p.Name), Text(p.Pwd), Text(p.Cardnum),
                              QVariant(p.MgFlag), QVariant(p.Groupid), QVariant(p.UserFlag), Text(p.Userid)})
        q.addBindValue(v);
    // Duplicate: the main program added the person meanwhile.
    const InsertResult stored = ExecInsert(q, error);
    // Duplicate and Error both roll back to the savepoint before returning.
    if (stored != InsertResult::Inserted) {
        undo();
        return stored;
    }
    // Deleted by another program since they were looked up (a server lets the change wait
    // for that deletion, then finds no row): the person is stored anew, as the file has them.
    if (exists && q.numRowsAffected() == 0) {
        bool still = true;
        const bool asked = StaffExists(db, p.Userid, &still, error);
        if (!asked || !still) {
            undo();
            // The recursive call looks the person up again, finds them gone and takes the insert
            // path. A lookup that itself failed returns Error instead.
            return asked ? StoreStaffFromFile(dm, p, clientNumber, replace, error) : InsertResult::Error;
        }
    }
    // The right's PowerFlag is the person's MgFlag, the same choice StoreUsersFromTerminal makes.
    if (!StorePowerFlag(db, p.Userid, clientNumber, p.MgFlag, error)) {
        undo();
        return InsertResult::Error;
    }
    if (!mark.exec(QStringLiteral("RELEASE SAVEPOINT staff_file"))) {
        if (error) *error = DbErrorText(mark.lastError());
        undo();
        return InsertResult::Error;
    }
    return InsertResult::Inserted;
}

// The outputs are cleared first, so a missing person yields true with empty texts. The LEFT JOIN
// gives an empty department when the Deptid matches no Dept row.
bool StaffNameAndDept(QSqlDatabase db, const QString& userid, QString* name, QString* dept, QString* error)
{
    name->clear();
    dept->clear();
    const TSqlResult found = RunSql(db, QStringLiteral("SELECT Userinfo.Name, Dept.DeptName FROM Userinfo "
                                                       "Left JOIN Dept ON Userinfo.Deptid = Dept.Deptid where Userinfo.Userid=?"),
                                    {userid});
    if (!found.Ok) {
        if (error) *error = found.Error();
        return false;
    }
    // Both zero rows and more than one row count as success and leave name and dept empty.
    if (found.Rows.size() != 1) return true;
    *name = found.Rows.first().value(0).toString();
    *dept = found.Rows.first().value(1).toString();
    return true;
}

// A missing person yields an answer with neither Value nor Error set. Picture is read as raw
// bytes.
TLookup<TPopupPerson> PersonForPopup(QSqlDatabase db, const QString& userid)
{
    TLookup<TPopupPerson> answer;
    const TSqlResult found = RunSql(db, QStringLiteral("SELECT Userinfo.Name, Dept.DeptName, Userinfo.Duty, Userinfo.Picture "
                                                       "FROM Userinfo LEFT JOIN Dept ON Userinfo.Deptid=Dept.Deptid "
                                                       "where Userid=?"),
                                    {userid});
    if (!found.Ok) answer.Error = found.Error();
    else if (!found.Rows.isEmpty()) {
        const QSqlRecord& r = found.Rows.first();
        answer.Value = {r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toByteArray()};
    }
    return answer;
}

// On a failed lookup, exists is set to false and the function returns false, so callers must test
// the return value before trusting exists.
bool StaffExists(QSqlDatabase db, const QString& userid, bool* exists, QString* error)
{
    const std::optional<bool> found = UseridExists(db, userid, error);
    *exists = found.value_or(false);
    return found.has_value();
}

// With no terminal given, every person is selected. Otherwise the inner join keeps only persons
// with a UserPower row for that ClientNumber.
TSqlResult SelectStaffForStick(QSqlDatabase db, const std::optional<QString>& clientNumber)
{
    if (!clientNumber)
        return RunSql(db, QStringLiteral("Select Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid from Userinfo"));
    return RunSql(db, QStringLiteral("SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Pwd, Userinfo.Cardnum, Userinfo.MgFlag, "
                                     "Userinfo.Groupid, Userinfo.UserFlag, Userinfo.Deptid"
                                     " FROM Userinfo INNER JOIN UserPower ON Userinfo.Userid=UserPower.Userid"
                                     " Where UserPower.ClientNumber=?"),
                  {*clientNumber});
}

TLookup<qint64> StaffCount(QSqlDatabase db)
{
    TLookup<qint64> answer;
    const TSqlResult count = RunSql(db, QStringLiteral("select count(*) from Userinfo"));
    if (count.Ok) answer.Value = count.Value().toLongLong();
    else answer.Error = count.Error();
    return answer;
}

// These are the grid row's columns by position: Userid is 0, which SelectStaff uses as the paging
// key. With 14 fields, TemplateKey is read at 14 and TakenTemplateKey at 15.
const QStringList StaffGridFields{"Userid",    "Cardnum",   "Name",    "Sex",    "Pwd",
                                  "MgFlag",    "Duty",      "Brithday", "EmployDate", "Telephone",
                                  "Address",   "Deptid",    "Groupid", "UserFlag"};

// Reads in keyset pages of StaffListPart rows, each page starting after the last Userid read. With
// N rows per page, 2N+k persons take three statements, and the last returns k < N. An exact
// multiple of N costs one more statement that returns nothing. A given but empty department set
// returns true with no rows and runs no statement.
bool SelectStaff(QSqlDatabase db, const TStaffFilter& filter, QList<TStaffGridRow>* rows, QString* error,
                 QList<TTemplatePerson>* persons, const std::function<bool()>& betweenParts)
{
    rows->clear();
    if (persons) persons->clear();
    QStringList conditions;
    QVariantList values;
    if (filter.Departments) {
        // Ids of our own tree, but bound all the same.
        if (filter.Departments->isEmpty()) return true;
        conditions << "Deptid in (" + QStringList(filter.Departments->size(), "?").join(',') + ")";
        for (int id : *filter.Departments) values << id;
    }
    if (!filter.Userid.isEmpty()) {
        conditions << "Userid=?";
        values << filter.Userid;
    }
    if (!filter.Name.isEmpty()) {
        conditions << "Name=?";
        values << filter.Name;
    }
    if (!filter.ClientNumber.isEmpty()) {
        conditions << "Userid in (select Userid from UserPower where ClientNumber=?)";
        values << filter.ClientNumber;
    }
    const QString select =
        "Select " + StaffGridFields.join(", ") + (persons ? ", TemplateKey, TakenTemplateKey" : "") + " from Userinfo";
    const auto sql = [&](bool after) {
        const QStringList where = after ? conditions + QStringList{"Userid > ?"} : conditions;
        return select + (where.isEmpty() ? QString() : " where " + where.join(" and ")) +
               QStringLiteral(" order by Userid limit %1").arg(StaffListPart);
    };
    const int columns = int(StaffGridFields.size());
    // Part after part along the key, each its own statement: between them no read is open.
    for (bool first = true;; first = false) {
        const qsizetype before = rows->size();
        QVariantList partValues = values;
        // The extra placeholder closes the "Userid > ?" condition and takes the last Userid read;
        // this comparison agrees with the page's order by Userid.
        if (!first) partValues << rows->constLast().first();
        const bool read = ForEachRow(db, sql(!first), partValues,
                                     [&](const QSqlQuery& q) {
                                         TStaffGridRow row;
                                         row.reserve(columns);
                                         for (int c = 0; c < columns; ++c) row << q.value(c).toString();
                                         if (persons) {
                                             const auto value = [&](int column) {
                                                 const QVariant v = q.value(column);
                                                 return v.isNull() ? std::nullopt : std::optional(v.toLongLong());
                                             };
                                             // Each template entry is keyed by Userid, with
                                             // nullopt for a NULL TemplateKey or TakenTemplateKey.
                                             persons->append({row.first(), value(columns), value(columns + 1)});
                                         }
                                         rows->append(row);
                                     },
                                     error);
        if (!read) return false;
        // A page shorter than a full part means no further key exists, so reading stops.
        if (rows->size() - before < StaffListPart) return true;
        // When betweenParts returns false, reading stops but still reports success with the rows
        // read so far.
        if (betweenParts && !betweenParts()) return true;
    }
}

namespace {

// Runs the statements, each with its values, in one transaction; afterEach (when given)
// runs after each statement with how many have run, and beforeCommit (when given) after
// them all, inside it.
bool InOneTransaction(TDM& dm, const QList<std::pair<QString, QVariantList>>& statements, TDeletionFailure* failure,
                      const TPersonDeletion::TBeforeCommit& beforeCommit = {},
                      const std::function<void(qsizetype ran)>& afterEach = {})
{
    QSqlDatabase db = dm.Database();
    // rowsRefused is true only when a statement itself failed, as distinct from a failed begin,
    // beforeCommit or commit.
    auto fail = [&](const QString& reason, TDbFailure kind, bool atCommit, bool rowsRefused = false) {
        if (failure) *failure = {reason, kind, atCommit, rowsRefused};
        return false;
    };
    if (!dm.BeginTrans()) return fail(dm.LastErrorText(), ClassifyDbError(db.lastError()), false);
    qsizetype ran = 0;
    for (const auto& [sql, values] : statements) {
        const TSqlResult done = RunSql(db, sql, values);
        if (!done.Ok) {
            dm.RollbackTrans();
            return fail(done.Error(), ClassifyDbError(done.Failure), false, true);
        }
        // afterEach gets the running count, 1 for the first statement, so callers can turn it into
        // progress.
        if (afterEach) afterEach(++ran);
    }
    // beforeCommit runs after every statement and still inside the transaction. Its refusal rolls
    // everything back and is reported as TDbFailure::Other.
    if (QString error; beforeCommit && !beforeCommit(&error)) {
        dm.RollbackTrans();
        return fail(error, TDbFailure::Other, false);
    }
    if (!dm.CommitTrans()) {
        // The reason and kind are taken before RollbackTrans, so that the commit's error is the
        // one reported.
        const TDeletionFailure refused{dm.LastErrorText(), ClassifyDbError(db.lastError()), true};
        dm.RollbackTrans();
        return fail(refused.Reason, refused.Kind, true);
    }
    return true;
}

bool InOneTransaction(TDM& dm, const QList<std::pair<QString, QVariantList>>& statements, QString* error,
                      const std::function<void(qsizetype ran)>& afterEach = {})
{
    TDeletionFailure failure;
    if (InOneTransaction(dm, statements, &failure, {}, afterEach)) return true;
    if (error) *error = failure.Reason;
    return false;
}
}

// Either every person is moved or none is. With PersonsPerStatement rows per statement, progress
// is min(ran × PersonsPerStatement, total). For example, 1000 per statement and 2500 persons
// report 1000, 2000, 2500. An empty list still runs an empty transaction.
bool MoveStaff(TDM& dm, const QStringList& userids, int deptId, QString* error,
               const std::function<void(qsizetype done, qsizetype total)>& step)
{
    // Many persons to a statement: a site's 20,000 would otherwise be as many round
    // trips to a server, with the window waiting for all of them.
    QList<std::pair<QString, QVariantList>> statements;
    for (qsizetype first = 0; first < userids.size(); first += PersonsPerStatement) {
        const QStringList part = userids.mid(first, PersonsPerStatement);
        QVariantList values{deptId};
        for (const QString& id : part) values << id;
        statements.append({QStringLiteral("Update Userinfo Set Deptid=? where Userid in (%1)").arg(SqlMarks("?", part.size())),
                           values});
    }
    const qsizetype total = userids.size();
    return InOneTransaction(dm, statements, error, [&](qsizetype ran) {
        if (step) step(std::min(ran * PersonsPerStatement, total), total);
    });
}

bool TPersonDeletion::Delete(const QStringList& userids, QString* error)
{
    TDeletionFailure failure;
    if (Delete(userids, &failure)) return true;
    if (error) *error = failure.Reason;
    return false;
}

// records_ is left empty unless Checkinout was read to its end, which makes Delete fall back to
// deleting by Userid. Each slice starts a new read after ReadUpTo, so between slices no statement
// holds the database open while between() runs.
void TPersonDeletion::FindRecords(const QStringList& userids, const std::function<bool()>& between)
{
    records_.reset();
    sqlite3* db = SqliteHandle(dm_.Database());
    if (!db || userids.isEmpty()) return;
    // Keys given in order and never again: a record stored after the reading has a
    // higher key than any it read. A table without that promise may give a deleted
    // record's key again.
    const TSqlResult table = RunSql(dm_.Database(), QStringLiteral("Select sql from sqlite_master where type='table' and name='Checkinout'"));
    // A failed lookup or a table without AUTOINCREMENT also leaves records_ empty.
    if (!table.Ok || !table.Value().toString().contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive)) return;
    QSet<QByteArray> persons;
    // The ids are kept as UTF-8 bytes, so they compare directly with the Userid bytes SQLite
    // returns.
    for (const QString& id : userids) persons.insert(id.toUtf8());
    // A slice reads for a few milliseconds, then the window answers: each slice its own read.
    constexpr qint64 SliceMs = 10;
    sqlite3_stmt* slice = nullptr;
    if (sqlite3_prepare_v2(db, "Select Logid, Userid from Checkinout where Logid > ? order by Logid", -1, &slice,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(slice);
        return;
    }
    TFoundRecords found;
    bool whole = false;
    for (;;) {
        sqlite3_bind_int64(slice, 1, found.ReadUpTo);
        QElapsedTimer reading;
        reading.start();
        int rc = SQLITE_ROW;
        for (int rows = 1; (rc = sqlite3_step(slice)) == SQLITE_ROW; ++rows) {
            found.ReadUpTo = sqlite3_column_int64(slice, 0);
            const auto* text = static_cast<const char*>(sqlite3_column_blob(slice, 1));
            const int size = sqlite3_column_bytes(slice, 1);
            // SQLite's bytes, valid until the next step: kept only as a copy.
            if (persons.contains(QByteArray::fromRawData(text, size))) found.Keys[QByteArray(text, size)].append(found.ReadUpTo);
            // The clock is read only once every 1024 rows. A slice that ends here leaves rc as
            // SQLITE_ROW, so scanning continues.
            if (rows % 1024 == 0 && reading.elapsed() >= SliceMs) break;
        }
        // The reset ends the read, so no statement is in progress until the next slice binds its
        // key.
        sqlite3_reset(slice);
        if (rc == SQLITE_DONE) {
            whole = true;
            break;
        }
        // Any other result code, or between() returning false, ends the scan without setting
        // records_.
        if (rc != SQLITE_ROW || (between && !between())) break;
    }
    sqlite3_finalize(slice);
    if (whole) records_ = std::move(found);
}

// The set of tables is looked up once and cached in tables_. Every statement then runs in one
// transaction, and between(), when given, is called after each statement. An empty list deletes
// nothing and reports success.
bool TPersonDeletion::Delete(const QStringList& userids, TDeletionFailure* failure, const TBeforeCommit& beforeCommit,
                             const std::function<void()>& between)
{
    if (userids.isEmpty()) return true;
    if (!tables_) {
        // The persons' rows go first: on a server, a program that stores a record for one
        // of them locks their row until it commits, so their records that it stored are
        // there to be deleted by the time the deletion gets the row.
        QStringList tables{QStringLiteral("Userinfo")};
        // The attendance tables of other programs may be missing from an old database.
        // A table whose presence cannot be read would keep the persons' rows: nothing is deleted.
        for (const char* table : {"Checkinout", "CheckLog", "Usershift", "UserTempshift", "UserLeave", "UserPower"}) {
            const TLookup<bool> found = dm_.HasTable(QLatin1String(table));
            if (found.Failed()) {
                if (failure) *failure = {found.Error, ClassifyDbError(dm_.Database().lastError()), false};
                return false;
            }
            if (*found.Value) tables << QLatin1String(table);
        }
        tables_ = tables;
    }
    QVariantList values;
    for (const QString& id : userids) values << id;
    const QString persons = SqlMarks("?", userids.size());
    QList<std::pair<QString, QVariantList>> run;
    for (const QString& table : *tables_) {
        if (records_ && table == QLatin1String("Checkinout")) {
            // The records found, by key, a few thousand a statement; then those stored since.
            constexpr qsizetype KeysPerStatement = 5000;
            QList<qint64> keys;
            // A person with no records found contributes no keys.
            for (const QString& id : userids) keys += records_->Keys.value(id.toUtf8());
            // named is needed only by the statements that delete by key, and those are built only
            // when keys is not empty.
            const QString named =
                keys.isEmpty() ? QString()
                               : QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(userids)).toJson(QJsonDocument::Compact));
            for (qsizetype first = 0; first < keys.size(); first += KeysPerStatement) {
                QByteArray list = "[";
                // The keys are joined into a JSON array text so that one bound value carries a
                // whole chunk. For example, 12,000 keys make chunks of 5000, 5000 and 2000.
                for (qsizetype i = first; i < std::min(first + KeysPerStatement, keys.size()); ++i)
                    list += (i > first ? "," : "") + QByteArray::number(keys[i]);
                run.append({QStringLiteral("Delete From Checkinout where Logid in (Select value from json_each(?)) "
                                           "and Userid in (Select value from json_each(?))"),
                            {QString::fromLatin1(list + ']'), named}});
            }
            // Records stored after the scan have keys above ReadUpTo and are removed here for the
            // same persons.
            run.append({QStringLiteral("Delete From Checkinout where Logid > ? and Userid in (%1)").arg(persons),
                        QVariantList{records_->ReadUpTo} + values});
            continue;
        }
        run.append({QStringLiteral("Delete From %1 where Userid in (%2)").arg(table, persons), values});
    }
    return InOneTransaction(dm_, run, failure, beforeCommit, between ? [&](qsizetype) { between(); } : std::function<void(qsizetype)>());
}

// Uses a fresh TPersonDeletion, which has not run FindRecords, so any Checkinout rows are deleted
// by Userid.
bool DeletePerson(TDM& dm, const QString& userid, QString* error) { return TPersonDeletion(dm).Delete(userid, error); }

// Stored numbers are compared with their leading zeros stripped, but the numbers given are not
// stripped, so "42" matches a stored "0042" while "042" matches nothing. A stored "000" strips to
// empty text; it matches "0" and is reported back as "0".
TLookup<QSet<QString>> StaffNumbersNamed(QSqlDatabase db, const QStringList& numbers)
{
    TLookup<QSet<QString>> answer;
    QSet<QString> named;
    // Leading zeros off on both sides: zero itself is then the empty text.
    auto bare = [](const QString& number) { return number == QLatin1String("0") ? QStringLiteral("") : number; };
    for (qsizetype first = 0; first < numbers.size(); first += PersonsPerStatement) {
        const QStringList part = numbers.mid(first, PersonsPerStatement);
        QVariantList values;
        for (const QString& number : part) values << bare(number);
        const TSqlResult found =
            RunSql(db, QStringLiteral("SELECT DISTINCT ltrim(Userid, '0') FROM Userinfo WHERE ltrim(Userid, '0') IN (%1)")
                           .arg(SqlMarks("?", part.size())),
                   values);
        if (!found.Ok) {
            answer.Error = found.Error();
            return answer;
        }
        for (const QSqlRecord& row : found.Rows) {
            const QString value = row.value(0).toString();
            named.insert(value.isEmpty() ? QStringLiteral("0") : value);
        }
    }
    answer.Value = named;
    return answer;
}

namespace {
// Dates are kept as date-times at midnight; an empty text is no date.
QVariant DateValue(const QString& date)
{
    // For example, "yyyy-MM-dd" is stored as "yyyy-MM-dd 00:00:00". An empty text becomes a null
    // string value, which is bound as NULL.
    return date.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(date + QStringLiteral(" 00:00:00"));
}
// Only the first 10 characters are kept, which drops the midnight time that DateValue appended.
QString DateText(const QVariant& v) { return v.isNull() ? QString() : v.toString().left(10); }
QVariant OptionalInt(const std::optional<int>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

// The columns the editor writes, in the order it sets them (Userid apart).
const char* const PersonColumns[] = {"Deptid", "Cardnum", "IDCard", "Name", "Sex", "Nation", "Polity", "Groupid",
                                     "Pwd", "MgFlag", "Brithday", "EmployDate", "Duty", "Educated", "Specialty",
                                     "Telephone", "Mobile", "NativePlace", "Address", "Picture"};

// These values must follow PersonColumns one for one, 20 in both. A null Deptid and an empty
// Picture are bound as NULL.
QList<QVariant> PersonValues(const TPerson& p)
{
    return {OptionalInt(p.Deptid), Text(p.Cardnum), Text(p.IDCard), Text(p.Name), Text(p.Sex), Text(p.Nation),
            Text(p.Polity), QVariant(p.Groupid), Text(p.Pwd), QVariant(p.MgFlag), DateValue(p.Brithday),
            DateValue(p.EmployDate), Text(p.Duty), Text(p.Educated), Text(p.Specialty), Text(p.Telephone),
            Text(p.Mobile), Text(p.NativePlace), Text(p.Address),
            p.Picture.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(p.Picture)};
}
}

std::optional<TPerson> ReadPerson(QSqlDatabase db, const QString& userid, QString* error)
{
    const TSqlResult found = RunSql(db, QStringLiteral("SELECT * FROM Userinfo WHERE Userid=?"), {userid});
    // A failed read reaches the isEmpty test with no rows, so it also returns nullopt and only the
    // error text tells the two cases apart. A missing person leaves the error text untouched.
    if (!found.Ok && error) *error = found.Error();
    if (found.Rows.isEmpty()) return std::nullopt;
    const QSqlRecord& q = found.Rows.first();
    auto text = [&](const char* column) { return q.value(QString::fromLatin1(column)).toString(); };
    auto number = [&](const char* column) -> std::optional<int> {
        const QVariant v = q.value(QString::fromLatin1(column));
        return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
    };
    TPerson p;
    p.Userid = text("Userid");
    p.Deptid = number("Deptid");
    p.Cardnum = text("Cardnum");
    p.IDCard = text("IDCard");
    p.Name = text("Name");
    p.Sex = text("Sex");
    p.Nation = text("Nation");
    p.Polity = text("Polity");
    p.Pwd = text("Pwd");
    // A NULL Groupid or MgFlag is read as 0, while UserFlag keeps its NULL as nullopt.
    p.Groupid = number("Groupid").value_or(0);
    p.MgFlag = number("MgFlag").value_or(0);
    p.UserFlag = number("UserFlag");
    p.Brithday = DateText(q.value("Brithday"));
    p.EmployDate = DateText(q.value("EmployDate"));
    p.Duty = text("Duty");
    p.Educated = text("Educated");
    p.Specialty = text("Specialty");
    p.Telephone = text("Telephone");
    p.Mobile = text("Mobile");
    p.NativePlace = text("NativePlace");
    p.Address = text("Address");
    p.Picture = q.value("Picture").toByteArray();
    return p;
}

InsertResult AddPerson(QSqlDatabase db, const TPerson& p, QString* error)
{
    QStringList columns{QStringLiteral("Userid")};
    for (const char* c : PersonColumns) columns << QString::fromLatin1(c);
    QList<QVariant> values{Text(p.Userid)};
    values << PersonValues(p);
    // UserFlag is named in the insert only when it is set, so the statement's columns and values
    // always stay the same length.
    if (p.UserFlag) {
        columns << QStringLiteral("UserFlag");
        values << *p.UserFlag;
    }
    return RunInsert(db,
                     QStringLiteral("INSERT INTO Userinfo (%1) VALUES (%2)")
                         .arg(columns.join(u','), QStringList(columns.size(), QStringLiteral("?")).join(u',')),
                     values, error);
}

// A UserFlag that is not set keeps its stored value. Userid is bound last for the WHERE. A Userid
// that matches no row still reports success.
bool UpdatePerson(QSqlDatabase db, const TPerson& p, QString* error)
{
    QStringList assignments;
    for (const char* c : PersonColumns) assignments << QString::fromLatin1(c) + QStringLiteral("=?");
    QList<QVariant> values = PersonValues(p);
    if (p.UserFlag) {
        assignments << QStringLiteral("UserFlag=?");
        values << *p.UserFlag;
    }
    values << p.Userid;
    const TSqlResult done = RunSql(db, QStringLiteral("UPDATE Userinfo SET %1 WHERE Userid=?").arg(assignments.join(u',')), values);
    if (!done.Ok && error) *error = done.Error();
    return done.Ok;
}

namespace {
// Whether a count is above 0; nullopt on a database failure.
std::optional<bool> AnyRow(QSqlDatabase db, const QString& countSql, const QVariantList& values, QString* error)
{
    const TSqlResult count = RunSql(db, countSql, values);
    if (!count.Ok) {
        if (error) *error = count.Error();
        return std::nullopt;
    }
    return count.Value().toInt() > 0;
}
}

std::optional<bool> UseridExists(QSqlDatabase db, const QString& userid, QString* error)
{
    return AnyRow(db, QStringLiteral("SELECT COUNT(*) FROM Userinfo WHERE Userid=?"), {userid}, error);
}

// On a server, FOR KEY SHARE locks the rows found against deletion until the caller's transaction
// ends. Returns only the numbers found; a failed batch discards the rest and gives only the error.
TLookup<QSet<QString>> StaffPresentUntilCommit(TDM& dm, const QStringList& userids)
{
    TLookup<QSet<QString>> answer;
    QSet<QString> present;
    // Qt looks each bound value's name up among all of a statement's: a statement of a few
    // dozen numbers costs far less per number than one of hundreds.
    constexpr qsizetype NumbersPerStatement = 50;
    for (qsizetype first = 0; first < userids.size(); first += NumbersPerStatement) {
        const QStringList part = userids.mid(first, NumbersPerStatement);
        QVariantList values;
        for (const QString& id : part) values << id;
        QString error;
        const bool read = ForEachRow(dm.Database(),
                                     QStringLiteral("SELECT Userid FROM Userinfo WHERE Userid IN (%1)%2")
                                         .arg(SqlMarks("?", part.size()),
                                              dm.IsServer() ? QStringLiteral(" FOR KEY SHARE") : QString()),
                                     values, [&](const QSqlQuery& q) { present.insert(q.value(0).toString()); }, &error);
        if (!read) {
            answer.Error = error;
            return answer;
        }
    }
    answer.Value = present;
    return answer;
}

// The person's own row is excluded, so keeping one's own card number is not counted as taken.
std::optional<bool> CardnumTaken(QSqlDatabase db, const QString& userid, const QString& cardnum, QString* error)
{
    return AnyRow(db, QStringLiteral("SELECT COUNT(*) FROM Userinfo WHERE Userid<>? AND Cardnum=?"), {userid, cardnum},
                  error);
}
