#pragma once
// Short messages on the wire. TMessageRecord (59 bytes: user id 5, start and end date
// as year-2000/month/day bytes, text 48) is the data of 0x57 and of the 0x56 reply;
// the 0x58 reply is 50 index entries of its first 11 bytes, one per message slot.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>
#include <vector>

constexpr int MessageRecordSize = 59;
constexpr int MessageIndexEntrySize = 11;
constexpr int MessageTextSize = 48;
constexpr int MessageSlots = 50;
constexpr int MessageIndexSize = MessageSlots * MessageIndexEntrySize;   // 550
constexpr quint8 AllMessagesSlot = 0xFF;      // 0x59: delete every message
constexpr quint64 EmptyMessageSlotId = 0xFFFFFFFFFFull;   // five 0xFF bytes: a free slot

// An occupied slot of the index.
struct TMessageIndexEntry {
    int Slot = 0;
    quint64 UserId = 0;        // 0 = public message
    QString StartDate;         // "20yy-mm-dd", the bytes as they stand
    QString EndDate;
};

// "20" + the three bytes as two-digit decimals: 7, 1, 9 give "2007-01-09".
QString MessageDateText(quint8 year, quint8 month, quint8 day);
// Occupied slots (user id not five 0xFF bytes) of exactly the reply's data; empty when
// the data is shorter than the 50 entries.
bool DecodeMessageIndex(const QByteArray& data, std::vector<TMessageIndexEntry>* entries);
// The text field of a 0x56 reply's data up to its first zero byte; false when the
// data is shorter than one record.
bool DecodeMessageText(const QByteArray& data, QByteArray* wireText);
// The 59-byte record; wireText is already in the terminal's encoding and cut to 48
// bytes on a character boundary (longer input is cut here at 48). False when the user
// id does not fit its 5 bytes (or would read as a free slot) or a date is not within 2000-2099.
bool EncodeMessageRecord(quint64 userId, const QDate& start, const QDate& end, const QByteArray& wireText,
                         QByteArray* record);
