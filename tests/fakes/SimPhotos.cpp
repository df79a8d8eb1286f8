/*
 * Holds the simulated photo store and answers the four photo requests on it. Test code adds or
 * generates photos and tunes the answers (announced count, batch size, packet size); the handlers
 * from Install read the same state, and one mutex guards it all. Index batches and photo packets
 * each keep a cursor and the start of their last answer, so control 01 rewinds, 00 goes on and 10
 * repeats.
 */
#include "fakes/SimPhotos.h"
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {
void appendBE(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) out.append(char(quint8(value >> (8 * i))));
}
// Reads width bytes from offset as one big-endian number.
quint64 bigEndian(const QByteArray& bytes, int offset, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | SimByte(bytes, offset + i);
    return v;
}
}

QByteArray SimPhotos::MakeJpeg(int number, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    // Hue is (number × 47) mod 360, so photo 1 gets 47 and photo 8 gets 16, keeping neighbouring
    // numbers apart.
    image.fill(QColor::fromHsv((number * 47) % 360, 160, 220));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(2, 2, size - 5, size - 5);
    painter.drawLine(0, 0, size - 1, size - 1);
    // number mod 8 + 1 white bars of growing height: photo 1 has 2 bars, photo 8 has 1.
    for (int i = 0; i < number % 8 + 1; ++i) painter.fillRect(6 + i * 6, size / 2, 4, 4 + i * 2, Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

void SimPhotos::Install(SimTerminal& terminal)
{
    terminal.SetHandler(0x2A, [this](const QByteArray&, quint8&) {
        QByteArray out;
        // Count takes the mutex itself and std::mutex is not recursive, so it is called before the
        // lock below is taken.
        int count = Count();
        {
            std::lock_guard lock(m_mutex);
            if (m_announced >= 0) count = m_announced;
        }
        // Three bytes: a count above FF FF FF loses its high bits.
        appendBE(out, quint64(count), 3);
        return out;
    });
    terminal.SetHandler(0x2B, [this](const QByteArray& data, quint8&) { return IndexBatch(SimByte(data, 0), SimByte(data, 1)); });
    terminal.SetHandler(0x2C, [this](const QByteArray& data, quint8& rc) { return Packet(data, rc); });
    terminal.SetHandler(0x2D, [this](const QByteArray& data, quint8& rc) {
        std::lock_guard lock(m_mutex);
        // Nine FF bytes clear the store; any other key deletes only its first match, and an absent
        // key answers return code 1.
        if (data == QByteArray(9, char(0xFF))) {
            m_photos.clear();
            return QByteArray();
        }
        const quint64 user = bigEndian(data, 0, 5);
        const quint32 seconds = quint32(bigEndian(data, 5, 4));
        const auto it = std::find_if(m_photos.begin(), m_photos.end(),
                                     [&](const TSimPhoto& p) { return p.userId == user && p.seconds == seconds; });
        if (it == m_photos.end())
            rc = 1;
        else
            m_photos.erase(it);
        return QByteArray();
    });
}

void SimPhotos::Add(const TSimPhoto& photo)
{
    std::lock_guard lock(m_mutex);
    m_photos.push_back(photo);
}

void SimPhotos::Generate(int n, quint32 startSeconds)
{
    // Users 1..n, 60 seconds apart; each Add takes the lock on its own.
    for (int i = 0; i < n; ++i) Add({quint64(i + 1), startSeconds + quint32(i) * 60, MakeJpeg(i + 1)});
}

std::vector<TSimPhoto> SimPhotos::Photos() const
{
    std::lock_guard lock(m_mutex);
    return m_photos;
}

int SimPhotos::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_photos.size());
}

void SimPhotos::SetAnnounced(int n)
{
    std::lock_guard lock(m_mutex);
    m_announced = n;
}

void SimPhotos::SetIndexBatch(int keys)
{
    std::lock_guard lock(m_mutex);
    // 65 keys of 9 bytes plus the count byte make 586 bytes, the largest batch allowed here.
    m_indexBatch = std::clamp(keys, 0, 65);
}

void SimPhotos::SetPacketSize(int bytes)
{
    std::lock_guard lock(m_mutex);
    m_packetSize = std::clamp(bytes, 1, 588);
}

QByteArray SimPhotos::IndexBatch(quint8 control, int asked)
{
    std::lock_guard lock(m_mutex);
    if (control == 0x01) m_indexCursor = 0;
    if (control == 0x10) m_indexCursor = m_lastIndexStart;
    // With SetIndexBatch(2) and 3 photos, batches give 2, then 1, then 0; with no batch size set,
    // the asked number counts, at most 50.
    const int n = std::clamp(int(m_photos.size()) - m_indexCursor, 0, m_indexBatch > 0 ? m_indexBatch : std::min(asked, 50));
    m_lastIndexStart = m_indexCursor;
    QByteArray out(1, char(n));
    for (int i = 0; i < n; ++i) {
        const TSimPhoto& p = m_photos[size_t(m_indexCursor + i)];
        appendBE(out, p.userId, 5);
        appendBE(out, p.seconds, 4);
    }
    m_indexCursor += n;
    return out;
}

QByteArray SimPhotos::Packet(const QByteArray& data, quint8& rc)
{
    std::lock_guard lock(m_mutex);
    // The key follows the control byte: user id in bytes 1-5, seconds in bytes 6-9.
    const quint64 user = bigEndian(data, 1, 5);
    const quint32 seconds = quint32(bigEndian(data, 6, 4));
    const auto it = std::find_if(m_photos.begin(), m_photos.end(),
                                 [&](const TSimPhoto& p) { return p.userId == user && p.seconds == seconds; });
    // An unknown key answers return code 1 and leaves the packet cursor as it was.
    if (it == m_photos.end()) {
        rc = 1;
        return {};
    }
    const quint8 control = SimByte(data, 0);
    // One cursor serves every photo, so reading a new photo has to start with control 01.
    if (control == 0x01) m_packetCursor = 0;
    if (control == 0x10) m_packetCursor = m_lastPacketStart;
    m_lastPacketStart = m_packetCursor;
    const QByteArray piece = it->jpeg.mid(m_packetCursor, m_packetSize);
    m_packetCursor += int(piece.size());
    // A 1000-byte JPEG in 588-byte packets gives 588 bytes with flag 0, then 412 with flag 1; a
    // read past the end gives an empty piece with flag 1.
    const bool last = m_packetCursor >= it->jpeg.size();
    return QByteArray(1, char(last ? 1 : 0)) + piece;
}
