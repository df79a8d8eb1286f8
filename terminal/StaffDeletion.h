#pragma once
// Deleting persons on a terminal (0x4C), and the deletion of the persons selected in
// the staff grid who are assigned to the terminal being served.
#include "terminal/StaffTransfer.h"
#include <QStringList>

// 0x4C with the staff number and FF. True on reply code 0xCC, whatever the return code.
bool DeleteDeviceUser(WindowLink& form, quint64 userId, qint64 deviceId);

// Each selected person (staff numbers taken from the grid once, before the batch)
// assigned to the terminal is deleted there, and the assignment removed for each one
// the terminal confirmed; Userinfo and template files stay. True when it ran to its end
// with every person deleted and un-assigned (EndStaffRoutine).
bool DeleteSelectedStaff(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids);
