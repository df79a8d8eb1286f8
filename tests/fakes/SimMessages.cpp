/*
 * Holds the simulated message slots and answers the four message requests on them. Test code
 * presets and reads slots through Set, SetRecord, Record and Count, and the handlers from Install
 * work on the same slot array behind one mutex. A slot counts as free whenever its first five
 * bytes are FF, so a stored record starting that way is treated as free too.
 */
#include "fakes/SimMessages.h"

namespace {
// A free slot: the five FF bytes that mark it, zero-padded to the 59-byte record length.
const QByteArray FreeSlot = QByteArray(5, char(0xFF)) + QByteArray(54, '\0');
bool isFree(const QByteArray& record) { return record.left(5) == QByteArray(5, char(0xFF)); }
}

SimMessages::SimMessages() { m_slots.fill(FreeSlot); }

void SimMessages::Install(SimTerminal& terminal)
{
    terminal.SetHandler(0x58, [this](const QByteArray&, quint8&) {
        std::lock_guard lock(m_mutex);
        QByteArray out;
        // Each index entry is the first 11 bytes of a slot (user id, start, end), free slots
        // included: 50 × 11 = 550 bytes.
        for (const QByteArray& r : m_slots) out += r.left(11);
        return out;
    });
    terminal.SetHandler(0x56, [this](const QByteArray& data, quint8& rc) {
        std::lock_guard lock(m_mutex);
        const int slot = SimByte(data, 0);
        if (slot >= 50) {
            rc = 1;
            return QByteArray();
        }
        return m_slots[size_t(slot)];
    });
    terminal.SetHandler(0x57, [this](const QByteArray& data, quint8& rc) {
        std::lock_guard lock(m_mutex);
        // Preset to failure and cleared only when a slot takes the record, so a full store or a
        // wrong length answers return code 1; storing the same record twice fills two slots.
        rc = 1;
        if (data.size() != 59) return QByteArray();
        for (QByteArray& r : m_slots)
            if (isFree(r)) {
                r = data;
                rc = 0;
                break;
            }
        return QByteArray();
    });
    terminal.SetHandler(0x59, [this](const QByteArray& data, quint8& rc) {
        std::lock_guard lock(m_mutex);
        const int slot = SimByte(data, 0);
        // FF frees every slot; any other number from 50 up is refused.
        if (slot == 0xFF)
            m_slots.fill(FreeSlot);
        else if (slot < 50)
            m_slots[size_t(slot)] = FreeSlot;
        else
            rc = 1;
        return QByteArray();
    });
}

void SimMessages::Set(int slot, quint64 userId, const std::array<quint8, 3>& start, const std::array<quint8, 3>& end,
                      const QByteArray& text)
{
    QByteArray r;
    for (int i = 4; i >= 0; --i) r.append(char(quint8(userId >> (8 * i))));
    for (quint8 b : start) r.append(char(b));
    for (quint8 b : end) r.append(char(b));
    // Five id bytes, three start bytes, three end bytes and 48 text bytes make the 59-byte record.
    r += text.left(48).leftJustified(48, '\0');
    SetRecord(slot, r);
}

void SimMessages::SetRecord(int slot, const QByteArray& record59)
{
    std::lock_guard lock(m_mutex);
    // Padded with zeros or cut to exactly 59 bytes; slot is used unchecked, so callers keep it
    // within 0..49.
    m_slots[size_t(slot)] = record59.leftJustified(59, '\0', true);
}

QByteArray SimMessages::Record(int slot) const
{
    std::lock_guard lock(m_mutex);
    return isFree(m_slots[size_t(slot)]) ? QByteArray() : m_slots[size_t(slot)];
}

int SimMessages::Count() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const QByteArray& r : m_slots) n += isFree(r) ? 0 : 1;
    return n;
}
