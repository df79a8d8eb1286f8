#pragma once
// The name editor (names inside a staff file corrected from the database) and the
// export of staff and fingerprints into files for a terminal.
#include "usbtool/PageSink.h"
#include "usbtool/StickFiles.h"

#include <QList>
#include <QString>

namespace usbtool {

class TDM;

// What the editor's list was read from: the update writes only into that file,
// and only while it still has this size and count.
struct TAnalysedFile {
    QString Path;
    qint64 Size = -1;
    int Count = -1;
    int RecordSize = 0;
};

struct TStaffFileResult {
    TStickCheck Check = TStickCheck::Ok;   // not Ok: the file was refused
    QString FileError;                     // a file that could not be read, copied or written
    QString DbError;                       // a database error stopped the run
};

// Lists every record of the staff file in dm.MemTab, beside the database's name
// for the same staff number (empty when the number is unknown).
TStaffFileResult AnalyseStaffFile(TDM& dm, const QString& path, TAnalysedFile* analysed, TPageSink& sink);

// The first free backup name of the file: its full name + ".bk1", ".bk2", ...
QString NextBackupName(const QString& path);

// Copies the file to its next backup name, then writes the database names of the
// given rows of dm.MemTab into the file. Only name fields change, and only where
// the two names differ; a row without a database name keeps the file's name (a
// line says so). The file is replaced as a whole (atomically).
TStaffFileResult UpdateStaffNames(TDM& dm, const TAnalysedFile& analysed, const QList<int>& rows,
                                  QString* backup, TPageSink& sink);

// Fills dm.MemTab2 with the staff of the terminal with this serial (its UserPower
// rows), or with every person when serialText is empty. *clientNumber gets the
// terminal's machine number (the serial itself when no single terminal has it).
bool QueryExportStaff(TDM& dm, const QString& serialText, qint64* clientNumber, TPageSink& sink, QString* error);

struct TExportResult {
    QString StaffPath;
    QString FingerPath;
    int Persons = 0;      // the persons selected (a person listed twice counts once)
    int Staff = 0;        // staff records written
    int NotWritten = 0;   // persons left out, each told
    int Fingers = 0;
    QString FileError;   // the files could not be written; the old ones are as they were
};

// Writes the given rows of dm.MemTab2, in the order given, into folder/bak.yg
// (27-byte records) or folder/bak.yg2 (28), with their own template files into
// folder/bak.zw. Both files are written whole or not at all. As the upload to a
// terminal does, it leaves out, with a line for each, a person whose staff number is no
// number a terminal holds ("+42", "A42", 14 digits), and every person of a number that
// several listed persons share ("42", "0042"): such a number would be one person on the
// terminal for all of them. A person listed twice is written once.
TExportResult ExportStaff(TDM& dm, const QList<int>& rows, const QString& folder, bool format1, TPageSink& sink);

} // namespace usbtool
