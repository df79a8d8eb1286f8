#pragma once
// What the pages read from and write into the staff and fingerprint records of a
// stick, through the terminals' own record layouts and template file: the USB
// rules (card 0 written as "no card", department written, names in the PC's code page) applied
// in one place.
#include "terminal/formats/TemplateFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace usbtool {

struct TStickStaff {
    quint64 UserId = 0;
    QString Password;      // digits, empty = none
    quint64 Card = 0;      // 0 = none
    QString Name;
    int Dept = 0;
    int Group = 0;
    int VerifyMode = 0;
    int FingerMask = 0;
    int Privilege = 1;     // 3 administrator, 1 ordinary
};

// A staff record of 27 or 28 bytes as the import reads it (a card of all FF bytes
// is none, a privilege byte from 0xC0 up is an administrator).
TStickStaff DecodeStickStaff(const quint8* record, int recordSize);
// The card as the name editor lists it: none when the first card byte is FF.
quint64 EditorCardOf(const quint8* record, int recordSize);
// Where the name of a record lies, and how long it is.
int StickNameOffset(int recordSize);
constexpr int StickNameSize = 10;

// Values of a person that a staff record cannot hold.
enum TStickProblem { CardTooLarge = 1, PasswordUnfit = 2, NameUnfit = 4 };
// A staff record for a terminal to read. A card or password that the record cannot
// hold is left out (written as none) and flagged in *problems; so is a name with
// characters the code page lacks (they are written as "?"). False when the staff
// number does not fit: the person cannot be written at all.
bool EncodeStickStaff(const TStickStaff& staff, int recordSize, quint8* record, int* problems);

// A fingerprint record: the staff number, the finger number 1..10, the two templates.
QByteArray FingerRecordBytes(quint64 userId, int finger, const QByteArray& templates);
quint64 FingerRecordUserId(const quint8* record);
int FingerRecordFinger(const quint8* record);
QByteArray FingerRecordTemplates(const quint8* record);

// The template files of the program folder (Template/<id>_<index>.fqt, index 0..9).
QString TemplateFilePath(quint64 userId, int index);
bool ReadTemplateBytes(const QString& path, QByteArray* templates);
bool WriteTemplateBytes(const QString& path, const QByteArray& templates, QString* error);

} // namespace usbtool
