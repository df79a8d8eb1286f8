/*
 * Encodes and decodes message records. Each index slot holds a 5-byte user id and start and end
 * dates, stored as the year within the century, month and day. A full record adds the text after
 * that index-entry part. Encoding accepts only dates in 2000–2099, and decoding prints the stored
 * bytes back under "20".
 */
#include "terminal/formats/MessageRecord.h"
#include "terminal/formats/BigEndian.h"
#include <cstring>

namespace {
bool putDate(const QDate& date, quint8* out)
{
    // Only 2000–2099 is accepted, so that the year byte (year % 100) maps back to one year.
    if (!date.isValid() || date.year() < 2000 || date.year() > 2099) return false;
    out[0] = quint8(date.year() % 100);
    out[1] = quint8(date.month());
    out[2] = quint8(date.day());
    return true;
}
}

QString MessageDateText(quint8 year, quint8 month, quint8 day)
{
    // The bytes are printed as read, with no check; a year byte of 123 would give "20123".
    return QString::asprintf("20%.2d-%.2d-%.2d", year, month, day);
}

bool DecodeMessageIndex(const QByteArray& data, std::vector<TMessageIndexEntry>* entries)
{
    // Cleared first, so a short block returns false with no entries.
    entries->clear();
    if (data.size() < MessageIndexSize) return false;
    const auto* d = reinterpret_cast<const quint8*>(data.constData());
    for (int slot = 0; slot < MessageSlots; ++slot) {
        const quint8* e = d + slot * MessageIndexEntrySize;
        const quint64 userId = ReadBigEndian(e, 5);
        // An empty slot is skipped, but the entries keep their slot numbers, so gaps stay visible.
        if (userId == EmptyMessageSlotId) continue;
        entries->push_back({slot, userId, MessageDateText(e[5], e[6], e[7]), MessageDateText(e[8], e[9], e[10])});
    }
    return true;
}

bool DecodeMessageText(const QByteArray& data, QByteArray* wireText)
{
    if (data.size() < MessageRecordSize) return false;
    // The text starts right after the index-entry part of the record.
    const QByteArray field = data.mid(MessageIndexEntrySize, MessageTextSize);
    const int zero = int(field.indexOf('\0'));
    *wireText = zero < 0 ? field : field.left(zero);
    return true;
}

bool EncodeMessageRecord(quint64 userId, const QDate& start, const QDate& end, const QByteArray& wireText,
                         QByteArray* record)
{
    QByteArray r(MessageRecordSize, '\0');
    auto* b = reinterpret_cast<quint8*>(r.data());
    // An id at or above the empty marker is refused, so an encoded record never reads as an empty
    // slot. A refusal leaves *record untouched.
    if (userId >= EmptyMessageSlotId || !putDate(start, b + 5) || !putDate(end, b + 8)) return false;
    WriteBigEndian(b, userId, 5);
    const QByteArray text = wireText.left(MessageTextSize);
    // The text is cut to MessageTextSize, and the bytes after it stay zero, which the decoder
    // reads as the end. A text that fills the field has no zero and decodes whole.
    std::memcpy(b + MessageIndexEntrySize, text.constData(), size_t(text.size()));
    *record = r;
    return true;
}
