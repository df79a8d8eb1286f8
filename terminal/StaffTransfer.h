#pragma once
// Staff on the wire: the staff read (0x42, 0x72, 0x22) and write (0x43, 0x73, 0x23)
// commands, the backup of a terminal's staff into the database, the restore of a
// terminal's staff from the database and the upload of the staff the user selected.
// Record layouts: terminal/formats/StaffRecord.h; fingers: terminal/TemplateTransfer.h.
#include "terminal/Frame.h"
#include "terminal/WindowLink.h"
#include "terminal/formats/StaffRecord.h"
#include "core/MemTable.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TDM;

// What the staff and template routines need besides the window, given once per
// terminal: the terminal being served and the settings the run goes by.
struct TStaffJob {
    QString Name;               // the terminal row's caption, which begins the memo lines
    qint64 DeviceId = 0;
    QString Model;              // decides the text rule, the finger count, fingerprints at all
    QString ClientNumber;       // the terminal's machine number, as UserPower keeps it
    bool AutoDisconnect = false; // the first failure ends the run
    QString AppPath;            // program folder (with separator); templates lie in Template/
    QSqlDatabase Db;
    TDM* Dm = nullptr;          // the data module of Db, for the backup's transactions
    int AnsiCodePage = 936;
};
// The job of the terminal being served: CurMachine.Model, the window's CurClientNumberText,
// SysParam.AutoDisconnect, AppPath, the data module's connection and AnsiCodePage.
TStaffJob CurrentStaffJob(const WindowLink& form, const QString& name, qint64 deviceId);

// Logs a failed step (the person's line, with the time and the terminal's caption as
// every memo line). Under AutoDisconnect the run ends there (EndRunAtFailure) and this
// returns true; otherwise the run goes on.
bool StepFailed(WindowLink& form, const TStaffJob& job, const QString& line);

// What a staff routine did with the persons it was given (the terminal's persons in the
// database, or the selection). A person with a failed step (not sent, not stored, a
// finger or the deletion not taken) is failed, one served in full done, a selected one
// without an assignment to the terminal not assigned; the rest were not reached after a
// failed step ended the run.
struct TStaffTally {
    int Persons = 0;
    int Done = 0;
    int Failed = 0;
    int NotAssigned = 0;
    int Unconfirmed = 0;   // sent, and the terminal's answer did not come: possibly done
    int NotReached() const { return Persons - Done - Failed - NotAssigned - Unconfirmed; }
};
// The last line of a staff routine that got through its persons or ended at a failed
// step: with every person done or not assigned, its completion text ([Message] doneKey)
// in the status bar and the memo, followed by the count of the persons not assigned when
// there are any, and true; else a line with its counts that does not call it complete,
// and false. The line's parts add up to its total: the persons not assigned and those
// not reached, and those whose requests the terminal did not confirm, have parts of
// their own when there are any.
bool EndStaffRoutine(WindowLink& form, const TStaffJob& job, const TStaffTally& tally, const char* doneKey,
                     const QString& doneDefault);

// The staff format of the terminal being served, from its model and the 10-byte
// firmware identity (EnsureModelName and EnsureFirmwareVersion first).
TStaffFormat StaffFormatFor(const QString& model, const QByteArray& firmware10);

// ---- staff write command ------------------------------------------------------------

// What the terminal said to a frame of records. Without a mask every record of a taken
// frame was stored; with one, record i was stored when bit i is set.
struct TStaffWriteResult {
    bool Taken = false;
    bool HasMask = false;
    quint16 Mask = 0;
    bool Stored(int i) const { return Taken && (!HasMask || (i < 16 && (Mask >> i & 1))); }
};
// Records per write frame, as the callers send them: 12, 12 and 6.
int StaffFrameRecords(TStaffFormat format);

// One frame of count records (built by the caller, back to back) with the format's
// write command. Taken on reply code command + 0x80 with any return code but 1; a
// return code other than 0 with two data bytes carries the stored-mask. A count the
// frame cannot hold is not sent. No memo line.
bool UploadStaffBatch(WindowLink& form, TStaffFormat format, const QByteArray& records, int count, qint64 deviceId,
                      TStaffWriteResult& result);

// ---- records of persons ----------------------------------------------------------------

