/*
 * Keeps the staff records and fingerprint templates of one record format behind a mutex, and
 * answers the terminal's staff commands through handlers that Install binds to this object.
 * Records sit in a vector in the order first stored, each keyed by the five-byte big-endian staff
 * number at its start. Templates sit in a map keyed by (staff number, finger). The finger mask is
 * never kept in a record: WithMask computes it from the template map each time a record is handed
 * out. Every change to records, templates or the announced count ends in UpdateCounters, called
 * after the lock is released, which pushes the counts into the terminal once Install has given it
 * one.
 */
#include "fakes/SimStaff.h"
#include <algorithm>

namespace {

// Staff number from five bytes, most significant first: 00 00 00 03 E9 gives 1001.
quint64 idOf(const QByteArray& bytes, int offset = 0)
{
    quint64 v = 0;
    for (int i = 0; i < 5; ++i) v = v << 8 | SimByte(bytes, offset + i);
    return v;
}

// Writes the low width bytes of value, most significant first, and drops anything above them:
// 0x123456 with width 2 writes 34 56. The array must already hold offset + width bytes.
void putBigEndian(QByteArray& bytes, int offset, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[offset + i] = char(value);
}

// Offsets of the terminal's own records, by record size.
int cardWidth(int size) { return size == 27 ? 3 : 4; }
// The card ends at 10 in 27-byte records and at 11 otherwise, so the name starts right after it;
// only 84-byte records have a 64-byte name.
int nameOffset(int size) { return size == 27 ? 11 : 12; }
int nameWidth(int size) { return size == 84 ? 64 : 10; }
// The two bytes after the name are group and mode, and the two-byte mask follows: 24 for 27-byte
// records, 25 for 30 and 79 for 84.
int maskOffset(int size) { return nameOffset(size) + nameWidth(size) + 3; }
int privilegeOffset(int size) { return size - 1; }

// Any size other than 27 or 30 gets the 84-byte commands.
quint8 readCommand(int size) { return size == 27 ? 0x42 : size == 30 ? 0x72 : 0x22; }
quint8 writeCommand(int size) { return size == 27 ? 0x43 : size == 30 ? 0x73 : 0x23; }

}

SimStaff::SimStaff(int recordSize) : m_size(recordSize) {}

void SimStaff::Install(SimTerminal& terminal)
{
    // Set before any handler or counter update, because UpdateCounters does nothing while it is
    // null.
    m_terminal = &terminal;
    using namespace std::placeholders;
    terminal.SetHandler(readCommand(m_size), std::bind(&SimStaff::Read, this, _1, _2));
    terminal.SetHandler(writeCommand(m_size), std::bind(&SimStaff::Write, this, _1, _2));
    terminal.SetHandler(0x4C, std::bind(&SimStaff::Delete, this, _1, _2));
    terminal.SetHandler(0x44, std::bind(&SimStaff::ReadTemplate, this, _1, _2));
    terminal.SetHandler(0x45, std::bind(&SimStaff::WriteTemplate, this, _1, _2));
    // Counts the enrolment steps only; no data is returned and rc is left as the terminal set it.
    terminal.SetHandler(0x5C, [this](const QByteArray&, quint8&) {
        std::lock_guard lock(m_mutex);
        ++m_enrolSteps;
        return QByteArray();
    });
    // A terminal of another format does not know these reads and writes.
    for (int other : {27, 30, 84}) {
        // The commands of the other two formats answer return code 1 with no data, replacing any
        // handler already on them.
        if (other == m_size) continue;
        for (quint8 command : {readCommand(other), writeCommand(other)})
            terminal.SetHandler(command, [](const QByteArray&, quint8& rc) {
                rc = 1;
                return QByteArray();
            });
    }
    // Pushes the counts held so far, e.g. after a Generate that ran before Install.
    UpdateCounters();
}

