#pragma once
// The template folder bound to the persons of the shared database. A template file is
// named by its staff number only (Template/<number>_<finger - 1>.fqt), and a number
// passes from person to person: a person deleted on another PC, or by another program,
// would leave files that this PC gives to the next person of the number. The database
// keeps each number's generation, a value drawn afresh whenever the number loses its last
// person (whoever deleted them); this folder keeps the generation a number's files were
// taken under, in a marker Template/<number>.gen. The files are the present person's
// while the two agree; once the number has changed hands they are no one's: never read,
// never counted, removed by the next sweep or the next write for the number. Files kept
// from before generations were drawn carry no marker: they are the person's who held the
// number then, for as long as the number is not released.
//
// Anything under a marker's name that is not a marker that can be read (a folder, a
// link, text that is no generation) makes the number's files unjudgeable: they stay,
// read by no one and written over by no one, and are named until the user clears them.
//
// Writers and sweeps of both programs lock the folder (flock on Template/ itself) while
// they bind, write or remove, so that no sweep takes a file just written for the
// present person. Readers take none: the marker and the files are replaced in one step.
#include "core/StaffNumberGenerationTable.h"
#include "terminal/formats/TemplateFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TTemplateFolder {
public:
    TTemplateFolder(const QString& appPath, TNumberGenerations generations)
        : appPath_(appPath), generations_(std::move(generations)) {}

    // The fingers of the present persons' files, by number (bit finger - 1), from one
    // reading of the folder and of the database; nullopt (the reason in *error) when the
    // database cannot answer.
    std::optional<QHash<quint64, quint16>> Fingers(QString* error = nullptr) const;
    // The fingers of one number's present person (bit finger - 1).
    std::optional<quint16> FingersOf(quint64 number, QString* error = nullptr) const;

    enum class TRead { Read, None, Damaged, Failed };
    // The finger of the number's present person: Read (data filled), None (no file of
    // theirs), Damaged (their file does not decode), Failed (the reason in *error: the
    // database or the folder's marker could not be read).
    TRead Read(quint64 number, int finger, TFingerTemplate& data, QString* error = nullptr) const;
    // Writes the finger for the number's present person, in one step. Files of an
    // earlier person of the number go first. False with the reason.
    bool Write(quint64 number, int finger, const TFingerTemplate& data, QString* error = nullptr) const;
    // Moves a complete template file (written elsewhere in the folder) to the finger's
    // name, bound as Write binds.
    bool Place(quint64 number, int finger, const QString& file, QString* error = nullptr) const;

    // Removes the files of numbers that changed hands since they were taken: all of the
    // folder's (with the temporaries of writes that were killed), or those of the numbers
    // given (after a deletion). False with the reasons when the database could not answer
    // or a file could not go: the next sweep takes them. The numbers whose files cannot be
    // judged are named in *unjudgeable (without it, in *error, and the sweep is false).
    // pump, when given, keeps the window alive while the folder is read and between numbers.
    bool Sweep(QString* error = nullptr, const std::function<void()>& pump = {}, QStringList* unjudgeable = nullptr) const;
    bool Sweep(const QList<quint64>& numbers, QString* error = nullptr, const std::function<void()>& pump = {},
               QStringList* unjudgeable = nullptr) const;

    QString MarkerPath(quint64 number) const;
    // False, with the text that names it, when the number's files cannot be judged.
    bool Judgeable(quint64 number, QString* why = nullptr) const;

private:
    // The generation the number's files were taken under, none without a marker.
    using TBound = std::optional<qint64>;
    // nullopt (the reason) when what stands under the marker's name cannot be read as one.
    std::optional<TBound> Bound(quint64 number, QString* error) const;
    // Whether files so bound are those of the person who holds the number now: a marker
    // must name the number's generation; files without one are the person's who held the
    // number before generations were drawn, while it has not been released since.
    static bool Owns(const TBound& bound, qint64 present) { return bound ? *bound == present : present <= 0; }
    // Whether the number's files here are its present person's; nullopt (the reason)
    // when the database or the marker cannot tell.
    std::optional<bool> PresentPersons(quint64 number, QString* error) const;
    bool BindLocked(quint64 number, qint64 present, QString* error) const;
    // Under the folder's lock, binds the number to its present person and puts the
    // finger's file at its name through put (false with the system's reason).
    bool Put(quint64 number, int finger, const std::function<bool(const QString& path, QString* reason)>& put,
             QString* error) const;
    // Sweeps the numbers given, or (none) every number of the folder.
    bool SweepNumbers(const std::optional<QList<quint64>>& numbers, QString* error, const std::function<void()>& pump,
                      QStringList* unjudgeable) const;

    QString appPath_;
    TNumberGenerations generations_;
};
