#pragma once
// Fingerprint templates between a terminal and the template files: one finger per
// exchange, read with 0x44 into its file and sent from its file with 0x45; the download
// of the fingers of selected staff; and the start of an enrolment on the terminal (0x5C).
#include "terminal/StaffTransfer.h"
#include "terminal/formats/TemplateFolder.h"
#include <QStringList>
#include <functional>
#include <optional>

// The template folder as the job's database binds it to persons.
TTemplateFolder JobTemplates(const TStaffJob& job);

// The fingers a model holds: 1-10 with mfTenFingers, else 1-2.
int FingerCountOf(const QString& model);

// 0x44 for one finger. True on reply code 0xC4 with any return code but 1; return code
// 0 must bring the whole template, which then replaces the finger's file in one step
// (a reply too short, or a file that cannot be written, fails and keeps the old file;
// the latter also sets *writeFailed).
// The person is named by the staff number as the database holds it (or will: then
// newPersonKey is the value the caller stores them with).
bool DownloadTemplates(WindowLink& form, const TStaffJob& job, const QString& userid, int finger,
                       bool* writeFailed = nullptr, std::optional<qint64> newPersonKey = {});
// What the terminal answered for one finger (0x44).
struct TFingerAnswer {
    int Finger = 0;
    bool Answered = false;   // a template came, or the terminal holds none for the finger
    bool Held = false;       // a template came (Data)
    TFingerTemplate Data{};
    QString Reason;          // why no answer was taken (empty: refused, or too short)
};
// The fingers of one person that a group asks (bit k-1 of Mask: finger k), with the
// answers of the last asking.
struct TPersonFingers {
    QString Userid;
    quint16 Mask = 0;
    std::optional<qint64> Key;   // as DownloadTemplates' newPersonKey
    std::vector<TFingerAnswer> Answers;
};
// How the asking of a group ended.
enum class TFingersAsked {
    Proven,    // every answer is the terminal's answer to its finger: they may be written
    Doubt,     // asked twice, and a surplus answer or a proof not answered left them in
               // doubt (the reason in *doubt): none may be written
    Stopped,   // the stop button or the program's end: nothing is written
    Closed,    // the connection ended (LinkClosed): nothing more can be asked
};
// The finger whose exchange found the connection ended (the last one asked), if one did.
const TFingerAnswer* ClosedOnFinger(const std::vector<TPersonFingers>& persons, const TPersonFingers** person);
// Asks every finger of the persons, then proves the link in step. After a surplus answer
// (or a proof whose answer did not come) the link is in step again: every finger is asked
// once more and the link proven again; only the second answers stand.
TFingersAsked AskFingers(WindowLink& form, const TStaffJob& job, std::vector<TPersonFingers>& persons,
                         QString* doubt);
// Requests a group gathers before it proves the link in step: the proof's exchange costs
// a few per cent of a backup, and a repair asks no more than these again.
constexpr int FingersPerProof = 32;
// Writes one finger's answer into its file (nothing for a finger the terminal holds none
// of). False, with the memo's line and *writeFailed, when the file cannot be written.
bool WriteFingerAnswer(WindowLink& form, const TStaffJob& job, const TPersonFingers& person,
                       const TFingerAnswer& answer, bool* writeFailed = nullptr);

// 0x45 with the finger's file. A finger without a readable file is no failure: nothing
// is sent (a file that is there but does not decode gets a memo line naming the person
// and the finger). True on reply code 0xC5 with any return code but 1. *unjudgeable is
// set when whose the number's files are cannot be told (the memo says why).
bool UploadTemplates(WindowLink& form, const TStaffJob& job, const QString& userid, int finger, bool* unjudgeable = nullptr);
// One person's fingers (FingerCountOf the model) through step, for the download or the
// upload of a staff routine: a finger not taken gets the line id + failText (%d the
// finger) and the run goes on, unless under AutoDisconnect (StepFailed). Where the
// steps write to the terminal (writes), a finger whose answer did not come is told as
// possibly stored, with the reason, not as failed. The person counts in tally as done,
// failed, or (a finger only possibly stored) unconfirmed. False when the run must end; a
// finger whose exchange the program's end gave up ends it too, with no line and the
// person uncounted.
bool TransferFingers(WindowLink& form, const TStaffJob& job, const QString& userid, const QString& failText,
                     TStaffTally& tally, const std::function<bool(int finger)>& step, bool writes = false);

// 0x5C, steps 0 and 1 for user 1; both must be answered 0xDC, return code 0, no data.
bool RemoteEnroll(WindowLink& form, qint64 deviceId);

// Every finger of each selected person (staff numbers taken from the grid once, before
// the batch) assigned to the terminal, but for none of the persons whose number the
// terminal knows for another assigned person too (a line names them; each is failed).
// True when it ran to its end with every finger downloaded (EndStaffRoutine).
bool DownloadSelectedTemplates(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids);
