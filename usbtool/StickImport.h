#pragma once
// The import of what a terminal wrote to a USB stick: attendance records into
// Checkinout, staff into Userinfo and UserPower, fingerprints into the template
// folder. A file is read record by record; a refused file stores nothing. Records
// are committed a run at a time; a failure keeps every run committed before it, a
// stop of the user keeps every record stored before it.
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include "usbtool/PageSink.h"
#include "usbtool/StickFiles.h"

#include <QString>
#include <array>

namespace usbtool {

class TDM;

struct TImportResult {
    TStickCheck Check = TStickCheck::Ok;   // not Ok: the file was refused, nothing read
    QString FileError;                     // why the file could not be opened
    int Total = 0;                         // records the header counts
    int Stored = 0;                        // records stored (and committed)
    QString StopError;                     // a database (or disk) error stopped the run
    bool Stopped = false;                  // the user stopped the run
    QList<quint64> NotWhole;               // a fingerprint import that ended early: the
                                           // numbers to import again, in order
    bool Ended() const { return StopError.isEmpty() && !Stopped; }
};

// The most milliseconds (of the program's clock) an import goes on without moving the
// gauge and giving the window a pass, in which a stop is seen.
constexpr int ImportTurnMs = 50;

// The machine number of the terminal with this serial (FingerClient.ClientNumber of
// the one row whose Clientid is the serial), or the serial itself when no single
// terminal has it; failed when the database could not answer.
TLookup<qint64> FindClientNumber(TDM& dm, qint64 serial);

// Records of a *.KQ file. Each needs its person in Userinfo (else a Msg1 line); a
// second record of a person at one time is a duplicate (a Msg2 line). Any other
// database error, a failed look-up of a person or of the terminal's status rule
// included, stops the run with its reason. Repeated lines are cut short (TRepeatedLines).
TImportResult ImportAttendanceFile(TDM& dm, const std::array<TStatusItem, 16>& statuses, const QString& path,
                                   qint64 serial, qint64 clientNumber, TPageSink& sink);

// Staff of a *.YG or *.YG2 file (kind by extension). A person already in Userinfo
// is left alone (a Msg2 line) unless replace is set; an empty name on the stick
// never blanks a stored one. Each stored person gets a UserPower row for the
// terminal. A database error stops the run.
TImportResult ImportStaffFile(TDM& dm, const QString& path, qint64 clientNumber, bool replace, TPageSink& sink);

// Fingerprints of a *.ZW file into AppPath/Template/<id>_<finger - 1>.fqt, bound to
// the number's only person, or, while no person holds the number, to its waiting value
// (the first person of the number added after them gets them). An
// existing file of the number's person is kept (a Msg3 line) unless replace is set; a
// database that cannot say whose files are there stops the run. A run that ends early
// removes what it wrote that the database binds to no one, and names in NotWhole the
// numbers of the records it did not bring whole.
TImportResult ImportTemplateFile(TDM& dm, const QString& path, bool replace, TPageSink& sink);

} // namespace usbtool
