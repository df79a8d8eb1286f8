/*
 * Keeps the simulated operation log and answers its 0x13 requests. Add, Generate and Clear fill or
 * empty the entry list from test code, while Block, run by the terminal's handler, walks the list
 * with a cursor. One mutex guards both sides, so they can run on different threads.
 */
#include "fakes/SimDeviceLog.h"
#include <algorithm>

namespace {
// Writes the low width bytes of value, most significant first; any bits above them are dropped.
void appendBE(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) out.append(char(quint8(value >> (8 * i))));
}
}

void SimDeviceLog::Install(SimTerminal& terminal)
{
    terminal.SetHandler(0x13, [this](const QByteArray& data, quint8&) { return Block(SimByte(data, 0), SimByte(data, 1)); });
}

void SimDeviceLog::Add(const TSimLogEntry& entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

void SimDeviceLog::Generate(int n, quint32 startSeconds)
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < n; ++i)
        m_entries.push_back({quint64(i + 1), startSeconds + quint32(i) * 60, "op " + QByteArray::number(i + 1)});
}

void SimDeviceLog::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Both cursors go back to the start, so the next block begins at the first entry whatever
    // control it brings.
    m_cursor = m_lastBlockStart = 0;
}

int SimDeviceLog::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

QByteArray SimDeviceLog::Block(quint8 control, int asked)
{
    std::lock_guard lock(m_mutex);
    if (control == 0x01) m_cursor = 0;
    if (control == 0x10) m_cursor = m_lastBlockStart;
    // Entries left, capped at the asked number and at 8: with 10 entries and 8 asked, blocks give
    // 8, then 2, then 0.
    const int n = std::clamp(int(m_entries.size()) - m_cursor, 0, std::min(asked, 8));
    // Taken after any control reset, so a later control 10 repeats exactly this block.
    m_lastBlockStart = m_cursor;
    QByteArray out(1, char(n));
    for (int i = 0; i < n; ++i) {
        const TSimLogEntry& e = m_entries[size_t(m_cursor + i)];
        appendBE(out, e.userId, 5);
        appendBE(out, e.seconds, 4);
        // Text is cut or zero-padded to exactly 64 bytes, so each entry is 5 + 4 + 64 = 73 bytes.
        out.append(e.text.left(64).leftJustified(64, '\0'));
    }
    m_cursor += n;
    return out;
}
