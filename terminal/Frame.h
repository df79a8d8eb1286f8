#pragma once
// The terminal frame: one request (TCommandFrame) and one reply (TReplyFrame) per
// exchange, the same on every link. Numbers are big-endian; the CRC goes low byte first.
#include "terminal/formats/BigEndian.h"
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>

constexpr int MaxFrameSize = 600;          // every exchange keeps its frames in buffers of this size
constexpr int RequestHeaderSize = 8;       // A5, id(4), command, length(2)
constexpr int ReplyHeaderSize = 9;         // A5, id(4), reply code, return code, length(2)
constexpr int MaxRequestData = MaxFrameSize - RequestHeaderSize - 2;  // 590
constexpr int MaxReplyData = MaxFrameSize - ReplyHeaderSize - 2;      // 589
constexpr quint8 FrameStart = 0xA5;
constexpr quint8 ReplyBusy = 0xDF;         // the terminal is busy and cannot answer yet

// Batch-control byte, data[0] of a batched read request.
constexpr quint8 BatchFirst = 0x01;
constexpr quint8 BatchNext = 0x00;
constexpr quint8 BatchResend = 0x10;
constexpr quint8 BatchFirstNew = 0x02;
constexpr int MaxBatchResends = 3;

enum TCommandCode : quint8 {
    CmdReadDeviceLog = 0x13,
    CmdGetManagement = 0x1C,
    CmdSetManagement = 0x1D,
    CmdGetStateSwitch = 0x20,
    CmdSetStateSwitch = 0x21,
    CmdReadStaff84 = 0x22,
    CmdWriteStaff84 = 0x23,
    CmdGetSerial = 0x24,
    CmdGetPhotoCount = 0x2A,
    CmdReadPhotoIndex = 0x2B,
    CmdReadPhoto = 0x2C,
    CmdDeletePhoto = 0x2D,
    CmdPollState = 0x2F,
    CmdGetParams = 0x30,
    CmdSetParams = 0x31,
    CmdGetAdvParams = 0x32,
    CmdSetAdvParams = 0x33,
    CmdIdentify = 0x38,
    CmdSetTime = 0x39,
    CmdGetNetParams = 0x3A,
    CmdSetNetParams = 0x3B,
    CmdGetRecordCounts = 0x3C,
    CmdClearAdmins = 0x3D,
    CmdReadRecords = 0x40,
    CmdWriteRecord = 0x41,
    CmdReadStaff27 = 0x42,
    CmdWriteStaff27 = 0x43,
    CmdReadTemplate = 0x44,
    CmdWriteTemplate = 0x45,
    CmdGetMachineNumberEx = 0x46,
    CmdSetMachineNumberEx = 0x47,
    CmdGetModel = 0x48,
    CmdDeleteUser = 0x4C,
    CmdClearRecords = 0x4E,
    CmdInitialize = 0x4F,
    CmdSetDoorTimeZone = 0x51,
    CmdSetAccessGroup = 0x53,
    CmdSetBell = 0x55,
    CmdReadMessage = 0x56,
    CmdAddMessage = 0x57,
    CmdReadMessageIndex = 0x58,
    CmdDeleteMessage = 0x59,
    CmdRemoteEnroll = 0x5C,
    CmdOpenDoor = 0x5E,
    CmdGetStatusList = 0x70,
    CmdSetStatusList = 0x71,
    CmdReadStaff30 = 0x72,
    CmdWriteStaff30 = 0x73,
    CmdGetMachineNumber = 0x74,
    CmdSetMachineNumber = 0x75,
};

constexpr quint8 ReplyCodeOf(quint8 command) { return quint8(command + 0x80); }

// CRC-16/MCRF4XX (reflected 0x1021, initial 0xFFFF, no final XOR), table-driven.
quint16 CalcCrc16(const quint8* bytes, int count);

// Request bytes 1-4 for a terminal id: the leading eight hexadecimal digits of the
// id (a negative id as its 64-bit two's complement), so ids above 32 bits shift right.
std::array<quint8, 4> DeviceIdBytes(qint64 deviceId);

// A request in its 600-byte buffer.
struct TCommandFrame {
    std::array<quint8, MaxFrameSize> Bytes{};
    int Length = 0;                       // n + 10 once built

    // Zeroes the buffer and builds header, data (at most MaxRequestData bytes) and CRC.
    void Build(qint64 deviceId, quint8 command, const QByteArray& data = {});
    quint8 Command() const { return Bytes[5]; }
    int DataLength() const { return Bytes[6] << 8 | Bytes[7]; }
    quint8* Data() { return Bytes.data() + RequestHeaderSize; }
    const quint8* Data() const { return Bytes.data() + RequestHeaderSize; }
    // Any change to a built request must be followed by this.
    void UpdateCrc();
    QByteArray ToByteArray() const { return QByteArray(reinterpret_cast<const char*>(Bytes.data()), Length); }
};

// A reply in its 600-byte buffer; bytes past the accepted frame read as 0.
struct TReplyFrame {
    std::array<quint8, MaxFrameSize> Bytes{};

    void Clear() { Bytes.fill(0); }
    quint8 ReplyCode() const { return Bytes[5]; }
    quint8 ReturnCode() const { return Bytes[6]; }
    quint32 DeviceId() const;
    // The length field, bounded so that no decoder reads past the buffer.
    int DataLength() const;
    int FrameLength() const { return DataLength() + ReplyHeaderSize + 2; }
    const quint8* Data() const { return Bytes.data() + ReplyHeaderSize; }
    quint8 DataByte(int i) const { return i >= 0 && i < DataLength() ? Bytes[ReplyHeaderSize + i] : 0; }
    QByteArray DataBytes() const { return QByteArray(reinterpret_cast<const char*>(Data()), DataLength()); }
    // The command routine's success rule: reply code = command + 0x80 and return code 0.
    bool Accepts(quint8 command) const { return ReplyCode() == ReplyCodeOf(command) && ReturnCode() == 0; }
};

// The frame length a reply header announces (length field + 11); the links compare it
// with MaxFrameSize before they gather or check anything past the header.
int AnnouncedReplyLength(const quint8* header);
// True when the last two bytes of the frame are the CRC of the bytes before them.
bool ReplyCrcMatches(const quint8* frame, int length);

// " XX" per byte, upper-case hexadecimal (the trace's form).
QString HexBytes(const quint8* bytes, int count);
