#pragma once
// Downloads every record of the terminal on the open link the batched way: 0x3C for
// the total, then 0x40 batches of at most 25. Used to show that a link carries a whole
// download; the user ids received come back in order.
#include "terminal/CommandRoutine.h"
#include "terminal/LinkLayer.h"
#include "fakes/SimTerminal.h"
#include <QList>
#include <algorithm>

inline bool DownloadAllRecords(WindowLink& form, qint64 deviceId, QList<quint64>& userIds)
{
    TReplyFrame reply;
    if (!RunCommand(form, CmdGetRecordCounts, {}, deviceId, reply)) return false;
    const int total = int(ReadBigEndian(reply.Data() + 12, 3));
    quint8 control = BatchFirst;
    while (userIds.size() < total) {
        const int ask = std::min(25, total - int(userIds.size()));
        if (ReadBatch(form, CmdReadRecords, deviceId, control, quint8(ask), {}, reply) != TBatchResult::Ok) return false;
        const int n = reply.DataByte(0);
        if (n == 0 || 1 + n * 14 > reply.DataLength()) return false;
        for (int i = 0; i < n; ++i) {
            const quint8* r = reply.Data() + 1 + i * 14;
            userIds << (quint64(r[0]) << 32 | ReadBigEndian(r + 1, 4));
        }
        control = BatchNext;
    }
    return true;
}

inline QList<quint64> SimUserIds(const SimTerminal& sim)
{
    QList<quint64> ids;
    for (const TSimRecord& r : sim.Records()) ids << r.userId;
    return ids;
}
