#pragma once
// Terminals that never end a read: an operation log (0x13), a photo list (0x2B, with
// a count of FF FF FF from 0x2A) and attendance records (0x40, with counters of
// FF FF FF from 0x3C) whose every block holds entries not sent before, as a lying
// terminal would send them for ever; an operation log that slides (each block but
// `step` entries on from the one before); a photo (0x2C) without a last packet. And
// terminals that never end an exchange.
#include "fakes/SimTerminal.h"
#include <atomic>
#include <memory>
#include <vector>

namespace sim_endless {

// The five bytes of user n, then a fixed time.
inline void AppendUserAndTime(QByteArray& out, quint64 n)
{
    for (int b = 4; b >= 0; --b) out.append(char(quint8(n >> (8 * b))));
    out.append(QByteArray::fromHex("2d783dad"));
}

}   // namespace sim_endless

// Full blocks of 8 entries of 73 bytes, users counted up without end.
inline void InstallEndlessLog(SimTerminal& terminal)
{
    auto next = std::make_shared<std::atomic<quint64>>(1);
    terminal.SetHandler(0x13, [next](const QByteArray&, quint8&) {
        QByteArray out(1, char(8));
        for (int i = 0; i < 8; ++i) {
            sim_endless::AppendUserAndTime(out, (*next)++);
            out.append(QByteArray(64, '\0'));
        }
        return out;
    });
}

// Full blocks of 8 entries of users counted up, each block starting `step` entries on
// from the block before (from user 1 again on control 01, the same block on 10): with a
// step of 1, 7 entries sent already and 1 new one. Their time is a second after that of
// the endless log.
inline void InstallSlidingLog(SimTerminal& terminal, int step)
{
    auto first = std::make_shared<std::atomic<quint64>>(1);
    terminal.SetHandler(0x13, [first, step](const QByteArray& data, quint8&) {
        const quint8 control = data.isEmpty() ? 0 : quint8(data.at(0));
        if (control == 0x01) *first = 1;
        else if (control != 0x10) *first += quint64(step);
        QByteArray out(1, char(8));
        for (quint64 user = *first; user < *first + 8; ++user) {
            for (int b = 4; b >= 0; --b) out.append(char(quint8(user >> (8 * b))));
            out.append(QByteArray::fromHex("2d783dae"));
            out.append(QByteArray("op " + QByteArray::number(user)).leftJustified(64, '\0'));
        }
        return out;
    });
}

// A first block of 8 entries, then blocks of its last entry 8 times, for ever.
inline void InstallLogRepeatingItsLast(SimTerminal& terminal)
{
    terminal.SetHandler(0x13, [](const QByteArray& data, quint8&) {
        const bool first = !data.isEmpty() && quint8(data.at(0)) == 0x01;
        QByteArray out(1, char(8));
        for (quint64 i = 1; i <= 8; ++i) {
            const quint64 user = first ? i : 8;
            for (int b = 4; b >= 0; --b) out.append(char(quint8(user >> (8 * b))));
            out.append(QByteArray::fromHex("2d783dae"));
            out.append(QByteArray("op " + QByteArray::number(user)).leftJustified(64, '\0'));
        }
        return out;
    });
}

// Every packet of every photo 588 bytes that are not its last.
inline void InstallEndlessPhoto(SimTerminal& terminal)
{
    terminal.SetHandler(0x2C, [](const QByteArray&, quint8&) { return QByteArray(1, '\0') + QByteArray(588, '\xd8'); });
}

// Every batch as many keys as asked, users counted up without end.
inline void InstallEndlessPhotoList(SimTerminal& terminal)
{
    auto next = std::make_shared<std::atomic<quint64>>(1);
    terminal.SetHandler(0x2A, [](const QByteArray&, quint8&) { return QByteArray::fromHex("ffffff"); });
    terminal.SetHandler(0x2B, [next](const QByteArray& data, quint8&) {
        const int asked = data.size() > 1 ? quint8(data.at(1)) : 0;
        QByteArray out(1, char(asked));
        for (int i = 0; i < asked; ++i) sim_endless::AppendUserAndTime(out, (*next)++);
        return out;
    });
}

// Both record counters `announced` (FF FF FF unless told); every batch as many records
// as asked, users counted up without end.
inline void InstallEndlessRecords(SimTerminal& terminal, quint32 announced = 0xFFFFFF)
{
    auto next = std::make_shared<std::atomic<quint64>>(1);
    terminal.SetHandler(0x3C, [announced](const QByteArray&, quint8&) {
        QByteArray out(12, '\0');
        for (int counter = 0; counter < 2; ++counter)
            for (int b = 2; b >= 0; --b) out.append(char(quint8(announced >> (8 * b))));
        return out;
    });
    terminal.SetHandler(0x40, [next](const QByteArray& data, quint8&) {
        const int asked = data.size() > 1 ? quint8(data.at(1)) : 0;
        QByteArray out(1, char(asked));
        for (int i = 0; i < asked; ++i) {
            sim_endless::AppendUserAndTime(out, (*next)++);
            out.append(QByteArray::fromHex("0100000000"));   // flags, status, work code
        }
        return out;
    });
}

// A terminal that does not stop sending before its reply: busy replies, or as much line
// noise, written `frames` frames at a time, `times` times back to back, the test clock
// moving by tickMs before each write.
struct TSimEndlessSending {
    const char* name;
    TSimFault fault;
};
inline std::vector<TSimEndlessSending> EndlessSendingFaults(quint32 deviceId, int frames, int times, int tickMs)
{
    QByteArray busy;
    for (int i = 0; i < frames; ++i) busy += SimReplyFrame(deviceId, 0xDF, 0, {});
    return {{"busy replies", TSimFault::Flood(busy, times, tickMs)},
            {"noise", TSimFault::Flood(QByteArray(busy.size(), '\x13'), times, tickMs)}};
}
