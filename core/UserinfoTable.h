#pragma once
// The staff table Userinfo, as the terminal routines and the person editor write and read it.
#include "core/TemplateOwnerTable.h"
#include "core/UnitDM.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A person as a terminal reports them.
struct TUserinfoFromTerminal {
    QString Userid;
    // The template value the person is stored with if they are new (their fingers were
    // written under it before they were stored); none: the database gives one.
    std::optional<qint64> TemplateKey;
    QString Name;
    QString Cardnum;     // empty when the terminal reports no card
    QString Pwd;
    int Groupid = 0;
    int MgFlag = 0;
    int UserFlag = 0;
};

// Stores a person read from a terminal. A new person gets the seven columns; a person
// already stored keeps name, department and everything else, keeps a stored card when
// the terminal reports none, and takes the terminal's name only in place of an empty
// one. False with the database's message on any failure.
bool StoreUserFromTerminal(QSqlDatabase db, const TUserinfoFromTerminal& person, QString* error = nullptr);

// Persons read from a terminal, stored together in one transaction: each as
// StoreUserFromTerminal does, with their privilege on the terminal of clientNumber
// (UserPower). A person the database refuses is left out (Refused: their index and the
// reason), the others go on; with stopAtRefusal the batch ends at the first refusal,
// keeping the persons before it. A failure of the database itself (the transaction,
// the connection, the commit) keeps none of them (Error). A person counts as stored
// only once the commit returned.
struct TStaffBatchResult {
    int Stored = 0;
    QList<QPair<int, QString>> Refused;
    QString Error;
};
TStaffBatchResult StoreUsersFromTerminal(TDM& dm, const QList<TUserinfoFromTerminal>& persons,
                                         const QString& clientNumber, bool stopAtRefusal);

// Stores a person of a terminal's staff file (on a USB stick) with their privilege on
// that terminal (UserPower), the two together or not at all; the caller holds the
// transaction. A person stored already is changed only with replace: then an empty
// name keeps the stored one. The department is never written. Duplicate: the person
// was stored already and is left alone.
InsertResult StoreStaffFromFile(TDM& dm, const TUserinfoFromTerminal& person, const QString& clientNumber,
                                bool replace, QString* error = nullptr);

// Name and department name of a member of staff: both empty unless exactly one row
// has this Userid (or the database could not answer, then false with its message).
bool StaffNameAndDept(QSqlDatabase db, const QString& userid, QString* name, QString* dept, QString* error = nullptr);

// A person as the live monitor's popup shows them: found, not found (no such person),
// or failed with the database's reason.
struct TPopupPerson {
    QString Name, Dept, Duty;
    QByteArray Picture;
};
TLookup<TPopupPerson> PersonForPopup(QSqlDatabase db, const QString& userid);

// Whether a member of staff with this Userid is stored (false with the database's
// message when it could not answer).
bool StaffExists(QSqlDatabase db, const QString& userid, bool* exists, QString* error = nullptr);

// The staff that a stick export lists: everybody, or those assigned to the terminal of
// this machine number. Columns in this order: Userid, Name, Pwd, Cardnum, MgFlag,
// Groupid, UserFlag, Deptid.
TSqlResult SelectStaffForStick(QSqlDatabase db, const std::optional<QString>& clientNumber);

// How many staff the database holds.
TLookup<qint64> StaffCount(QSqlDatabase db);

// ---- the staff register of the main window ------------------------------------------

// The Userinfo fields the staff grid shows, in its column order (the drawn columns apart).
extern const QStringList StaffGridFields;
// One person as the grid shows them: the texts of StaffGridFields (NULL reads as empty).
using TStaffGridRow = QStringList;

// Which staff the grid lists. Departments: only staff of these departments (none at
// all for an empty list); without, everybody (also staff whose department is missing).
// Each search field that is not empty narrows the list: the number and the name match
// whole values, the machine number lists the persons assigned to that terminal.
struct TStaffFilter {
    std::optional<QList<int>> Departments;
    QString Userid;
    QString Name;
    QString ClientNumber;
};

// The staff of the filter in the text order of their numbers; persons, when given,
// receives each one's staff number and template value in the same order. They are read
// StaffListPart at a time along the key, each part its own statement; betweenParts, when
// given, runs between two parts (no read is open then: the window may be pumped) and
// ends the listing there, with the rows so far, when it answers false.
constexpr int StaffListPart = 2000;
bool SelectStaff(QSqlDatabase db, const TStaffFilter& filter, QList<TStaffGridRow>* rows, QString* error = nullptr,
                 QList<TTemplatePerson>* persons = nullptr, const std::function<bool()>& betweenParts = {});

// Moves the persons to the department, all of them or none. Numbers no longer stored
// are skipped. step, when given, runs inside the transaction after each statement's
// persons (done of total) and may let the window answer: a site's staff take longer.
bool MoveStaff(TDM& dm, const QStringList& userids, int deptId, QString* error = nullptr,
               const std::function<void(qsizetype done, qsizetype total)>& step = {});

