#pragma once
// Removing the template files of deleted persons. The persons' rows go in a transaction;
// their files cannot go with it. So that no end of the program (a stop, a refusal, a
// kill) leaves a deleted person's fingers for the next person of that number, nor takes
// a file of a person still present, the files to remove are first written to a list in
// the template folder, synced, before the transaction commits:
//   - a kill before the commit: the persons are still there, so the list takes nothing;
//   - a kill after it: the next start (or the next deletion) finishes the list.
// Each listed file keeps its identity as it was when listed (device, inode, size, times).
// A file is taken only while it is still that same file: a template written for the
// number since (the stick tool writes a new file and renames it over the name) is
// another file and stays. A file is taken by moving it aside first and looking at what
// was moved, so no writer's rename can slip between the look and the removal; a file
// moved aside that proves newer goes back, unless a still newer one took its name
// meanwhile. Files of numbers that a person still names (by value: "0123" and "123"
// share Template/123_*.fqt) are never listed, and stay.
//
// The list's writer holds a lock on it while it lives, as the writers of atomic files
// do on their temporaries: a list that no one holds is a leftover.
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// Which of the numbers a person in the database still names; nullopt (the reason in
// *error) when the database could not answer, and then nothing is taken.
using TNamedNumbers = std::function<std::optional<QSet<quint64>>(const QList<quint64>& numbers, QString* error)>;

// The number that names a person's template files: the staff number's value when it
// is decimal digits ("0123" names 123, as on a terminal); none for any other text.
std::optional<quint64> TemplateOwnerNumber(const QString& userid);

class TTemplateRemoval {
public:
    explicit TTemplateRemoval(const QString& appPath) : appPath_(appPath) {}
    // A list neither finished nor dropped stays, unheld, for FinishTemplateRemovals.
    ~TTemplateRemoval() { Leave(); }
    TTemplateRemoval(const TTemplateRemoval&) = delete;
    TTemplateRemoval& operator=(const TTemplateRemoval&) = delete;

    // Lists the template files of the numbers as they are now, but those of numbers that
    // stillNamed says a person names (it is asked only when there are files; none given:
    // no one), and puts the list on the disk. False with the reason when the lookup
    // failed or the list could not be written: the deletion must not commit then. No
    // file to list: nothing is written.
    bool List(const QList<quint64>& numbers, const TNamedNumbers& stillNamed = {}, QString* error = nullptr);
    // How many files the list holds.
    int Listed() const { return int(entries_.size()); }

    // The deletion committed: takes each listed file of a number that no person names
    // any more, while it is the file listed, then the list goes. False with the reason
    // when the database could not answer or a file could not be taken: the list then
    // stays for FinishTemplateRemovals.
    bool Finish(const TNamedNumbers& named, QString* error = nullptr);
    // The deletion did not happen: the list goes, every file stays.
    void Drop();
    // Whether the deletion happened is not known (its commit failed): the list stays,
    // unheld, for FinishTemplateRemovals to judge by the database.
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
    QString path_;      // the list, once written
    int fd_ = -1;       // held (locked) while this object lives
    std::vector<TEntry> entries_;
};

// Finishes every list that a deletion left (its writer gone): for each listed number
// that no person names any more, its listed files are taken as Finish takes them;
// the files of a number still named stay (the deletion rolled back, or a sharer). Then
// the list goes. Lists still held by a live writer are left to it. False with the
// reason when the database could not answer (those lists stay for the next time).
bool FinishTemplateRemovals(const QString& appPath, const TNamedNumbers& named, QString* error = nullptr);

// For tests of an end between the commit and the files: when the hook answers true,
// Finish leaves its list as a killed program leaves it (written, no longer held) and
// takes nothing. Empty: no hook.
void SetTemplateRemovalStopHook(std::function<bool()> hook);