// For i = 0: number first, no password, card 100000, name of the Chinese bytes then "P0", group 1,
// mode 0 (27-byte) or 1, privilege 0xC0, and templates of fingers 1 and 2.
void SimStaff::Generate(int n, quint64 first)
{
    // "张三" in GBK and in UTF-8.
    const QByteArray chinese = m_size == 84 ? QByteArray::fromHex("E5BCA0E4B889") : QByteArray::fromHex("D5C5C8FD");
    for (int i = 0; i < n; ++i) {
        const quint64 id = first + quint64(i);
        QByteArray r(m_size, '\0');
        putBigEndian(r, 0, id, 5);
        if (i % 4 == 0) {
            r.replace(5, 3, QByteArray::fromHex("FFFFFF"));   // no password
        } else {
            // i % 4 digits of the value i, so that some keep leading zeros.
            const int digits = i % 4 + 3;
            // The digit count goes in bits 20-23 and the value below it: i = 1 gives 4 << 20 | 1 =
            // 0x400001.
            putBigEndian(r, 5, quint64(digits) << 20 | quint64(i % 1000), 3);
        }
        // i = 1, 4, 7, ... get no card: all-ones, cut to the card's width.
        const bool card = i % 3 != 1;
        putBigEndian(r, 8, card ? quint64(100000 + i * 7) : 0xFFFFFFFFu, cardWidth(m_size));
        const QByteArray name = (i % 5 == 0 ? chinese : QByteArray()) + "P" + QByteArray::number(i);
        // The name is written without padding, so the rest of its field stays zero.
        r.replace(nameOffset(m_size), int(name.size()), name);
        r[nameOffset(m_size) + nameWidth(m_size) + 1] = char(i % 4 + 1);          // group
        r[nameOffset(m_size) + nameWidth(m_size) + 2] = char(m_size == 27 ? i % 7 : i % 6 + 1);   // mode
        const bool admin = i % 10 == 0;
        quint8 privilege = admin ? 0xC0 : 0x40;
        // Bit 0x10 follows the first card byte. With a four-byte card of 100000 + 7i that byte is
        // 0, and only the all-ones no-card value sets it.
        if (m_size != 27 && quint8(r[8]) != 0) privilege |= 0x10;
        r[privilegeOffset(m_size)] = char(privilege);
        AddRecord(r);
        // One person in three, i = 2, 5, 8, ..., gets no template.
        if (i % 3 == 2) continue;
        // Terminals of 84-byte records hold ten fingers, the others two.
        for (int finger : {1, m_size == 84 ? 2 + i % 9 : 2}) {
            QByteArray t(338, '\0');
            for (int k = 0; k < 338; ++k) t[k] = char((k * 31 + int(id) * 7 + finger) % 256);
            t[5] = char(0xC0);
            t[200] = char(0xDB);
            // No two fingers are ever read the same: the bytes name whose they are.
            putBigEndian(t, 10, id, 5);
            t[15] = char(finger);
            // Each template takes the lock and updates the counters on its own.
            SetTemplate(id, finger, t);
        }
    }
}

void SimStaff::AddRecord(const QByteArray& record)
{
    {
        std::lock_guard lock(m_mutex);
        Store(record);
    }
    UpdateCounters();
}

void SimStaff::SetTemplate(quint64 userId, int finger, const QByteArray& templates338)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaces any template of the same person and finger, without checking its size or that
        // the person has a record.
        m_templates[{userId, finger}] = templates338;
    }
    UpdateCounters();
}

std::vector<QByteArray> SimStaff::Records() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QByteArray> out;
    for (const QByteArray& r : m_records) out.push_back(WithMask(r));
    return out;
}

QByteArray SimStaff::Record(quint64 userId) const
{
    std::lock_guard lock(m_mutex);
    for (const QByteArray& r : m_records)
        if (idOf(r) == userId) return WithMask(r);
    return {};
}

std::map<std::pair<quint64, int>, QByteArray> SimStaff::Templates() const
{
    std::lock_guard lock(m_mutex);
    return m_templates;
}

// The persons actually held, not the announced count.
int SimStaff::PersonCount() const { std::lock_guard lock(m_mutex); return int(m_records.size()); }
int SimStaff::TemplateCount() const { std::lock_guard lock(m_mutex); return int(m_templates.size()); }
std::vector<quint64> SimStaff::DeletedIds() const { std::lock_guard lock(m_mutex); return m_deleted; }
int SimStaff::EnrolSteps() const { std::lock_guard lock(m_mutex); return m_enrolSteps; }
void SimStaff::RefuseIds(const std::set<quint64>& ids) { std::lock_guard lock(m_mutex); m_refused = ids; }
void SimStaff::KeepOnDelete(const std::set<quint64>& ids) { std::lock_guard lock(m_mutex); m_kept = ids; }
void SimStaff::SetMaskAlways(bool always) { std::lock_guard lock(m_mutex); m_maskAlways = always; }
void SimStaff::SetReadLimit(int n) { std::lock_guard lock(m_mutex); m_readLimit = n; }
void SimStaff::SetStepBack(int n) { std::lock_guard lock(m_mutex); m_stepBack = n; }
void SimStaff::SetReadFull(bool full) { std::lock_guard lock(m_mutex); m_readFull = full; }

void SimStaff::SetAnnounced(int n)
{
    {
        std::lock_guard lock(m_mutex);
        m_announced = n;
    }
    UpdateCounters();
}

// Bit finger - 1 is set for each finger held: templates of fingers 1 and 3 give 0x0005, written
// big-endian over whatever mask the record carried. Callers hold the lock.
QByteArray SimStaff::WithMask(QByteArray record) const
{
    quint16 mask = 0;
    const quint64 id = idOf(record);
    for (int finger = 1; finger <= 10; ++finger)
        if (m_templates.count({id, finger})) mask |= quint16(1 << (finger - 1));
    putBigEndian(record, maskOffset(m_size), mask, 2);
    return record;
}

