#pragma once
// The desktop fingerprint scanner: the nine operations of its library behind one
// interface, the binding that loads that library at run time, the in-memory store of
// enrolled features that the duplicate check searches, the template-file routines and
// the enrolment of one finger (two presses that must match).
//
// The scanner library is not part of this system. When none is installed (or it
// finds no device) the program simply has no scanner; nothing else depends on it.
#include "terminal/formats/TemplateFile.h"
class TTemplateFolder;
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class WindowLink;

constexpr int ScannerImageSize = 78400;      // one finger image of the library
constexpr int ScannerFeatureSize = 256;      // one extracted feature
constexpr int ScannerFindBufferSize = 1024;
constexpr int ScannerSecurityLevel = 9;
constexpr int TemplateStoreCapacity = 10000;
constexpr quint16 ScannerOpenFailed = 0xFFFF;

using TScannerFeature = std::array<quint8, ScannerFeatureSize>;

// The operations of the scanner library, with the results the program relies on.
class TScannerLibrary {
public:
    virtual ~TScannerLibrary() = default;
    // Greater than 0 when a scanner is attached (buffer: 1,024 bytes, zeroed).
    virtual int FindDevice(quint8* buffer) = 0;
    // ScannerOpenFailed when the scanner cannot be opened.
    virtual quint16 OpenDevice(int index, void* window) = 0;
    virtual void CloseDevice(int index) = 0;
    // True when a finger lies on the sensor; its image is then in image.
    virtual bool GetImage(int index, quint8* image) = 0;
    // 0 when a feature was extracted from the image.
    virtual int Process(const quint8* image, quint8* feature, quint8* work) = 0;
    // Writes a viewable bitmap of the image.
    virtual void SaveHueBMPFile(const QString& fileName, const quint8* image) = 0;
    // 0 when both features are the same finger.
    virtual int Match(const quint8* a, const quint8* b, int level) = 0;
    // Index of a matching store entry, negative when none matches.
    virtual int MatchN(const quint8* feature, const quint8* store, int count, int level) = 0;
    // 0 when the template file's bytes gave two features.
    virtual int UnpackFeature(const quint8* fileBytes, quint8* a, quint8* b) = 0;
};

// The scanner library's file: key ScannerLibrary of section System in the settings
// file as the start-up read it (ScannerLibraryName), "libQvkScanner.so" by default; a
// name without a folder is looked for in the program folder first.
QString ScannerLibraryFile();

// The scanner library bound at run time; nullptr when none could be loaded (or
// it lacks one of the operations), with the reason in *error.
std::unique_ptr<TScannerLibrary> LoadScannerLibrary(const QString& fileName, QString* error = nullptr);

// The program's scanner library: the first call loads it from ScannerLibraryFile();
// nullptr when there is none. Tests install a fake (nullptr: back to loading).
TScannerLibrary* Scanner();
void SetScanner(TScannerLibrary* scanner);

// The features that the duplicate check searches: at most TemplateStoreCapacity, in
// the order they were added, each with the staff number it belongs to.
class TTemplateStore {
public:
    int Count() const { return int(m_ids.size()); }
    bool Full() const { return Count() >= TemplateStoreCapacity; }
    void Clear();
    // False (and nothing added) when the store is full.
    bool Append(const QString& userid, const TScannerFeature& feature);
    const QString& Id(int index) const { return m_ids[size_t(index)]; }
    // The staff number of a stored feature of the same finger; empty when none.
    QString Find(TScannerLibrary& scanner, const TScannerFeature& feature) const;

private:
    std::vector<quint8> m_features;   // Count() x ScannerFeatureSize, contiguous for MatchN
    std::vector<QString> m_ids;
};

// The program's store, filled once per run.
TTemplateStore& TemplateStore();

// The templates of a feature: both carry its first 169 bytes.
TFingerTemplate TemplatesOfFeature(const TScannerFeature& feature);
// Writes the template file of a feature (TemplatesOfFeature). An existing file is
// replaced in one step.
bool SaveFeatureAsTemplateFile(const QString& fileName, const TScannerFeature& feature, QString* error = nullptr);
// The two features of a template file, through the scanner library. False when the
// file cannot be read, is larger than any template file, or the library refuses it.
bool UnpackTemplateFile(TScannerLibrary& scanner, const QString& fileName, TScannerFeature& a, TScannerFeature& b);

struct TLoadTemplatesResult {
    bool Completed = false;          // false: stopped through Busy
    QStringList Unreadable;          // files the library could not unpack (left in place)
    QString Error;                   // why nothing was loaded
};
// Fills the store from the template files of appPath + "Template/". Shows its
// progress on the window (status text, progress bar) and runs under Busy; clearing
// Busy stops it with an empty store. A file that cannot be unpacked is reported and
// kept: it may be a terminal's template that the desktop library does not read.
// Only the files of the present persons count (folder.Fingers); when the database
// cannot say whose they are, nothing is loaded and Error says why.
TLoadTemplatesResult LoadTemplates(TScannerLibrary& scanner, TTemplateStore& store, const TTemplateFolder& folder,
                                   const QString& appPath, WindowLink& form);

// The enrolment of one finger: two presses within 10 seconds each, the finger lifted
// in between, both presses the same finger and (with the duplicate check) not a finger
// stored for another staff number. It runs on the GUI thread and keeps the window
// alive through the host's Wait, which also lets Stop() end it.
class TFingerEnrolment {
public:
    enum class Step { FirstPress, SecondPress, Mismatch, Duplicate, TimedOut, Enrolled, Stopped };
    enum class Outcome { Enrolled, TimedOut, Stopped };

    struct Host {
        // A step reached: the editor shows its message.
        std::function<void(Step)> Progress;
        // The picture of the first (press 0) or second press, as a bitmap file that is
        // deleted afterwards; an empty name clears the picture.
        std::function<void(int press, const QString& bitmapFile)> ShowPress;
        // Pumps events and waits ms milliseconds.
        std::function<void(int ms)> Wait;
    };

    TFingerEnrolment(TScannerLibrary& scanner, Host host) : m_scanner(scanner), m_host(std::move(host)) {}

    // Enrols a finger of userid. checkDuplicates: search the store (nullptr = no search).
    // On Enrolled, Feature() is the feature to save (the press with the larger first byte).
    Outcome Enroll(const QString& userid, const TTemplateStore* checkDuplicates);
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }
    const TScannerFeature& Feature() const { return m_chosen; }

    static constexpr int PressTimeoutMs = 10000;
    static constexpr int PollMs = 5;
    static constexpr int SettleMs = 200;
    static constexpr int RetryPauseMs = 2000;

private:
    enum class Press { Taken, TimedOut, Stopped };
    Press TakePress(int press, TScannerFeature& feature);
    void ShowImage(int press);

    TScannerLibrary& m_scanner;
    Host m_host;
    bool m_running = false;
    std::vector<quint8> m_image = std::vector<quint8>(ScannerImageSize);
    std::vector<quint8> m_work = std::vector<quint8>(ScannerImageSize);
    TScannerFeature m_chosen{};
};
