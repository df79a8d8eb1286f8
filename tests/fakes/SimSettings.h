#pragma once
// The settings a simulated terminal keeps besides its parameter blocks: bells, door
// time zones, access groups, the status list, the state-switch entries and the
// management record. Install puts its commands (0x55, 0x51, 0x53, 0x70, 0x71, 0x20,
// 0x21, 0x1C, 0x1D) on a SimTerminal; faults come from the terminal's script. A
// request with a wrong length or a number out of range gets return code 1.
#include "fakes/SimTerminal.h"
#include <QByteArray>
#include <array>
#include <mutex>

class SimSettings {
public:
    SimSettings();
    // The handlers refer to this object: it must outlive the terminal's use.
    void Install(SimTerminal& terminal);

    // Slot 1-30: hour, minute, weekday mask.
    QByteArray Bell(int slot) const;
    int BellWrites() const;
    // Zone 1-32: the 28 bytes of its seven windows.
    QByteArray DoorZone(int zone) const;
    // Group 2-16: its four zone numbers.
    QByteArray AccessGroup(int group) const;
    QByteArray StatusList() const;                 // 161 bytes
    void SetStatusList(const QByteArray& list161);
    // Entry 1-16: the 29 bytes that 0x20 answers.
    QByteArray StateSwitch(int entry) const;
    void SetStateSwitch(int entry, const QByteArray& data29);
    QByteArray ManagementRecord() const;           // 13 bytes, as 0x1C answers
    void SetManagementRecord(const QByteArray& data13);

private:
    QByteArray SetBell(const QByteArray& data, quint8& rc);
    QByteArray SetZone(const QByteArray& data, quint8& rc);
    QByteArray SetGroup(const QByteArray& data, quint8& rc);
    QByteArray GetStateSwitch(const QByteArray& data, quint8& rc);
    QByteArray SetStateSwitchRequest(const QByteArray& data, quint8& rc);
    QByteArray SetStatusListRequest(const QByteArray& data, quint8& rc);
    QByteArray SetManagement(const QByteArray& data, quint8& rc);

    mutable std::mutex m_mutex;
    std::array<QByteArray, 30> m_bells;
    int m_bellWrites = 0;
    std::array<QByteArray, 32> m_zones;
    std::array<QByteArray, 15> m_groups;   // groups 2-16
    QByteArray m_statusList;
    std::array<QByteArray, 16> m_stateSwitch;
    QByteArray m_management;
};
