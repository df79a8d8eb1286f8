#pragma once
// Tests make password verifiers with few rounds; the program's count costs seconds.
#include "core/Pwdcry.h"

inline const bool FastPasswordHashing = (PasswordHashIterations = 1000, true);
