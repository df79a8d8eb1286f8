/*
 * Splits the data of a 0x13 reply into log entries: byte 0 is the count and fixed-size entries
 * follow from byte 1.
 */
#include "terminal/formats/DeviceLog.h"
#include "terminal/formats/BigEndian.h"
#include <algorithm>

std::vector<TDeviceLogEntry> DecodeDeviceLogBlock(const QByteArray& data)
{
    if (data.isEmpty()) return {};
    const int announced = quint8(data[0]);
    // Example: a count of 8 with 150 data bytes gives (149)/73 = 2 entries, and the partial
    // trailing entry is ignored.
    const int n = std::min(announced, int((data.size() - 1) / DeviceLogEntrySize));
    std::vector<TDeviceLogEntry> entries;
    entries.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const quint8*>(data.constData()) + 1 + i * DeviceLogEntrySize;
        TDeviceLogEntry entry;
        entry.UserId = ReadBigEndian(e, 5);
        entry.Seconds = quint32(ReadBigEndian(e + 5, 4));
        const QByteArray text(reinterpret_cast<const char*>(e + 9), DeviceLogTextSize);
        const int zero = int(text.indexOf('\0'));
        // Stops the text at its first zero byte.
        entry.Text = zero < 0 ? text : text.left(zero);
        entries.push_back(entry);
    }
    return entries;
}
