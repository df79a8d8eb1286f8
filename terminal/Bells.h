#pragma once
// The bell schedule: up to 30 times of day, each on chosen weekdays, written slot by
// slot (0x55). There is no command to read it back; the bell dialog keeps its own copy.
#include "terminal/WindowLink.h"
#include <QList>
#include <QString>

// One slot as SetBellEntry sends it: the time as the list shows it ("hh:mm", a blank
// may lead a one-digit hour) and the weekday mask (TBellWeekday bits).
struct TBellSetting {
    quint8 Slot = 0;
    QString Time;
    quint8 WeekdayMask = 0;
};

// What the bell dialog hands over, filled afresh before the batch.
struct TBellItem {
    QString Time;              // caption of the list item, "hh:mm"
    int WeekdayMask = 0;       // its first sub-item
};
struct TBellSchedule {
    QList<TBellItem> Items;    // slots 1.. in list order, at most 30
    // FCount: the first slot that held no bell in the dialog's copy when it opened, or
    // 30 when all thirty held one. The slots after the list up to and including it are
    // cleared (00:00, mask 0), so that bells deleted in the dialog stop ringing.
    int FCount = 0;
};

// 0x55 with one TBellEntry. No log line. False without an exchange when the time is
// not "hh:mm" in decimal digits.
bool SetBellEntry(WindowLink& form, const QString& name, const TBellSetting& bell, qint64 deviceId);

// Writes the schedule to one terminal: the items, then the cleared slots, pumping
// before each slot. Msg8 "设置打铃时间成功"; the first slot refused ends it with Msg7
// "设置打铃时间失败" (the slots before it stay written). A schedule with more than 30
// items, a time that is not a number or a mask that does not fit a byte is refused
// before anything is sent.
bool SetBellsFromForm(WindowLink& form, const QString& name, qint64 deviceId, const TBellSchedule& schedule);