// A known number is replaced in place, so it keeps its position in the read order; a new one goes
// at the end. Callers hold the lock.
void SimStaff::Store(const QByteArray& record)
{
    const quint64 id = idOf(record);
    const auto same = std::find_if(m_records.begin(), m_records.end(), [&](const QByteArray& r) { return idOf(r) == id; });
    if (same != m_records.end())
        *same = record;
    else
        m_records.push_back(record);
}

// Called without this object's lock held: the terminal's lock comes first on its own thread.
void SimStaff::UpdateCounters()
{
    if (!m_terminal) return;
    quint32 persons, fingers;
    {
        std::lock_guard lock(m_mutex);
        persons = quint32(m_announced >= 0 ? m_announced : int(m_records.size()));
        fingers = quint32(m_templates.size());
    }
    // Password and card counters are always sent as zero.
    m_terminal->SetCounters(persons, fingers, 0, 0);
}

// Request byte 0 is the control and byte 1 the count. 0x01 restarts, 0x10 repeats the last batch,
// and 0x00 continues with the step-back; any other control continues where the cursor is. With 5
// records, limit 2 and step-back 1: 0x01 sends 0-1, 0x00 sends 1-2, then 2-3, then 3-4.
QByteArray SimStaff::Read(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const quint8 control = SimByte(data, 0);
    int count = SimByte(data, 1);
    if (control == 0x01) m_cursor = 0;
    if (control == 0x10) m_cursor = m_lastBatchStart;
    if (control == 0x00) m_cursor = std::max(0, m_cursor - m_stepBack);
    // The full-batch size is applied first, and the read limit may still cut it.
    if (m_readFull) count = m_size == 84 ? 6 : 12;
    if (m_readLimit >= 0) count = std::min(count, m_readLimit);
    // A cursor at or past the end gives n = 0: a reply of the single count byte.
    const int n = std::clamp(int(m_records.size()) - m_cursor, 0, count);
    m_lastBatchStart = m_cursor;
    QByteArray out(1, char(n));
    for (int i = 0; i < n; ++i) out += WithMask(m_records[size_t(m_cursor + i)]);
    m_cursor += n;
    rc = 0;
    return out;
}

// Byte 0 is the record count, followed by that many whole records; any other length is refused
// with rc 1 and no data. With 3 records and the second refused, the mask is 0b101, so the reply is
// rc 2 with 00 05.
QByteArray SimStaff::Write(const QByteArray& data, quint8& rc)
{
    QByteArray out;
    {
        std::lock_guard lock(m_mutex);
        const int n = SimByte(data, 0);
        if (data.size() != 1 + n * m_size) {
            rc = 1;
            return {};
        }
        quint16 mask = 0;
        for (int i = 0; i < n; ++i) {
            const QByteArray record = data.mid(1 + i * m_size, m_size);
            if (m_refused.count(idOf(record))) continue;
            Store(record);
            mask |= quint16(1 << i);
        }
        // For n = 0 the expected mask is 0, so an empty write counts as fully stored.
        const bool allStored = mask == quint16((1 << n) - 1);
        if (!allStored || m_maskAlways) {
            rc = 2;
            out.append(char(mask >> 8)).append(char(mask));
        }
    }
    UpdateCounters();
    return out;
}

// The number is the first five request bytes. A kept person is refused before the number is
// logged. Any other number is logged even when it is not held, and its templates are dropped; rc
// is 1 when no record went.
QByteArray SimStaff::Delete(const QByteArray& data, quint8& rc)
{
    {
        std::lock_guard lock(m_mutex);
        const quint64 id = idOf(data);
        if (m_kept.count(id)) {
            rc = 1;
            return {};
        }
        m_deleted.push_back(id);
        const auto before = m_records.size();
        std::erase_if(m_records, [&](const QByteArray& r) { return idOf(r) == id; });
        std::erase_if(m_templates, [&](const auto& t) { return t.first.first == id; });
        rc = m_records.size() < before ? 0 : 1;
    }
    UpdateCounters();
    return {};
}

QByteArray SimStaff::ReadTemplate(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    // Request: five-byte staff number, then the finger in byte 5.
    const auto t = m_templates.find({idOf(data), SimByte(data, 5)});
    if (t == m_templates.end()) {
        rc = 2;   // nothing enrolled for this finger
        return {};
    }
    rc = 0;
    return t->second;
}

QByteArray SimStaff::WriteTemplate(const QByteArray& data, quint8& rc)
{
    const int finger = SimByte(data, 5);
    // 344 bytes = 5 of staff number + 1 of finger + 338 of template.
    if (data.size() != 344 || finger < 1 || finger > 10) {
        rc = 1;
        return {};
    }
    // SetTemplate takes the lock itself and then updates the counters, so no lock is held here.
    SetTemplate(idOf(data), finger, data.mid(6));
    rc = 0;
    return {};
}
