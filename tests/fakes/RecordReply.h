#pragma once
// An accepted 0x40 reply frame holding the given records, built in memory for the
// record store: count byte = records.size() unless given.
#include "terminal/Frame.h"
#include "terminal/formats/AttRecord.h"
#include <vector>

inline TReplyFrame RecordReply(const std::vector<TAttRecord>& records, int countByte = -1)
{
    TReplyFrame reply;
    const int length = 1 + int(records.size()) * AttRecordSize;
    quint8* b = reply.Bytes.data();
    b[0] = FrameStart;
    b[5] = ReplyCodeOf(CmdReadRecords);
    b[7] = quint8(length >> 8);
    b[8] = quint8(length);
    b[9] = quint8(countByte >= 0 ? countByte : int(records.size()));
    for (size_t i = 0; i < records.size(); ++i) EncodeAttRecord(records[i], b + 10 + i * AttRecordSize);
    return reply;
}
