#pragma once
#include <QString>

// Orders device names as people count them: ttyS2 before ttyS10, sg2 before sg10.
// Only the file names are compared.
bool DeviceNameLess(const QString& a, const QString& b);
