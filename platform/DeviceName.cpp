/*
 * Orders device names by file name alone: first the text before any trailing digits, then the
 * trailing number, compared by digit count and then digit by digit.
 */
#include "platform/DeviceName.h"

#include <QFileInfo>
#include <QRegularExpression>

bool DeviceNameLess(const QString& a, const QString& b)
{
    static const QRegularExpression split("^(.*?)(\\d*)$");
    const auto ma = split.match(QFileInfo(a).fileName());
    const auto mb = split.match(QFileInfo(b).fileName());
    const int stem = QString::compare(ma.captured(1), mb.captured(1));
    if (stem != 0)
        return stem < 0;
    const QString na = ma.captured(2), nb = mb.captured(2);
    // For ttyS2 against ttyS10 the stems match, and "2" has fewer digits than "10", so ttyS2 comes
    // first.
    if (na.size() != nb.size())
        return na.size() < nb.size();  // device numbers carry no leading zeros
    return na < nb;
}
