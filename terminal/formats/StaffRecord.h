#pragma once
// The staff records of the terminals, on the wire and in the USB stick's staff files:
// TStaffRecord27 (format A, commands 0x42/0x43, *.YG), TStaffRecord30 (format B,
// 0x72/0x73), TStaffRecord84 (format C, 0x22/0x23, 64-byte name) and TStaffRecord28
// (*.YG2). All share one shape: user id (5), password code (3), card (3 or 4), name,
// department, group, verification mode, finger mask (2), in formats B and C two
// reserved zero bytes, and the privilege byte. Numbers are unsigned big-endian.
#include "terminal/formats/PasswordCode.h"
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

struct TStaffLayout {
    int Size;
    int CardWidth;          // 3 or 4 bytes from offset 8
    int NameOffset;
    int NameWidth;
    bool Reserved;          // two zero bytes after the finger mask
    bool CardMark;          // writers add 0x10 to the privilege when the first card byte is not 0

    static constexpr int UserIdOffset = 0;
    static constexpr int UserIdWidth = 5;
    static constexpr int PasswordOffset = 5;
    static constexpr int CardOffset = 8;
    constexpr int DepartmentOffset() const { return NameOffset + NameWidth; }
    constexpr int GroupOffset() const { return DepartmentOffset() + 1; }
    constexpr int VerifyModeOffset() const { return DepartmentOffset() + 2; }
    constexpr int FingerMaskOffset() const { return DepartmentOffset() + 3; }
    constexpr int PrivilegeOffset() const { return FingerMaskOffset() + (Reserved ? 4 : 2); }
    // Records of the program's own wire formats (not the 28-byte file record) say
    // whether this is format A, whose readers and writers differ in a few rules.
    constexpr bool FormatA() const { return CardWidth == 3; }
};

inline constexpr TStaffLayout TStaffRecord27{27, 3, 11, 10, false, false};
inline constexpr TStaffLayout TStaffRecord30{30, 4, 12, 10, true, true};
inline constexpr TStaffLayout TStaffRecord84{84, 4, 12, 64, true, true};
inline constexpr TStaffLayout TStaffRecord28{28, 4, 12, 10, false, true};

constexpr quint64 MaxStaffUserId = (quint64(1) << 40) - 1;
constexpr quint8 PrivilegeAdmin = 0xC0;
constexpr quint8 PrivilegeUser = 0x40;
constexpr quint8 PrivilegeCardMark = 0x10;
constexpr int MgFlagAdmin = 3;
constexpr int MgFlagUser = 1;
constexpr int VerifyModeTerminalDefault = 6;

// The three formats a terminal speaks; chosen per terminal by model and firmware.
enum class TStaffFormat { A27, B30, C84 };
const TStaffLayout& StaffLayoutOf(TStaffFormat format);

// The choice from the model's two features and the 10-byte firmware identity (text in
// bytes 0-7, version code in 8-9): by firmware, characters 2-5 below "1.53" give A,
// else B; on UTF-8 models a version code below "01" gives B, else C; every other model B.
TStaffFormat ChooseStaffFormat(bool formatByFirmware, bool utf8Text, const QByteArray& firmware10);

// A person as the database (or the staff grid) holds them, ready for a writer.
struct TStaffPerson {
    QString Userid;                  // decimal text
    QString Pwd;                     // decimal digits, empty for none
    QString Cardnum;                 // decimal text, empty for none
    QByteArray Name;                 // the name's bytes for the terminal, already converted
    int Department = 0;              // the main program sends 0
    int Groupid = 0;                 // low byte goes out
    std::optional<int> UserFlag;     // verification-mode code; none when not stored
    int MgFlag = 0;                  // 3 administrator
};

// How a writer differs between the program and the USB tool's export.
struct TStaffWriteRules {
    bool DefaultModeForZero = false; // UTF-8 terminals: mode 0 or none goes out as 6 (not in format A)
    bool ZeroCardIsNone = false;     // the USB export writes card 0 as "no card"
};

// What a layout cannot carry: the person is not sent at all.
enum class TStaffRefusal { None, UserId, Password, Card };

// Writes one record (layout.Size bytes). The name is copied up to the field's width
// (the caller cuts converted text on a character boundary) and zero-filled; the finger
// mask and reserved bytes are 0. On a refusal nothing is written.
TStaffRefusal BuildStaffRecord(const TStaffLayout& layout, const TStaffPerson& person, const TStaffWriteRules& rules,
                               quint8* record);
// A staff number as the records carry it: 1 to 13 decimal digits below 2^40.
std::optional<quint64> StaffUserIdFromText(const QString& text);

// Who reads a record: the program from a terminal, or the USB tool from a staff file.
// They differ in the "no card" test of format A and in the privilege of format A.
enum class TStaffReader { Terminal, UsbFile };

// A decoded record, the columns of MemUser but the name still as its bytes.
struct TStaffEntry {
    QString Ucode;                   // staff number, decimal
    QString Upwd;                    // empty for none
    QString UCardNo;                 // decimal, empty for none
    QByteArray NameBytes;            // up to the first 0 byte or the field's end
    int UAuth = 0;                   // 3 administrator, 1 user; format A from a terminal also 0 and 2
    int Udept = 0;
    int Ugroup = 0;
    int Uattmode = 0;
    int UFP1 = 0;                    // finger mask, high byte (bit k-1 of the mask = finger k)
    int UFP2 = 0;                    // finger mask, low byte
    int FingerMask() const { return UFP1 << 8 | UFP2; }
};

TStaffEntry DecodeStaffRecord(const TStaffLayout& layout, const quint8* record, TStaffReader reader);

// The data field of a staff read reply: a count byte n and n records. Only the records
// that lie inside the data are decoded, whatever n claims.
std::vector<TStaffEntry> DecodeStaffBatch(const TStaffLayout& layout, const QByteArray& data,
                                          TStaffReader reader = TStaffReader::Terminal);
