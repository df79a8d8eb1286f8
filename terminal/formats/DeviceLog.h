#pragma once
// The operation log of a terminal as 0x13 carries it: a count byte, then up to 8
// entries of 73 bytes (user id 5, DeviceSeconds 4, UTF-8 text 64).
#include <QByteArray>
#include <QtGlobal>
#include <vector>

constexpr int DeviceLogEntrySize = 73;
constexpr int DeviceLogTextSize = 64;
constexpr int DeviceLogBlockEntries = 8;
// Two user ids that the log viewer shows by name.
constexpr quint64 DeviceLogAdministrator = 0;
constexpr quint64 DeviceLogCommunication = 0xFFFFFFFFFEull;

struct TDeviceLogEntry {
    quint64 UserId = 0;
    quint32 Seconds = 0;     // DeviceSeconds
    QByteArray Text;         // UTF-8, up to the first zero byte (all 64 bytes when none)
};

// The entries of one block, given exactly the reply's data bytes: as many as byte 0
// announces, but never more than the data holds.
std::vector<TDeviceLogEntry> DecodeDeviceLogBlock(const QByteArray& data);
