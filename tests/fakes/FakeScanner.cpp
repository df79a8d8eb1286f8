/*
 * Plays a fingerprint scanner from a queued script. Press and Lift append readings, and each
 * GetImage consumes one: it draws a striped image from the reading's feature and keeps that
 * feature for the next Process call, which hands it out whatever image it is given. Match, MatchN
 * and UnpackFeature work on feature bytes alone, so whether two presses are one finger is decided
 * only by bytes 1..168.
 */
#include "fakes/FakeScanner.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstring>

namespace {
constexpr int ImageSide = 280;     // 280 x 280 grey levels fill the 78,400-byte image
constexpr int IdentityBytes = 168; // bytes 1..168: the finger itself

bool SameFinger(const quint8* a, const quint8* b) { return std::memcmp(a + 1, b + 1, IdentityBytes) == 0; }
}

TScannerFeature FakeScanner::LoadFeature(const QString& fileName)
{
    TScannerFeature feature{};
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // A file shorter than the feature leaves the remaining bytes zero, and a longer one is
        // cut.
        const QByteArray bytes = file.read(ScannerFeatureSize);
        std::copy(bytes.begin(), bytes.end(), feature.begin());
    }
    return feature;
}

TScannerFeature FakeScanner::WithQuality(TScannerFeature feature, quint8 quality)
{
    feature[0] = quality;
    return feature;
}

void FakeScanner::Press(const TScannerFeature& feature, int readings)
{
    for (int i = 0; i < readings; ++i) m_script.push_back({true, feature});
}

void FakeScanner::Lift(int readings)
{
    for (int i = 0; i < readings; ++i) m_script.push_back({});
}

int FakeScanner::FindDevice(quint8*) { return Devices; }

quint16 FakeScanner::OpenDevice(int, void*)
{
    ++OpenCalls;
    return OpenResult;
}

void FakeScanner::CloseDevice(int) { ++CloseCalls; }

bool FakeScanner::GetImage(int, quint8* image)
{
    ++GetImageCalls;
    // An exhausted script yields the default reading, so every later call reports no finger.
    Reading reading;
    if (!m_script.empty()) {
        reading = m_script.front();
        m_script.pop_front();
    }
    // A no-finger reading leaves image and m_lastFeature untouched. Otherwise each 20 by 20 block
    // takes one feature byte; e.g. pixel (45, 30): (45+30)/6 = 12 is even, giving 200, plus
    // feature[2 + 1*14] = feature[16] divided by 8, which adds at most 31, so a pixel stays within
    // 60..231.
    if (!reading.fingerOn) return false;
    // Ridges drawn from the feature, so that two fingers look different.
    for (int y = 0; y < ImageSide; ++y)
        for (int x = 0; x < ImageSide; ++x)
            image[y * ImageSide + x] = quint8(((x + y) / 6 % 2 ? 60 : 200) + reading.feature[size_t((x / 20 + y / 20 * 14) % ScannerFeatureSize)] / 8);
    // Process relies on this, so it must follow a successful GetImage to get that reading's
    // feature.
    m_lastFeature = reading.feature;
    return true;
}

int FakeScanner::Process(const quint8*, quint8* feature, quint8*)
{
    std::copy(m_lastFeature.begin(), m_lastFeature.end(), feature);
    return 0;
}

void FakeScanner::SaveHueBMPFile(const QString& fileName, const quint8* image)
{
    QImage picture(image, ImageSide, ImageSide, ImageSide, QImage::Format_Grayscale8);
    picture.save(fileName, "BMP");
}

// The level is ignored, and 0 means a match.
int FakeScanner::Match(const quint8* a, const quint8* b, int) { return SameFinger(a, b) ? 0 : 1; }

int FakeScanner::MatchN(const quint8* feature, const quint8* store, int count, int)
{
    // store holds count features back to back; the result is the first matching index, or -1 when
    // none matches or count is not positive.
    for (int i = 0; i < count; ++i)
        if (SameFinger(feature, store + size_t(i) * ScannerFeatureSize)) return i;
    return -1;
}

int FakeScanner::UnpackFeature(const quint8* fileBytes, quint8* a, quint8* b)
{
    // Two frames: C0, 178 escaped bytes (DB DC = C0, DB DD = DB), C0. The template
    // begins at byte 7 of those 178 (type, five zeros, its length).
    const quint8* p = fileBytes;
    quint8* out[2] = {a, b};
    // Any framing error returns 1, and features already written stay written, so a failure in the
    // second frame leaves a filled.
    for (quint8* feature : out) {
        quint8 frame[178];
        if (*p++ != 0xC0) return 1;
        for (quint8& byte : frame) {
            byte = *p++;
            if (byte == 0xC0) return 1;
            if (byte == 0xDB) {
                const quint8 escaped = *p++;
                if (escaped != 0xDC && escaped != 0xDD) return 1;
                byte = escaped == 0xDC ? 0xC0 : 0xDB;
            }
        }
        if (*p++ != 0xC0) return 1;
        std::fill_n(feature, ScannerFeatureSize, 0);
        // The 169 bytes from frame[7] fill feature bytes 0..168, exactly the quality byte and the
        // identity bytes SameFinger compares; the frame's last two bytes are dropped and the
        // feature's tail stays zero.
        std::copy_n(frame + 7, 169, feature);
    }
    return 0;
}
