#pragma once
// Staff rights as the rights dialogs edit them: the UserPower rows of a person on the
// terminals that the dialogs show, which are the terminals of the areas 0 to 4. Rights
// on any other terminal cannot be seen there, so they are never changed here. A change
// of many persons is written in groups (see TWriteGroups), each person whole in one; a
// person who holds what the change gives already is not written.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TDM;

// A terminal of the tree: areas 0-4, in the text order of the machine numbers.
struct TRightsTerminal {
    QString ClientNumber;
    QString ClientName;
};
// The terminals of one area (0-4); nullopt with the database's message on failure.
std::optional<QList<TRightsTerminal>> RightsTerminals(TDM& dm, int floor, QString* error = nullptr);

// The machine numbers a person has a UserPower row for, in text order.
std::optional<QStringList> RightsOf(TDM& dm, const QString& userid, QString* error = nullptr);

// What a change of many persons tells while it runs. Step(done, total) after each
// person (the caller moves its bar and lets the window answer). The persons are written
// in groups, each its own transaction that holds the database a bounded time, with
// another program's turn at it between two: Committed(saved) after each group's commit,
// with the persons saved so far.
struct TRightsProgress {
    std::function<void(qsizetype done, qsizetype total)> Step;
    std::function<void(qsizetype saved)> Committed;
};

// Gives each person exactly the checked terminals among the shown ones, PowerFlag 0. A
// group the database refuses keeps its persons' rights as they were, and ends the work:
// the groups before it stay saved (Committed told how many persons they hold).
bool ReplaceRights(TDM& dm, const QStringList& userids, const QStringList& checked, QString* error = nullptr,
                   const TRightsProgress& progress = {});

// What a copy takes from the person copied: group and attendance flag (empty gives 0).
struct TRightsSource {
    int Groupid = 0;
    int UserFlag = 0;
};
// The person of Userinfo; nullopt when not found or on a failure (then *error is set).
std::optional<TRightsSource> FindRightsSource(TDM& dm, const QString& userid, QString* error = nullptr);

// Gives every target but the source itself the source's group, flag and rights on the
// shown terminals (their PowerFlag kept). A step for each target, the source too; groups
// as ReplaceRights writes them.
bool CopyRights(TDM& dm, const QString& source, const TRightsSource& values, const QStringList& targets,
                const TRightsProgress& progress, QString* error = nullptr);
