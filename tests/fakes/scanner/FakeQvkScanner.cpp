// The fake scanner as a scanner library, loaded by the program at run time like a real
// one (setting ScannerLibrary). Its fingers are the *.ftr feature files of the folder
// named by HORVANE_FAKE_SCANNER: each is pressed twice, in name order, about half a
// second after the previous press was lifted, and then the next one.
#include "fakes/FakeScanner.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {
FakeScanner& Fake()
{
    static FakeScanner fake;
    return fake;
}

QStringList g_fingers;
int g_next = 0;

void Refill()
{
    if (g_fingers.isEmpty()) {
        const QDir folder(qEnvironmentVariable("HORVANE_FAKE_SCANNER"));
        for (const QString& name : folder.entryList({"*.ftr"}, QDir::Files, QDir::Name)) g_fingers << folder.filePath(name);
        if (g_fingers.isEmpty()) return;
    }
    const TScannerFeature feature = FakeScanner::LoadFeature(g_fingers[g_next++ % g_fingers.size()]);
    for (int press = 0; press < 2; ++press) {
        Fake().Lift(100);
        Fake().Press(feature);
    }
    Fake().Lift();
}
}

extern "C" {
__attribute__((visibility("default"))) short QvkFindDevice(unsigned char* buffer) { return short(Fake().FindDevice(buffer)); }
__attribute__((visibility("default"))) unsigned short QvkOpenDevice(unsigned short index, void* window)
{
    return Fake().OpenDevice(index, window);
}
__attribute__((visibility("default"))) unsigned short QvkCloseDevice(unsigned short index)
{
    Fake().CloseDevice(index);
    return 0;
}
__attribute__((visibility("default"))) unsigned short QvkGetImage(unsigned short index, unsigned char* image,
                                                                  unsigned short* fingerOn)
{
    if (Fake().PendingReadings() == 0) Refill();
    *fingerOn = Fake().GetImage(index, image) ? 1 : 0;
    return 0;
}
__attribute__((visibility("default"))) unsigned short QvkProcess(unsigned char* image, unsigned char* feature,
                                                                 unsigned char* work, int, int)
{
    return quint16(Fake().Process(image, feature, work));
}
__attribute__((visibility("default"))) unsigned short QvkSaveHueBMPFile(const char* fileName, unsigned char* image)
{
    Fake().SaveHueBMPFile(QFile::decodeName(fileName), image);
    return 0;
}
__attribute__((visibility("default"))) unsigned short QvkMatch(unsigned char* a, unsigned char* b, int level)
{
    return quint16(Fake().Match(a, b, level));
}
__attribute__((visibility("default"))) short QvkMatchN(unsigned char* feature, unsigned char* store, int count, int level)
{
    return short(Fake().MatchN(feature, store, count, level));
}
__attribute__((visibility("default"))) unsigned short QvkUnpackFeature(unsigned char* fileBytes, unsigned char* a,
                                                                       unsigned char* b)
{
    return quint16(Fake().UnpackFeature(fileBytes, a, b));
}
}
