#pragma once
// MachineInfo.dat in the program folder: the terminal settings the program last
// wrote, so that the settings dialogs can start from them. Every access opens the
// file, reads or writes, and closes it; nothing is kept between accesses. A missing
// file, section or key, or an integer key that is not a number, reads as its default.
//
// Each writer replaces its whole section at once (a copy of the file is written and
// renamed over it), so a failed write leaves the file as it was. The file holds a
// terminal's management password, so only its owner may read it.
#include <QList>
#include <QString>
#include <QTime>
#include <array>

QString MachineInfoPath();   // AppPath + "MachineInfo.dat"

// Section KMParam: the parameter dialog's controls, texts as typed (before the
// writer's clamps) and lists by index (-1: no selection; a list left as read keeps
// the value read, which may match none of its items).
struct TKMParam {
    QString CommPassword;              // E_pass
    QString SleepTime = "10";          // E_Sleep
    QString Volume = "3";              // E_vol
    int DTFormat = 0;                  // E_DTFormat
    int TTFormat = 0;                  // E_TTFormat
    int VerPrecision = 1;              // E_ver
    QString RecordAlarm = "1000";      // E_Record
    QString RepeatAtt = "5";           // E_Space
    int WorkCode = 0;                  // E_Workcode
    int RealTime = 0;                  // E_RealTime
    int Ring = 0;                      // E_Ring
    int UpdateFP = 1;                  // E_Update
    int WiegandMode = 0;               // E_Wiegand
    QString WiegandHead;               // E_wghead
    QString LockTime = "5";            // E_Locktime
};
TKMParam LoadKMParam();
// False with a message naming the file in *error when it cannot be written.
bool SaveKMParam(const TKMParam& values, QString* error = nullptr);

// Section RingTime: 30 bell slots.
inline constexpr int RingSlotCount = 30;
struct TRingSlot {
    QString Time;     // "hh:mm" as the bell list shows it (the first hour digit may be a blank)
    int WeekMask = 0; // Sunday 1, Monday 2, ... Saturday 64
};
// The slots from 1 up to the first one with an empty time or mask 0; *firstFree is
// that slot's number, or 30 when every slot is filled.
QList<TRingSlot> LoadRingList(int* firstFree = nullptr);
// Slots 1..n from the list, then an empty time and mask 0 up to slot 30. More than 30
// rows are refused.
bool SaveRingList(const QList<TRingSlot>& rows, QString* error = nullptr);

// Section DoorTime<n>, n = 1..32: the seven day windows, Monday first.
struct TDoorDays {
    std::array<QTime, 7> Start;
    std::array<QTime, 7> End;
};
// An empty or missing key sets 00:00:00; a text that is not a time of day leaves
// that entry as it was.
void LoadDoorTime(int section, TDoorDays& days);
bool SaveDoorTime(int section, const TDoorDays& days, QString* error = nullptr);

// Section DoorGroup<g>, g = 2..16: the four door time sections of the group, each
// 1..32 or 0 for none (the lists' empty item).
std::array<int, 4> LoadDoorGroup(int group);
bool SaveDoorGroup(int group, const std::array<int, 4>& sections, QString* error = nullptr);
