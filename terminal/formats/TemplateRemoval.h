#pragma once
// Removal lists that earlier versions left in the template folder. Those versions moved
// a deleted person's template files aside (Template/<list>.<number>_<finger - 1>.held)
// and committed the list's mark (table TemplateRemoval, keyed by the list's file name)
// with the deletion; a list that a kill or a failed commit left waits here to be judged.
// Each is judged by its mark, never by what the list says, so a list cut short, garbled,
// emptied or replaced by a link is judged all the same:
//   - the mark was committed: the files moved aside under the list's name go (the mark
//     was written only after every listed file was moved), then the mark, then the list;
//   - no mark: the deletion never happened, so those files go back to their names (never
//     over a file written since), and the list goes;
//   - the database cannot answer: everything stays as it is, aside, found by no one.
// A list from before marks (which moved nothing) goes by its numbers: the files of a
// number that no person names go. Such a list that cannot be read cannot be judged and
// stays. Nothing outside the template folder is touched: links are removed, never followed.
// Deletions now bind files to a number's generation instead (TemplateFolder.h): no list
// is written any more.
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// Which of the numbers a person in the database still names; nullopt (the reason in
// *error) when the database could not answer, and then nothing is taken.
using TNamedNumbers = std::function<std::optional<QSet<quint64>>(const QList<quint64>& numbers, QString* error)>;

// What the database keeps of the lists (each named by its file name), and what it answers.
struct TRemovalMarks {
    // Whether the list's mark was committed; nullopt (the reason in *error) when the
    // database cannot tell, and then the list waits.
    std::function<std::optional<bool>(const QString& list, QString* error)> Committed;
    // Lets the mark of a finished list go.
    std::function<bool(const QString& list, QString* error)> Forget;
    // For a list from before marks, the only way it can be judged.
    TNamedNumbers Named;
};

// Judges every list left in appPath's template folder, and the files moved aside by
// it. False with every list or file that could not be judged or let go, each named
// with its reason ("; " between them): those stay as they are for the next time. pump,
// when given, serves the window while a folder of a site's every finger is read.
bool FinishTemplateRemovals(const QString& appPath, const TRemovalMarks& marks, QString* error = nullptr,
                            const std::function<void()>& pump = {});
