/*
 * Converts between a stick's staff and fingerprint records and the tool's plain values, and reads
 * and writes template files. Staff records pass through a layout picked by record size, with the
 * shared record decoder and builder doing the field work while this code applies the stick's card,
 * name and password rules. Fingerprint records go through the shared finger-record codec, and two
 * helpers move templates between fixed arrays and byte arrays. Template paths take a 0-based index
 * here and hand index + 1 to the shared path function.
 */
#include "usbtool/StickStaff.h"
#include "usbtool/StickFiles.h"
#include "core/SysParam.h"
#include "terminal/formats/BigEndian.h"
#include "terminal/formats/StaffRecord.h"

#include <algorithm>

namespace usbtool {

namespace {

// Any size other than the 27-byte layout's gets the 28-byte layout, so a size of 30 is read as the
// 28-byte layout.
const TStaffLayout& LayoutOf(int recordSize)
{
    return recordSize == TStaffRecord27.Size ? TStaffRecord27 : TStaffRecord28;
}

// Copies at most FingerTemplatesSize bytes. Shorter input leaves the rest zero, because t{}
// value-initializes the array; longer input is cut off.
TFingerTemplate TemplateArray(const QByteArray& bytes)
{
    TFingerTemplate t{};
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), FingerTemplatesSize), t.begin());
    return t;
}

QByteArray TemplateBytes(const TFingerTemplate& t)
{
    return QByteArray(reinterpret_cast<const char*>(t.data()), FingerTemplatesSize);
}

} // namespace

TStickStaff DecodeStickStaff(const quint8* record, int recordSize)
{
    const TStaffLayout& layout = LayoutOf(recordSize);
    const TStaffEntry e = DecodeStaffRecord(layout, record, TStaffReader::UsbFile);
    TStickStaff s;
    // toULongLong gives 0 for text that is not a number, and for the card 0 means none.
    s.UserId = e.Ucode.toULongLong();
    s.Password = e.Upwd;
    s.Card = e.UCardNo.toULongLong();
    // The name is read from the raw field at the layout's offset, not taken from the decoded
    // entry.
    s.Name = StickNameFromField(record + layout.NameOffset, layout.NameWidth);
    s.Dept = e.Udept;
    s.Group = e.Ugroup;
    s.VerifyMode = e.Uattmode;
    s.FingerMask = e.FingerMask();
    s.Privilege = e.UAuth;
    return s;
}

quint64 EditorCardOf(const quint8* record, int recordSize)
{
    const quint8* card = record + TStaffLayout::CardOffset;
    // The card offset is the same in both layouts and only the width differs. A first byte of FF
    // gives 0, meaning no card.
    return card[0] == 0xFF ? 0 : ReadBigEndian(card, LayoutOf(recordSize).CardWidth);
}

int StickNameOffset(int recordSize) { return LayoutOf(recordSize).NameOffset; }

bool EncodeStickStaff(const TStickStaff& staff, int recordSize, quint8* record, int* problems)
{
    const TStaffLayout& layout = LayoutOf(recordSize);
    TStaffPerson person;
    person.Userid = QString::number(staff.UserId);
    person.Pwd = staff.Password;
    person.Cardnum = staff.Card ? QString::number(staff.Card) : QString();
    person.Name = StickNameField(staff.Name, layout.NameWidth);
    person.Department = staff.Dept;
    person.Groupid = staff.Group;
    person.UserFlag = staff.VerifyMode;
    person.MgFlag = staff.Privilege;
    // Only ORs bits into *problems, so the caller must clear it first. The name is still written
    // in its fitted form.
    if (!StickTextHolds(staff.Name)) *problems |= NameUnfit;
    TStaffWriteRules rules;
    rules.ZeroCardIsNone = true;
    // A value the record cannot hold is left out and the person written without it.
    for (;;) {
        // A refused password or card is cleared and flagged, then the record is built again. A
        // refused staff number returns false at once.
        switch (BuildStaffRecord(layout, person, rules, record)) {
        case TStaffRefusal::None: return true;
        case TStaffRefusal::UserId: return false;
        case TStaffRefusal::Password:
            person.Pwd.clear();
            *problems |= PasswordUnfit;
            break;
        case TStaffRefusal::Card:
            person.Cardnum.clear();
            *problems |= CardTooLarge;
            break;
        }
    }
}

QByteArray FingerRecordBytes(quint64 userId, int finger, const QByteArray& templates)
{
    TFingerRecord r;
    r.UserId = userId;
    r.Finger = quint8(finger);
    r.Templates = TemplateArray(templates);
    return EncodeFingerRecord(r);
}

// The first five bytes hold the staff number, big-endian, and byte 5 holds the finger. For
// example, 00 00 00 01 2C gives 300.
quint64 FingerRecordUserId(const quint8* record) { return ReadBigEndian(record, 5); }
int FingerRecordFinger(const quint8* record) { return record[5]; }
QByteArray FingerRecordTemplates(const quint8* record)
{
    const auto r = DecodeFingerRecord(QByteArray(reinterpret_cast<const char*>(record), FingerRecordSize));
    // Returns an empty array when the record does not decode.
    return r ? TemplateBytes(r->Templates) : QByteArray();
}

// Index 0..9 becomes finger 1..10.
QString TemplateFilePath(quint64 userId, int index) { return ::TemplateFilePath(AppPath, userId, index + 1); }

bool ReadTemplateBytes(const QString& path, QByteArray* templates)
{
    TFingerTemplate t;
    // On a failed read, *templates is left as it was.
    if (!ReadTemplateFile(path, t)) return false;
    *templates = TemplateBytes(t);
    return true;
}

bool WriteTemplateBytes(const QString& path, const QByteArray& templates, QString* error)
{
    return WriteTemplateFile(path, TemplateArray(templates), error);
}

} // namespace usbtool
