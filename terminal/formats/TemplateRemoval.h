#pragma once
// Removing the template files of deleted persons. The persons' rows go in a transaction;
// their files cannot go with it. So that no end of the program (a stop, a refusal, a
// kill) leaves a deleted person's fingers for the next person of that number, nor takes
// a file of a person still present, each group's files are first written to a list in
// the template folder, synced, and moved aside under names that say which file each
// was; then the database gets the list's mark in the deletion's own transaction. The
// mark is there exactly when the deletion committed, whoever holds its numbers since:
//   - a kill before the commit: no mark, so the files go back to their names;
//   - a kill after it: the mark, so the next start (or the next deletion) removes them.
// Moved aside, the files are no one's meanwhile: a person added under a listed number
// before the list is finished (by another PC, by the stick tool, or by a program that
// could not finish it) never finds them.
// Each listed file keeps its identity as it was when listed (device, inode, size, times).
// A file is removed or moved only while it is still that same file: a template written
// for the number since (the stick tool writes a new file and renames it over the name)
// is another file and stays, and a file moved aside never goes back over a newer one.
// Files of numbers that a remaining person names (by value: "0123" and "123" share
// Template/123_*.fqt) are never listed, and stay.
//
// The list's writer holds a lock on it while it lives, as the writers of atomic files
// do on their temporaries: a list that no one holds is a leftover.
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <utility>
#include <optional>
#include <vector>

// Which of the numbers a person in the database still names; nullopt (the reason in
// *error) when the database could not answer, and then nothing is taken.
using TNamedNumbers = std::function<std::optional<QSet<quint64>>(const QList<quint64>& numbers, QString* error)>;

// What the database keeps of the lists (each named by its file name), and what it answers.
struct TRemovalMarks {
    // Writes the list's mark in the deletion's running transaction.
    std::function<bool(const QString& list, QString* error)> Mark;
    // Whether the list's mark was committed; nullopt (the reason in *error) when the
    // database cannot tell, and then the list waits.
    std::function<std::optional<bool>(const QString& list, QString* error)> Committed;
    // Lets the mark of a finished list go.
    std::function<bool(const QString& list, QString* error)> Forget;
    // Asked inside the deletion, so that the files a remaining person shares stay
    // unlisted; and by a list written before lists had marks, the only way it can judge.
    TNamedNumbers Named;
};

// The number that names a person's template files: the staff number's value when it
// is decimal digits ("0123" names 123, as on a terminal); none for any other text.
std::optional<quint64> TemplateOwnerNumber(const QString& userid);

class TTemplateRemoval {
public:
    TTemplateRemoval(const QString& appPath, TRemovalMarks marks) : appPath_(appPath), marks_(std::move(marks)) {}
    // A list neither finished nor dropped stays, unheld, for FinishTemplateRemovals.
    ~TTemplateRemoval() { Leave(); }
    TTemplateRemoval(const TTemplateRemoval&) = delete;
    TTemplateRemoval& operator=(const TTemplateRemoval&) = delete;

    // Inside the deletion's transaction: lists the template files of the numbers as they
    // are now, but those of numbers that a person still names (asked only when there are
    // files), puts the list on the disk, moves the files aside and writes the list's
    // mark. False with the reason when the lookup, the list, a move or the mark failed:
    // the files are back and the deletion must not commit. No file to list: nothing is
    // written.
    bool List(const QList<quint64>& numbers, QString* error = nullptr);
    // How many files the list holds.
    int Listed() const { return int(entries_.size()); }

    // The deletion committed: the files go, then the mark and the list. False with the
    // reason when a file or the mark could not be let go: the list then stays for
    // FinishTemplateRemovals, and the files moved aside stay aside.
    bool Finish(QString* error = nullptr);
    // The deletion did not happen: the files go back, and the list goes.
    void Drop();
    // Whether the deletion happened is not known (its commit failed): the list stays,
    // unheld, for FinishTemplateRemovals to judge by its mark.
    void Leave();

    struct TIdentity {
        quint64 Device = 0, Inode = 0;
        qint64 Size = 0, ModifiedNs = 0, ChangedNs = 0;
    };
    struct TEntry {
        quint64 Number = 0;
        int Finger = 0;   // 1-10
        TIdentity Identity;
    };

private:
    QString appPath_;
    TRemovalMarks marks_;
    QString path_;      // the list, once written
    int fd_ = -1;       // held (locked) while this object lives
    std::vector<TEntry> entries_;   // the files moved aside
};

// Finishes every list that a deletion left (its writer gone). A list whose mark was
// committed loses its files moved aside, and any listed file still at its name while it
// is the file listed, then its mark and itself; a list without its mark gets its files
// back and goes. A list from before marks goes by the numbers: the files of a number no
// person names go. Lists still held by a live writer are left to it. False with the
// reason when the database could not answer or a file could not be let go or put back
// (those lists stay, their files aside, for the next time).
bool FinishTemplateRemovals(const QString& appPath, const TRemovalMarks& marks, QString* error = nullptr);

// For tests of an end between the commit and the files: when the hook answers true,
// Finish leaves its list as a killed program leaves it (written, no longer held) and
// takes nothing. Empty: no hook.
void SetTemplateRemovalStopHook(std::function<bool()> hook);
