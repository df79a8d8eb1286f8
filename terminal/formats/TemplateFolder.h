#pragma once
// The template folder bound to the persons of the shared database. A template file is
// named by its staff number only (Template/<number>_<finger - 1>.fqt), but it belongs to
// the person it was taken for: a marker beside the number's files (Template/<number>.key,
// an ordinary file holding nothing but the value) names that person's value
// (TemplateOwnerTable.h), and the files are theirs while a person of the number carries
// it. The marker is written with the files and never changes after: whose the files
// are was decided then, by the database, and no reader writes. Of "0042" and "42", who
// share one set of file names, only the person the files were taken for has them; once
// that person is gone or has another number, the files are no one's: never read, never
// counted, removed by the next sweep or the next write for the number.
//
// A marker is an ordinary file so that every copy of the folder keeps it (a FAT stick,
// zip, rsync -r hold no links); the folder's one listing tells which numbers have one.
// The previous version's markers, links whose target is the value, are still read, and
// made files by the next sweep (the start's, once the window shows: RewriteLinks).
//
// Files of earlier versions (Template/<number>.gen, holding the number's generation, a
// person's value or what the files waited for; or no marker at all) are judged by what
// the database kept when it changed to this binding, and given a marker of this kind by
// the next sweep. Files with no marker that the earlier versions never bound were put
// there by hand: whose they are cannot be told.
//
// What cannot be judged (anything under a marker's name that is no marker that can be
// read, files of a number that several persons held, files put in by hand, files of an
// earlier version once the database no longer tells) stays, read by no one and written
// over by no one, and is named until the user clears it.
//
// Writers and sweeps of both programs lock the folder (flock on Template/ itself) while
// they write or remove, so that no sweep takes a file just written for the present
// person. Readers take none: the marker and the files are replaced in one step.
#include "core/TemplateOwnerTable.h"
#include "terminal/formats/TemplateFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TFolderNames;

class TTemplateFolder {
public:
    TTemplateFolder(const QString& appPath, TTemplateOwners owners)
        : appPath_(appPath), owners_(std::move(owners)) {}

    // The fingers of the own files (bit finger - 1) of the persons given (as the database
    // holds them, with their values), by staff number: the cost is that of the persons
    // given, whatever the folder holds. nullopt (the reason in *error) when the database
    // cannot answer.
    std::optional<QHash<QString, quint16>> Fingers(const QList<TTemplatePerson>& persons, QString* error = nullptr) const;
    // The same for every person of the database.
    std::optional<QHash<QString, quint16>> Fingers(QString* error = nullptr) const;
    // The fingers of the person's own files.
    std::optional<quint16> FingersOf(const QString& userid, QString* error = nullptr) const;

    enum class TRead { Read, None, Damaged, Unjudgeable, Failed };
    // The finger of the person: Read (data filled), None (no file of theirs), Damaged
    // (their file does not decode), Unjudgeable (whose the number's files are cannot be
    // told: the text in *error says what to do), Failed (the database or the folder could
    // not answer: the reason in *error).
    TRead Read(const QString& userid, int finger, TFingerTemplate& data, QString* error = nullptr) const;
    // Writes the finger for the person, in one step. A person not stored yet is written
    // for only with newPersonKey: the value the caller stores them with (a backup stores
    // persons after their fingers); if it never does, the files are no one's. Files of
    // the number that are no one's go first; files of another person of the number, or
    // that cannot be judged, are never written over. False with the reason.
    bool Write(const QString& userid, int finger, const TFingerTemplate& data, QString* error = nullptr,
               std::optional<qint64> newPersonKey = {}) const;
    // Why Write would refuse every finger of the person, told before any is taken: the
    // number's files are another person's, or cannot be judged, or the staff number names
    // no file (the text Write gives); empty when they may be written. nullopt (the reason
    // in *error) when the database or the folder cannot answer.
    std::optional<QString> WriteRefusal(const QString& userid, QString* error = nullptr) const;
    // Moves a complete template file (written elsewhere in the folder) to the finger's
    // name, bound as Write binds, for a stored person.
    bool Place(const QString& userid, int finger, const QString& file, QString* error = nullptr) const;

