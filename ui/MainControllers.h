#pragma once
// Every controller of the main window, for code that reaches several of them.
#include "ui/MainMonitoring.h"
#include "ui/MainQuery.h"
#include "ui/MainRecords.h"
#include "ui/MainSettings.h"
#include "ui/MainStaff.h"
#include "ui/MainTerminals.h"
#include "ui/UnitMain.h"
