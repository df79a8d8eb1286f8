#pragma once
// The simulated terminal's operation log: answers 0x13 in blocks (count byte, then
// entries of 73 bytes), from the start on control 01, onwards on 00, the last block
// again on 10. An exact multiple of the block size ends with an empty block.
#include "fakes/SimTerminal.h"
#include <mutex>

struct TSimLogEntry {
    quint64 userId = 0;
    quint32 seconds = 0;
    QByteArray text;   // stored as given (up to 64 bytes are sent)
};

class SimDeviceLog {
public:
    void Install(SimTerminal& terminal);
    void Add(const TSimLogEntry& entry);
    // n entries of users 1..n, one minute apart from startSeconds, texts "op 1", "op 2", ...
    void Generate(int n, quint32 startSeconds = 760000000);
    void Clear();
    int Count() const;

private:
    QByteArray Block(quint8 control, int asked);

    mutable std::mutex m_mutex;
    std::vector<TSimLogEntry> m_entries;
    int m_cursor = 0;
    int m_lastBlockStart = 0;
};
