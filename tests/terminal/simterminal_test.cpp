// The simulated terminal's record commands, which the record download relies on.
#include "fakes/SimTerminal.h"
#include "terminal/Frame.h"
#include <gtest/gtest.h>

namespace {
// The reply data of one request, answered directly by the core.
QByteArray Ask(SimTerminal& sim, quint8 command, const QByteArray& data = {})
{
    TCommandFrame f;
    f.Build(sim.DeviceId(), command, data);
    // The frame goes straight to the simulated terminal's core, without a link.
    const auto out = sim.Respond(f.ToByteArray());
    // An empty answer is returned as a marker that no real reply data can equal.
    if (out.empty()) return "<silent>";
    const QByteArray reply = out.back().bytes;
    // A reply carries the request's command with 0x80 added, at byte 5.
    EXPECT_EQ(quint8(reply[5]), quint8(command + 0x80));
    // The reply data lies between a 9-byte head and 2 trailing bytes.
    return reply.mid(9, reply.size() - 11);
}
QList<quint64> UserIds(const QByteArray& batch)
{
    QList<quint64> ids;
    // Byte 0 counts the records. Each record is 14 bytes and starts with a 5-byte big-endian user
    // id.
    for (int i = 0; i < quint8(batch[0]); ++i) {
        quint64 id = 0;
        for (int b = 0; b < 5; ++b) id = id << 8 | quint8(batch[1 + 14 * i + b]);
        ids << id;
    }
    return ids;
}
}

TEST(SimTerminal, CountsBatchesResendAndSettle)
{
    SimTerminal sim;
    sim.SetCounters(7, 8, 9, 10);
    // Users 1 to 30, of which the 26 after user 4 are new. The counts reply shows 30 (00001e) and
    // 26 (00001a) after the four counters set here.
    for (int i = 1; i <= 30; ++i) sim.AddRecord({quint64(i), quint32(i * 60), 1, 0, 0, i > 4});
    EXPECT_EQ(Ask(sim, CmdGetRecordCounts).toHex(), "000007000008000009" "00000a00001e00001a");

    // The first read of new records starts at user 5, the first new one, and stops at 25 (0x19).
    const QByteArray first = Ask(sim, CmdReadRecords, QByteArray::fromHex("0219"));
    EXPECT_EQ(UserIds(first).first(), 5u);
    EXPECT_EQ(UserIds(first).size(), 25);
    EXPECT_EQ(Ask(sim, CmdReadRecords, QByteArray::fromHex("1019")), first);   // the same batch again
    // The next read gives only user 30, the 26th new record, and the one after that gives none.
    EXPECT_EQ(UserIds(Ask(sim, CmdReadRecords, QByteArray::fromHex("0019"))), (QList<quint64>{30}));
    EXPECT_EQ(quint8(Ask(sim, CmdReadRecords, QByteArray::fromHex("0019"))[0]), 0);

    Ask(sim, CmdClearRecords, QByteArray::fromHex("02000019"));
    // Clearing 25 of the 26 new records leaves one.
    EXPECT_EQ(sim.NewRecordCount(), 1);
    EXPECT_EQ(UserIds(Ask(sim, CmdReadRecords, QByteArray::fromHex("0119"))).first(), 1u);
    Ask(sim, CmdClearRecords, QByteArray::fromHex("01000000"));
    EXPECT_EQ(sim.NewRecordCount(), 0);
    Ask(sim, CmdClearRecords, QByteArray::fromHex("00000000"));
    EXPECT_EQ(sim.RecordCount(), 0);
}

TEST(SimTerminal, RecordLayoutAndAddressing)
{
    SimTerminal sim(0x01020304);
    sim.AddRecord({0x0102030405ULL, 0xA1B2C3D4u, 9, 3, 0x0A0B0C, true});
    // Record layout: a 5-byte id, 4-byte time, two single bytes and 3 bytes.
    EXPECT_EQ(Ask(sim, CmdReadRecords, QByteArray::fromHex("0119")).toHex(), "01" "0102030405" "a1b2c3d4" "09" "03" "0a0b0c");

    // No answer: nothing to write, and the silence that ends the program's wait.
    const auto unanswered = [](const std::vector<TSimEmission>& out) {
        return out.size() == 1 && out[0].bytes.isEmpty() && out[0].silenceAfter;
    };
    // From here on, only frames carrying id 0x01020304 or 0 are answered.
    sim.SetAnswerAnyId(false);
    TCommandFrame f;
    f.Build(99, CmdGetModel);
    EXPECT_TRUE(unanswered(sim.Respond(f.ToByteArray())));
    f.Build(0, CmdGetModel);
    EXPECT_FALSE(sim.Respond(f.ToByteArray()).empty());
    f.Build(0x01020304, CmdGetModel);
    QByteArray damaged = f.ToByteArray();
    // Flipping a bit in the last byte makes the frame fail its CRC. It still goes unanswered, and
    // it is still recorded.
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 1);
    EXPECT_TRUE(unanswered(sim.Respond(damaged)));
    EXPECT_FALSE(sim.Requests().back().crcOk);
}
