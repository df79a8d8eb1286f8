#pragma once
// Deleting persons on a terminal (0x4C), and the deletion of the persons selected in
// the staff grid who are assigned to the terminal being served.
#include "terminal/StaffTransfer.h"
#include <QStringList>
#include <functional>
#include <optional>

// 0x4C with the staff number and FF. True only when the terminal confirms: reply code
// 0xCC with return code 0. Any other answer (or none) is no deletion of its own.
bool DeleteDeviceUser(WindowLink& form, quint64 userId, qint64 deviceId);

// The staff format of the terminal being served, learnt (model and firmware) only when
// it is needed; none when the terminal did not say.
using TStaffFormatQuery = std::function<std::optional<TStaffFormat>()>;

// Each selected person (staff numbers taken from the grid once, before the batch)
// assigned to the terminal is deleted there; Userinfo and template files stay. A person
// is deleted when the terminal confirms it, or when its staff list, read after the
// person's own deletion request, shows that it no longer holds them. The list (read into
// memUser as a backup reads it, in the format staffFormat gives) is read only for such a
// verdict: once after the run's last request for every person not confirmed, or, under
// AutoDisconnect, where the run ends at the first failed person, at each such person
// before the run ends there. Only a whole list proves someone gone; a person the list
// holds, or every unconfirmed one when the list could not be read whole, is failed and
// stays assigned. The assignment is removed for each person deleted. The stop button
// asks nothing more of the terminal: the persons not confirmed stay assigned, with their
// lines, and the run ends as stopped (false, no summary line, not ended at a failure).
// A number the terminal knows for several assigned persons (TSharedNumbers) is deleted
// there once, for all of them, when all of them are selected, and not at all (a line
// naming them, each failed) when one of them is not.
// True when it ran to its end with every assigned person deleted and un-assigned
// (EndStaffRoutine).
bool DeleteSelectedStaff(WindowLink& form, const TStaffJob& job, const QStringList& selectedUserids,
                         TMemTable& memUser, const TStaffFormatQuery& staffFormat);
