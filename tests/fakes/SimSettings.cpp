/*
 * Stores the simulated terminal's settings tables and answers their requests: writes for bells,
 * door zones, access groups, the status list, state switches and the management record, and reads
 * for the last three. Each write handler checks the exact request length and, for numbered tables,
 * the number in the first byte, then stores the bytes after it; a refusal sets return code 1. Test
 * code reads or presets the same tables through the accessors, all under one mutex.
 */
#include "fakes/SimSettings.h"

namespace {
// The number in byte 0 of data when it lies in first..last; -1 otherwise.
int indexIn(const QByteArray& data, int first, int last)
{
    const int n = SimByte(data, 0);
    // Empty data gives -1 whatever SimByte returns; otherwise the offset from first, so with first
    // 2 a group number 2 gives 0 and 16 gives 14.
    return data.isEmpty() || n < first || n > last ? -1 : n - first;
}
}

SimSettings::SimSettings()
{
    // Defaults until written: zeros for bells, zones, groups, status list and state switches, and
    // 13 FF bytes for the management record.
    m_bells.fill(QByteArray(3, '\0'));
    m_zones.fill(QByteArray(28, '\0'));
    m_groups.fill(QByteArray(4, '\0'));
    m_statusList = QByteArray(161, '\0');
    m_stateSwitch.fill(QByteArray(29, '\0'));
    m_management = QByteArray(13, char(0xFF));
}

void SimSettings::Install(SimTerminal& terminal)
{
    using namespace std::placeholders;
    // std::bind passes the request data and the return code on to the member function.
    terminal.SetHandler(0x55, std::bind(&SimSettings::SetBell, this, _1, _2));
    terminal.SetHandler(0x51, std::bind(&SimSettings::SetZone, this, _1, _2));
    terminal.SetHandler(0x53, std::bind(&SimSettings::SetGroup, this, _1, _2));
    terminal.SetHandler(0x70, [this](const QByteArray&, quint8&) { return StatusList(); });
    terminal.SetHandler(0x71, std::bind(&SimSettings::SetStatusListRequest, this, _1, _2));
    terminal.SetHandler(0x20, std::bind(&SimSettings::GetStateSwitch, this, _1, _2));
    terminal.SetHandler(0x21, std::bind(&SimSettings::SetStateSwitchRequest, this, _1, _2));
    terminal.SetHandler(0x1C, [this](const QByteArray&, quint8&) { return ManagementRecord(); });
    terminal.SetHandler(0x1D, std::bind(&SimSettings::SetManagement, this, _1, _2));
}

QByteArray SimSettings::SetBell(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const int slot = indexIn(data, 1, 30);
    // Four bytes: the slot number 1..30, then three setting bytes; slot 1 is stored at index 0.
    if (data.size() != 4 || slot < 0) {
        rc = 1;
        return {};
    }
    m_bells[size_t(slot)] = data.mid(1);
    // Counted only for accepted writes.
    ++m_bellWrites;
    return {};
}

QByteArray SimSettings::SetZone(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const int zone = indexIn(data, 1, 32);
    // 29 bytes: zone number 1..32, then 28 bytes for the zone.
    if (data.size() != 29 || zone < 0) {
        rc = 1;
        return {};
    }
    m_zones[size_t(zone)] = data.mid(1);
    return {};
}

QByteArray SimSettings::SetGroup(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const int group = indexIn(data, 2, 16);
    // Groups are numbered 2..16; 5 bytes: the number, then 4 group bytes.
    if (data.size() != 5 || group < 0) {
        rc = 1;
        return {};
    }
    m_groups[size_t(group)] = data.mid(1);
    return {};
}

QByteArray SimSettings::GetStateSwitch(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const int entry = indexIn(data, 1, 16);
    // The request is the entry number alone, and the answer is that entry's 29 bytes.
    if (data.size() != 1 || entry < 0) {
        rc = 1;
        return {};
    }
    return m_stateSwitch[size_t(entry)];
}

QByteArray SimSettings::SetStateSwitchRequest(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    const int entry = indexIn(data, 1, 16);
    // 30 bytes: entry number 1..16, then the 29 bytes it holds.
    if (data.size() != 30 || entry < 0) {
        rc = 1;
        return {};
    }
    m_stateSwitch[size_t(entry)] = data.mid(1);
    return {};
}

QByteArray SimSettings::SetStatusListRequest(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    // All 161 bytes are kept, first byte included, and that byte may be at most 16.
    if (data.size() != 161 || SimByte(data, 0) > 16) {
        rc = 1;
        return {};
    }
    m_statusList = data;
    return {};
}

QByteArray SimSettings::SetManagement(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    // Only the length is checked; all 13 bytes replace the record.
    if (data.size() != 13) {
        rc = 1;
        return {};
    }
    m_management = data;
    return {};
}

QByteArray SimSettings::Bell(int slot) const
{
    std::lock_guard lock(m_mutex);
    // Slots are numbered from 1 here as in requests; outside 1..30 the answer is an empty array.
    return slot >= 1 && slot <= 30 ? m_bells[size_t(slot - 1)] : QByteArray();
}
int SimSettings::BellWrites() const { std::lock_guard lock(m_mutex); return m_bellWrites; }
QByteArray SimSettings::DoorZone(int zone) const
{
    std::lock_guard lock(m_mutex);
    return zone >= 1 && zone <= 32 ? m_zones[size_t(zone - 1)] : QByteArray();
}
QByteArray SimSettings::AccessGroup(int group) const
{
    std::lock_guard lock(m_mutex);
    return group >= 2 && group <= 16 ? m_groups[size_t(group - 2)] : QByteArray();
}
QByteArray SimSettings::StatusList() const { std::lock_guard lock(m_mutex); return m_statusList; }
// Stored as given, without the length check the request handler makes, so a list of another length
// is answered as it is.
void SimSettings::SetStatusList(const QByteArray& list161) { std::lock_guard lock(m_mutex); m_statusList = list161; }
QByteArray SimSettings::StateSwitch(int entry) const
{
    std::lock_guard lock(m_mutex);
    return entry >= 1 && entry <= 16 ? m_stateSwitch[size_t(entry - 1)] : QByteArray();
}
void SimSettings::SetStateSwitch(int entry, const QByteArray& data29)
{
    std::lock_guard lock(m_mutex);
    // Entries outside 1..16 are ignored.
    if (entry >= 1 && entry <= 16) m_stateSwitch[size_t(entry - 1)] = data29;
}
QByteArray SimSettings::ManagementRecord() const { std::lock_guard lock(m_mutex); return m_management; }
// Stored as given, with no length check, like SetStatusList.
void SimSettings::SetManagementRecord(const QByteArray& data13) { std::lock_guard lock(m_mutex); m_management = data13; }
