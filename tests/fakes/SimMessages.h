#pragma once
// The simulated terminal's short messages: 50 slots of 59-byte records (a free slot has
// the user id FF FF FF FF FF). 0x58 answers the 50 index entries, 0x56 one record,
// 0x57 stores into the first free slot (return code 1 when full or not 59 bytes),
// 0x59 frees one slot or, with FF, all of them. A slot number above 49 gets return code 1.
#include "fakes/SimTerminal.h"
#include <array>
#include <mutex>

class SimMessages {
public:
    SimMessages();
    void Install(SimTerminal& terminal);

    // Puts a record into a slot: user id, dates as (year-2000, month, day), raw text bytes.
    void Set(int slot, quint64 userId, const std::array<quint8, 3>& start, const std::array<quint8, 3>& end,
             const QByteArray& text);
    void SetRecord(int slot, const QByteArray& record59);
    QByteArray Record(int slot) const;   // empty for a free slot
    int Count() const;

private:
    mutable std::mutex m_mutex;
    std::array<QByteArray, 50> m_slots;
};