// A person as the restore and the upload send them (from V_UserClient or the staff grid).
struct TStaffRow {
    QString Userid;
    QString Cardnum;
    QString Name;
    QString Pwd;
    std::optional<int> MgFlag;
    std::optional<int> Groupid;
    std::optional<int> UserFlag;
};
// The staff grid's display texts: a group that is not a number is 0; a verification
// mode that is empty is none, one that is not a number 0; privilege 3 only for "3".
TStaffRow StaffRowFromTexts(const QString& userid, const QString& cardnum, const QString& name, const QString& pwd,
                            const QString& mgFlag, const QString& groupid, const QString& userFlag);

// The record of a person for the terminal of job (its text rule and verification-mode
// rule); the name is cut on a character boundary. Nothing is written on a refusal.
TStaffRefusal BuildStaffRowRecord(TStaffFormat format, const TStaffRow& row, const TStaffJob& job, quint8* record);
// The memo line for a person whose values no record can carry: id + the reason.
QString StaffRefusalLine(const QString& userid, TStaffRefusal refusal);

// ---- staff read and backup --------------------------------------------------------------

// The persons of one staff read reply into MemUser (name by the terminal's text rule, see
// NameFromWire). Returns how many names were read in the PC's code page instead of UTF-8.
int ParseStaffBatch(const std::vector<TStaffEntry>& entries, const TStaffJob& job, TMemTable& memUser);

// What a read of the terminal's staff list came to.
struct TStaffListRead {
    int Total = 0;        // the staff count the terminal gave
    bool Whole = false;   // every person of the count came, each once: the list is the terminal's
    bool More = false;    // more persons came than the count, each once: all are kept, the count is in doubt
};
// A deletion that the terminal did not confirm reads the list in words of its own.
enum class TStaffListPurpose { Backup, DeletionCheck };
// The read phase of the backup: the staff count, then every person of the terminal into
// memUser (which the caller emptied), with the memo lines of the read. False when the read
// could not go on (the count not read, a batch failed, the stop button); otherwise true,
// with what came in memUser, whole or not. No staff is a whole list.
bool ReadStaffList(WindowLink& form, const TStaffJob& job, TStaffFormat format, TMemTable& memUser,
                   TStaffListRead& read, TStaffListPurpose purpose = TStaffListPurpose::Backup);

constexpr int StaffPerCommit = 50;
// Reads every person of the terminal into memUser (which the caller emptied), then
// fetches the templates of the fingers the terminal reports for each person and stores
// the persons whose templates are saved in Userinfo and UserPower, StaffPerCommit
// persons to a transaction. A stop is seen between persons, and a template exchange
// that the program's end gave up (Exit, a stop signal) is a stop too, not a failed
// finger; whatever ends the run, no person is stored without their templates. True when it ran to its end with every
// person stored and every finger of the masks read and written; a person the database
// refused, or a finger that could not be read or written, goes on to the next person
// (the person is stored with what came) and makes the result false (a finger the
// terminal answers it holds nothing for does not count). The memo counts the persons
// committed, and the fingers not backed up, on every ending of this phase; a failure of
// the database itself (a lost connection, a refused commit) ends the run at once with its
// reason. A terminal that stops sending before its count (an empty batch, or only
// persons it sent already) ends the read: the persons read are stored, and the result
// is false. One that sends more persons than its count is no whole list either: every
// person that came is stored, and the result is false.
// On a UTF-8 model, names that are not UTF-8 are read in the PC's code page (not left
// empty), and one memo line after the read counts them.
bool BackupStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format, TMemTable& memUser);

// ---- restore and upload of selected staff -----------------------------------------------

// Writes every person the database assigns to the terminal, then the templates of each
// person the terminal stored. True when it ran to its end with every person and finger
// taken (EndStaffRoutine). The persons whose number the terminal knows for another
// assigned person too (TSharedNumbers) are sent for none of them: a line names them, and
// each is failed.
bool RestoreStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format);

// The same for the persons selected in the staff grid (taken once, before the batch,
// the same for every terminal) who are assigned to this terminal, by their number as the
// database keeps it, and not when the number is another assigned person's too on the
// terminal. A database that cannot say who is assigned ends it with the reason, then the
// counts.
bool UploadSelectedStaff(WindowLink& form, const TStaffJob& job, TStaffFormat format,
                         const std::vector<TStaffRow>& selected);
