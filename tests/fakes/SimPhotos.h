#pragma once
// The simulated terminal's attendance photos, each a JPEG file under its 9-byte key
// (user id 5, DeviceSeconds 4). 0x2A answers the count, 0x2B the keys in batches
// (control 01 from the start, 00 onwards, 10 the last batch again), 0x2C the photo of
// a key in packets of PacketSize bytes behind a last-packet flag (01 from the start,
// 00 the next packet, 10 the last one again; an unknown key gets return code 1), 0x2D
// deletes a key or, with nine FF bytes, every photo.
#include "fakes/SimTerminal.h"
#include <mutex>

struct TSimPhoto {
    quint64 userId = 0;
    quint32 seconds = 0;
    QByteArray jpeg;
};

class SimPhotos {
public:
    void Install(SimTerminal& terminal);

    void Add(const TSimPhoto& photo);
    // n small photos drawn in code (users 1..n, one minute apart from startSeconds).
    void Generate(int n, quint32 startSeconds = 760000000);
    std::vector<TSimPhoto> Photos() const;
    int Count() const;
    void SetPacketSize(int bytes);   // at most 588
    // The count the terminal gives (0x2A) whatever it holds (-1: the photos it holds).
    void SetAnnounced(int n);
    // An index batch answers with this many keys while it has them, whatever it asks for
    // (0: as many as it asks for). A frame holds 65 keys at most.
    void SetIndexBatch(int keys);

    // A small JPEG image of a coloured square with a number on it.
    static QByteArray MakeJpeg(int number, int size = 64);

private:
    QByteArray IndexBatch(quint8 control, int asked);
    QByteArray Packet(const QByteArray& data, quint8& rc);

    mutable std::mutex m_mutex;
    std::vector<TSimPhoto> m_photos;
    int m_packetSize = 588;
    int m_announced = -1;
    int m_indexBatch = 0;
    int m_indexCursor = 0, m_lastIndexStart = 0;
    int m_packetCursor = 0, m_lastPacketStart = 0;
};
