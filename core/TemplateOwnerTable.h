#pragma once
// Whose template files are whose. A template file is named by the staff number only
// (Template/<number>_<finger - 1>.fqt), and a number passes from person to person:
// deleted, renumbered, spelt "0042" beside "42", put back with an older copy of the
// database. So the files are bound to the person instead: every person row carries a
// value of its own (Userinfo.TemplateKey), and the template folder keeps, beside a
// number's files, the value of the person they were taken for. The files are theirs while
// a person of the number carries that value: once the row is gone, or the person has
// another number, no one carries it, whoever deleted them and at whatever isolation
// level; a copy put back carries exactly the values of the persons in it.
//
// The value is decided when the files are written, never later by whoever looks first:
// - a stored person's own value (given one then, if a program made the row without);
// - for a person a command stores after their fingers (a backup), a value drawn for them
//   that the command stores with the person: if it never stores them, no one carries it;
// - for a number no person holds (a stick imported before its persons), the number's
//   waiting value (TemplatePending), the first drawn standing, so every PC's import of
//   the stick waits for the same one. The first person to hold the number after it, by
//   any program, added or renumbered, takes that value (Userinfo.TakenTemplateKey, by
//   the triggers) beside a value of their own; any person of the number added lets it
//   go, so a person added and deleted in between takes the files with them. The taken
//   value covers the files only until the next write for the person: whatever writes
//   for a present person (an enrolment, a backup, their stick imported by either
//   program) binds the number's files to their own value, so a copy of the database put
//   back with the value waiting again gives its next person at most what was written
//   while it waited, never what was written for the person.
// A row made without any value is given a fresh one by the trigger, else by the first
// program that writes files for the person. A person with none when the folder is swept
// (an earlier layout put back into this database) is given the change's value first.
//
// Files that earlier versions bound to the number itself are judged by what the database
// kept of the number when it changed to this binding (LegacyTemplateOwner): the value
// the number's files were then bound to and the person who then held the number. The
// change gives each person a value worked out from what the earlier version kept (their
// stored number and its generation), so running it again on a copy of the earlier
// database put back gives every person the value they had.
#include "core/UnitDM.h"
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

// The number that a stored staff number names on a terminal and in the template folder:
// 1 to 13 decimal digits that fit the terminals' 40 bits ("0042" names 42). Any other
// text ("+42", " 42", "42 ", "A42") names no terminal number and no template file. The
// one definition both programs use.
std::optional<quint64> TerminalNumberOf(const QString& userid);

struct TTemplatePerson {
    QString Userid;               // as the database holds it
    std::optional<qint64> Key;    // none until the person's first files are written
    std::optional<qint64> Taken;  // the waiting value the person took with the number
    bool Carries(qint64 value) const { return Key == value || Taken == value; }
};

// A value for a person not stored yet, whom the caller stores with it.
qint64 NewTemplateKey();

// What the database kept of a number's files when it changed to binding them to persons.
struct TLegacyOwner {
    qint64 Generation = 0;        // the value the number's files were bound to then (0: none)
    int Holders = 0;              // the persons who held the number then
    std::optional<qint64> Holder; // the key of the only one
};
struct TLegacyOwners {
    bool Known = false;           // false when the table is gone: such files cannot be judged
    QHash<quint64, TLegacyOwner> Numbers;
};

// What the template folder asks of the database; every answer is nullopt, with the
// reason in *error, when the database cannot give it.
struct TTemplateOwners {
    // The persons whose staff number names each number given, or every number (none given).
    std::function<std::optional<QHash<quint64, QList<TTemplatePerson>>>(const std::optional<QList<quint64>>& numbers,
                                                                        QString* error)>
        Persons;
    // The persons who carry any of the values given (their own or taken), whatever their number.
    std::function<std::optional<QList<TTemplatePerson>>(const QList<qint64>& values, QString* error)> Carriers;
    // Those of the values given that more than one person carries (a value copied by
    // hand): without them, a value's one carrier is known without asking for it.
    std::function<std::optional<QSet<qint64>>(const QList<qint64>& values, QString* error)> Repeated;
    // The value that files of each number given (or of every number) wait for.
    std::function<std::optional<QHash<quint64, qint64>>(const std::optional<QList<quint64>>& numbers, QString* error)>
        Waiting;
    // The number's waiting value, drawn and kept now unless one is kept already (the
    // first kept stands, whichever PC kept it).
    std::function<std::optional<qint64>(quint64 number, QString* error)> Wait;
    // The person's value, given one first when they have none; an empty inner answer when
    // no person of that staff number is stored.
    std::function<std::optional<std::optional<qint64>>(const QString& userid, QString* error)> Claim;
    // What was kept of the numbers given, or of every number.
    std::function<std::optional<TLegacyOwners>(const std::optional<QList<quint64>>& numbers, QString* error)> Legacy;
    // Gives every person who has no value the change's value for them; false, with the
    // reason, when the database cannot.
    std::function<bool(QString* error)> GiveMissing;
};
TTemplateOwners TemplateOwnersOf(QSqlDatabase db);

// The person-bound values on a database of an earlier version: every person is given a
// value, what the earlier binding held is kept in LegacyTemplateOwner, and the earlier
// binding's table and triggers go, all in one transaction. An earlier layout put back
// into a database of this version (the tables this version added stay) is changed the
// same way, and every person is given the same value again. Whatever an earlier
// version's layout adds (its triggers, functions and tables, put back by a PC still on
// that version) goes at every call. Nothing is written where there is nothing to do.
// The problems, each with its reason. checkFirst: the database is checked for damage
// before anything is written (a caller that checked it already says false).
QStringList UpgradeTemplateOwners(TDM& dm, bool checkFirst = true);