    // A finger that comes with a terminal number only (a stick): the number's only
    // person's (bound to their own value, as Write binds), or, while no person holds the
    // number, bound to the number's waiting value (the first person of the number added
    // after it takes it). Written; Held (the
    // number's own files hold that finger already: kept unless replace); Shared (several
    // persons hold the number) or Unjudgeable (its files cannot be judged), the text in
    // *why; Failed, the reason in *why.
    enum class TNumberWrite { Written, Held, Shared, Unjudgeable, Failed };
    TNumberWrite WriteForNumber(quint64 number, int finger, const TFingerTemplate& data, bool replace = true,
                                QString* why = nullptr) const;

    // What a sweep did: the files removed and their numbers, and the numbers whose files
    // cannot be judged (each named with what to do).
    struct TSwept {
        int Removed = 0;
        QList<quint64> Numbers;
        QStringList Unjudgeable;
        // Asked by the caller: the previous version's links that the sweep keeps are left
        // as they are (they are read alike) and their numbers listed in Links, for
        // RewriteLinks; else the sweep makes them files.
        bool LeaveLinks = false;
        QList<quint64> Links;
    };
    // Removes the files that are no one's: all of the folder's (with the temporaries of
    // writes that were killed), or those of the numbers given (after a deletion); gives
    // files of earlier versions a marker of this kind. False with the reasons when the
    // database could not answer or a file could not go: the next sweep takes them.
    // Without swept, numbers whose files cannot be judged are named in *error, and the
    // sweep is false. pump, when given, keeps the window alive while the folder is read
    // and between numbers, and is told how far the sweep has come: steps done of all
    // (each number found is read, then judged; 0 of 0 while the folder is still read).
    // Its false ends the sweep there (the program is ending): each number is whole, what
    // is left waits for the next sweep, and the sweep is false with no reason.
    using TSweepPump = std::function<bool(qsizetype done, qsizetype all)>;
    bool Sweep(QString* error = nullptr, const TSweepPump& pump = {}, TSwept* swept = nullptr) const;
    bool Sweep(const QList<quint64>& numbers, QString* error = nullptr, const TSweepPump& pump = {},
               TSwept* swept = nullptr) const;

    // Makes the previous version's link markers of the numbers given files holding the
    // same value, each in one step; a marker that is no link (any more), or whose value
    // cannot be read, is left. go is asked between markers, told how far the rewrite has
    // come; false ends it there, and what is left stays a link, read alike. The disk is
    // synced once at the end, beside the window. False with the reasons when a marker
    // could not be rewritten.
    using TRewriteGo = std::function<bool(qsizetype done, qsizetype all)>;
    bool RewriteLinks(const QList<quint64>& numbers, QString* error = nullptr, const TRewriteGo& go = {}) const;

    QString MarkerPath(quint64 number) const;

private:
    struct TMarker;
    struct TJudged;
    // A number's marker, files and persons, and whose its files are (none when there
    // are neither files nor a marker).
    struct TNumberState;
    // folder, when given and open, is the template folder held open for many looks.
    std::optional<TMarker> Marker(quint64 number, QString* error, const TFolderNames* folder = nullptr) const;
    std::optional<TMarker> EarlierMarker(quint64 number, QString* error) const;
    QString EarlierMarkerPath(quint64 number) const;
    TJudged Judge(quint64 number, const TMarker& marker, const QList<TTemplatePerson>& persons,
                  std::optional<qint64> waiting, const std::optional<TLegacyOwners>& legacy) const;
    // The judgement of one number's files now; nullopt when the database cannot answer.
    // persons and waiting, when given, receive the persons of the number and, where it
    // was read, its waiting value.
    std::optional<TJudged> JudgeNumber(quint64 number, const TMarker& marker, QString* error,
                                       QList<TTemplatePerson>* persons = nullptr,
                                       std::optional<qint64>* waiting = nullptr) const;
    std::optional<TJudged> JudgeNumber(quint64 number, QString* error) const;
    std::optional<TNumberState> StateOf(quint64 number, QString* error) const;
    bool Bind(quint64 number, qint64 key, QString* error) const;
    TNumberWrite Put(const std::optional<QString>& userid, std::optional<qint64> newPersonKey, quint64 number, int finger,
                     const std::function<bool(const QString& path, QString* reason)>& put, bool keepHeld,
                     QString* error) const;
    bool SweepNumbers(const std::optional<QList<quint64>>& numbers, TSwept& swept, QString* error,
                      const TSweepPump& pump) const;
    bool SweepAndTell(const std::optional<QList<quint64>>& numbers, QString* error, const TSweepPump& pump,
                      TSwept* swept) const;

    QString appPath_;
    TTemplateOwners owners_;
};
