#pragma once
// The simulated terminal takes uploaded records (0x41): each 14-byte record is kept
// as one of its attendance records, not new (the terminal did not take it itself).
// A request of another length is refused with return code 1.
#include "fakes/SimTerminal.h"

void InstallRecordUpload(SimTerminal& terminal);