// Why a group of persons was not deleted: the reason in the user's words, what kind of
// failure it was (a lock or a lost connection is no person's fault), whether the
// commit itself failed, after which the database may or may not have taken it, and
// whether a statement on the persons' own rows was refused (the one failure that may
// be one person's: anything else, a table lookup or the step before the commit, is not).
struct TDeletionFailure {
    QString Reason;
    TDbFailure Kind = TDbFailure::Other;
    bool AtCommit = false;
    bool RowsRefused = false;
    bool PersonsFault() const { return RowsRefused && Kind == TDbFailure::Other; }
};

// Deletes persons with everything that belongs to them in the database: records, the
// other programs' rows, terminal assignments and the Userinfo row. Each person goes
// together or not at all. A table the database does not have holds nothing of theirs;
// which tables there are is read once, at the first group.

class TPersonDeletion {
public:
    // How many persons a group names: one statement per table reads the record table
    // once for all of them, where a statement per person would read it for each.
    static constexpr qsizetype GroupSize = PersonsPerStatement;
    // Runs inside the group's transaction once its rows are gone, before the commit;
    // false (with the reason) undoes the group.
    using TBeforeCommit = std::function<bool(QString* error)>;

    explicit TPersonDeletion(TDM& dm) : dm_(dm) {}
    // Before the groups of a large deletion, on an SQLite file: the records of the
    // persons are found by one reading of the record table, in slices that each take a
    // moment, beside the other programs' writes (between runs after each slice; false
    // ends the reading). The groups then delete their records by key, and look only at
    // the records stored since: the table has no index by person, and a group that
    // looked its records up read all of it while it held the database. Without such a
    // reading (a server, a reading ended or failed, a table whose keys may be given
    // again) each group looks its records up itself.
    void FindRecords(const QStringList& userids, const std::function<bool()>& between);
    // Deletes a group (at most GroupSize persons) in one transaction: all of them, or
    // none with the database's message. between, when given, runs after each of its
    // statements (the window may be served then: nothing else writes meanwhile).
    bool Delete(const QStringList& userids, TDeletionFailure* failure, const TBeforeCommit& beforeCommit = {},
                const std::function<void()>& between = {});
    bool Delete(const QStringList& userids, QString* error = nullptr);
    bool Delete(const QString& userid, QString* error = nullptr) { return Delete(QStringList{userid}, error); }

private:
    TDM& dm_;
    std::optional<QStringList> tables_;
    // What FindRecords found: each person's record keys, and the highest key it read
    // (a record stored since has a higher one).
    struct TFoundRecords {
        QHash<QByteArray, QList<qint64>> Keys;   // by the Userid's UTF-8
        qint64 ReadUpTo = 0;
    };
    std::optional<TFoundRecords> records_;
};
// One person, as TPersonDeletion does.
bool DeletePerson(TDM& dm, const QString& userid, QString* error = nullptr);

// Which of the staff numbers (decimal texts without leading zeros, "0" for zero) a
// person still names by value: "0123" and "123" both name 123, as a terminal and the
// template files know them. One statement for up to PersonsPerStatement numbers. A
// failed lookup says so, never "named by no one".
TLookup<QSet<QString>> StaffNumbersNamed(QSqlDatabase db, const QStringList& numbers);
// A person as the person editor shows and saves them: every column of Userinfo.
// Dates are "yyyy-MM-dd" or empty (no date).
struct TPerson {
    QString Userid;
    std::optional<int> Deptid;
    QString Cardnum, IDCard, Name, Sex, Nation, Polity, Pwd;
    int Groupid = 1;
    int MgFlag = 1;
    std::optional<int> UserFlag;   // nullopt: not written (the terminal family keeps no mode)
    QString Brithday, EmployDate;
    QString Duty, Educated, Specialty, Telephone, Mobile, NativePlace, Address;
    QByteArray Picture;            // BMP bytes; empty = no photo
};

// The person of this Userid; nullopt when there is none or on a database failure
// (*error then holds the message).
std::optional<TPerson> ReadPerson(QSqlDatabase db, const QString& userid, QString* error = nullptr);
// Adds a new person: Duplicate when the Userid is taken.
InsertResult AddPerson(QSqlDatabase db, const TPerson& person, QString* error = nullptr);
// Changes a stored person (the Userid stays); a UserFlag of nullopt is left as stored.
bool UpdatePerson(QSqlDatabase db, const TPerson& person, QString* error = nullptr);
// Whether a person has this Userid; nullopt on a database failure.
std::optional<bool> UseridExists(QSqlDatabase db, const QString& userid, QString* error = nullptr);
// Which of the staff numbers a person has, asked within the
// caller's write transaction so that the answer holds until it commits: on SQLite that
// transaction keeps every other writer out, and on a server the persons' rows are locked
// against a deletion until then (which deletes the persons' rows before their records).
TLookup<QSet<QString>> StaffPresentUntilCommit(TDM& dm, const QStringList& userids);
// Whether another person than userid carries the card; nullopt on a database failure.
std::optional<bool> CardnumTaken(QSqlDatabase db, const QString& userid, const QString& cardnum,
                                 QString* error = nullptr);
