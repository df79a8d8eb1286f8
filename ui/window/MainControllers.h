#pragma once
// Every controller of the main window, with the parts that make their own commands
// (the staff view, the single-terminal tools), for code that reaches several of them.
#include "ui/window/MainMonitoring.h"
#include "ui/window/MainQuery.h"
#include "ui/window/MainRecords.h"
#include "ui/window/MainSettings.h"
#include "ui/window/MainStaff.h"
#include "ui/window/MainTerminals.h"
#include "ui/window/StaffView.h"
#include "ui/window/TerminalTools.h"
#include "ui/window/UnitMain.h"
