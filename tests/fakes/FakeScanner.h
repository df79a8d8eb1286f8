#pragma once
// A fingerprint scanner for tests and the demo: it plays a script of readings (finger on
// with a given feature, or no finger), one per image taken. Features come from fixture
// files (256 bytes); the image of a reading is drawn from its feature. Two features are
// the same finger when their bytes 1..168 agree (byte 0 is the press's quality), so a
// feature read back from a template file matches the presses it was made from.
#include "terminal/QvkScanner.h"

#include <QString>
#include <deque>

class FakeScanner : public TScannerLibrary {
public:
    // A feature from a fixture file (zeros when it cannot be read).
    static TScannerFeature LoadFeature(const QString& fileName);
    // The feature with another first byte.
    static TScannerFeature WithQuality(TScannerFeature feature, quint8 quality);

    // Appends a press: the finger lies on the sensor for `readings` images.
    void Press(const TScannerFeature& feature, int readings = 2);
    // Appends images without a finger.
    void Lift(int readings = 1);
    // Appends a press, then lifts the finger.
    void Tap(const TScannerFeature& feature) { Press(feature); Lift(); }
    int PendingReadings() const { return int(m_script.size()); }

    int Devices = 1;                      // FindDevice's result
    quint16 OpenResult = 0;               // OpenDevice's result
    int OpenCalls = 0, CloseCalls = 0, GetImageCalls = 0;

    int FindDevice(quint8* buffer) override;
    quint16 OpenDevice(int index, void* window) override;
    void CloseDevice(int index) override;
    bool GetImage(int index, quint8* image) override;
    int Process(const quint8* image, quint8* feature, quint8* work) override;
    void SaveHueBMPFile(const QString& fileName, const quint8* image) override;
    int Match(const quint8* a, const quint8* b, int level) override;
    int MatchN(const quint8* feature, const quint8* store, int count, int level) override;
    int UnpackFeature(const quint8* fileBytes, quint8* a, quint8* b) override;

private:
    struct Reading {
        bool fingerOn = false;
        TScannerFeature feature{};
    };
    std::deque<Reading> m_script;
    TScannerFeature m_lastFeature{};
};
