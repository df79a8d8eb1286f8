#pragma once
// Every controller of the main window, for code that reaches several of them.
#include "ui/window/MainMonitoring.h"
#include "ui/window/MainQuery.h"
#include "ui/window/MainRecords.h"
#include "ui/window/MainSettings.h"
#include "ui/window/MainStaff.h"
#include "ui/window/MainTerminals.h"
#include "ui/window/UnitMain.h"
