#pragma once
// The template folder bound to the persons of the shared database. A template file is
// named by its staff number only (Template/<number>_<finger - 1>.fqt), but it belongs to
// the person it was taken for: a marker beside the number's files (Template/<number>.gen)
// names that person's value (TemplateOwnerTable.h), and the files are theirs while a
// person of the number carries it. Of "0042" and "42", who share one set of file names,
// only the person the files were taken for has them; once that person is gone or has
// another number, the files are no one's: never read, never counted, removed by the next
// sweep or the next write for the number.
//
// Files written for a person not stored yet (a backup stores a person after their
// fingers), or for a number no person holds (a stick imported before its person), wait
// under a marker of their own for that person, or for the number's first person; the
// first use after the person is there binds the files to them.
//
// Files of earlier versions (a marker holding the number's generation, or none) are
// judged by what the database kept when it changed to this binding, and bound to their
// person at the first use.
//
// What cannot be judged (anything under a marker's name that is no marker that can be
// read, files of a number that several persons held, files of an earlier version once the
// database no longer tells) stays, read by no one and written over by no one, and is
// named until the user clears it.
//
// Writers and sweeps of both programs lock the folder (flock on Template/ itself) while
// they bind, write or remove, so that no sweep takes a file just written for the
// present person. Readers take none: the marker and the files are replaced in one step.
#include "core/TemplateOwnerTable.h"
#include "terminal/formats/TemplateFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TTemplateFolder {
public:
    TTemplateFolder(const QString& appPath, TTemplateOwners owners)
        : appPath_(appPath), owners_(std::move(owners)) {}

    // The fingers of every person's own files (bit finger - 1), by the staff number as
    // the database holds it, from one reading of the folder and of the database; nullopt
    // (the reason in *error) when the database cannot answer.
    std::optional<QHash<QString, quint16>> Fingers(QString* error = nullptr) const;
    // The fingers of the person's own files.
    std::optional<quint16> FingersOf(const QString& userid, QString* error = nullptr) const;

    enum class TRead { Read, None, Damaged, Unjudgeable, Failed };
    // The finger of the person: Read (data filled), None (no file of theirs), Damaged
    // (their file does not decode), Unjudgeable (whose the number's files are cannot be
    // told: the text in *error says what to do), Failed (the database or the folder could
    // not answer: the reason in *error).
    TRead Read(const QString& userid, int finger, TFingerTemplate& data, QString* error = nullptr) const;
    // Writes the finger for the person, in one step; a person not stored yet has it when
    // stored. Files of the number that are no one's go first; files of another person of
    // the number, or that cannot be judged, are never written over. False with the reason.
    bool Write(const QString& userid, int finger, const TFingerTemplate& data, QString* error = nullptr) const;
    // Moves a complete template file (written elsewhere in the folder) to the finger's
    // name, bound as Write binds.
    bool Place(const QString& userid, int finger, const QString& file, QString* error = nullptr) const;

    // Binds the files that waited for these persons, now stored, to them (a backup
    // stores persons after their fingers): from here on no other person of the number,
    // however it comes into the database, can take them.
    void BindStored(const QStringList& userids) const;

    // Files that come with a terminal number only (a stick): they are the number's only
    // person's, or, while no person holds the number, wait for the first one stored.
    // Judgeable is false (the text in *why) where such files cannot be told whose:
    // several persons hold the number, or its files cannot be judged.
    bool Judgeable(quint64 number, QString* why = nullptr) const;
    std::optional<quint16> FingersOfNumber(quint64 number, QString* error = nullptr) const;
    bool WriteForNumber(quint64 number, int finger, const TFingerTemplate& data, QString* error = nullptr) const;

    // Removes the files that are no one's: all of the folder's (with the temporaries of
    // writes that were killed), or those of the numbers given (after a deletion); binds
    // waiting files and files of earlier versions to their persons. False with the reasons
    // when the database could not answer or a file could not go: the next sweep takes
    // them. The numbers whose files cannot be judged are named in *unjudgeable (without
    // it, in *error, and the sweep is false); *removed counts the files removed.
    // pump, when given, keeps the window alive while the folder is read and between numbers.
    bool Sweep(QString* error = nullptr, const std::function<void()>& pump = {}, QStringList* unjudgeable = nullptr,
               int* removed = nullptr) const;
    bool Sweep(const QList<quint64>& numbers, QString* error = nullptr, const std::function<void()>& pump = {},
               QStringList* unjudgeable = nullptr, int* removed = nullptr) const;

    QString MarkerPath(quint64 number) const;

private:
    struct TMarker;
    struct TJudged;
    struct TTarget;
    std::optional<TMarker> Marker(quint64 number, QString* error) const;
    TJudged Judge(quint64 number, const TMarker& marker, const QList<TTemplatePerson>& persons,
                  const std::optional<TLegacyOwners>& legacy) const;
    // The judgement of one number's files now (with the persons of the number given);
    // nullopt when the database cannot answer.
    std::optional<TJudged> JudgeWith(quint64 number, const TMarker& marker, const QList<TTemplatePerson>& persons,
                                     QString* error) const;
    std::optional<TJudged> JudgeNumber(quint64 number, QString* error) const;
    // Binds files judged to be the person's to their value (given them first if need be).
    bool Rebind(quint64 number, const TTemplatePerson& person, QString* error) const;
    // Binds files judged to be a person's to them, under the folder's lock.
    void Adopt(const QList<quint64>& numbers) const;
    bool Bind(quint64 number, const TTarget& target, QString* error) const;
    bool Put(const std::optional<QString>& userid, quint64 number, int finger,
             const std::function<bool(const QString& path, QString* reason)>& put, QString* error) const;
    bool SweepNumbers(const std::optional<QList<quint64>>& numbers, QString* error, const std::function<void()>& pump,
                      QStringList* unjudgeable, int* removed) const;

    QString appPath_;
    TTemplateOwners owners_;
};
