/*
 * Loads a fingerprint scanner library at run time, matches fingers against templates held in
 * memory, and enrolls a finger from two presses. TScannerBinding resolves the library's entry
 * points by name and forwards each virtual call to them. Scanner() hands out a scanner installed
 * through SetScanner or, failing that, the one loaded on first use. LoadTemplates fills a
 * TTemplateStore from the template files of the people the folder lists, driving the window's busy
 * flag, progress and status. TFingerEnrolment polls the scanner through its host's Wait until two
 * presses give matching features that no other person already holds.
 */
#include "terminal/QvkScanner.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "terminal/WindowLink.h"
#include "terminal/formats/TemplateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>

namespace {

// The library's entry points, all with 16-bit results.
using FindDeviceFn = short (*)(unsigned char* buffer);
using OpenDeviceFn = unsigned short (*)(unsigned short index, void* window);
using CloseDeviceFn = unsigned short (*)(unsigned short index);
using GetImageFn = unsigned short (*)(unsigned short index, unsigned char* image, unsigned short* fingerOn);
using ProcessFn = unsigned short (*)(unsigned char* image, unsigned char* feature, unsigned char* work, int, int);
using SaveHueBMPFileFn = unsigned short (*)(const char* fileName, unsigned char* image);
using MatchFn = unsigned short (*)(unsigned char* a, unsigned char* b, int level);
using MatchNFn = short (*)(unsigned char* feature, unsigned char* store, int count, int level);
using UnpackFeatureFn = unsigned short (*)(unsigned char* fileBytes, unsigned char* a, unsigned char* b);

// Each forwarding method calls its pointer unchecked, so a binding is only handed out after Load
// returned true.
class TScannerBinding : public TScannerLibrary {
public:
    // Every entry point is tried even after one is missing, so error ends up naming the last
    // missing one; on any miss the library is unloaded and false returned.
    bool Load(const QString& fileName, QString* error)
    {
        m_library.setFileName(fileName);
        if (!m_library.load()) {
            if (error) *error = m_library.errorString();
            return false;
        }
        bool complete = true;
        // Casts the resolved address to the exact pointer type of the member passed in, so one
        // lambda serves all nine signatures.
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_library.resolve(name));
            if (!fn) {
                complete = false;
                if (error) *error = QStringLiteral("%1: %2 missing").arg(fileName, QString::fromLatin1(name));
            }
        };
        bind(m_find, "QvkFindDevice");
        bind(m_open, "QvkOpenDevice");
        bind(m_close, "QvkCloseDevice");
        bind(m_getImage, "QvkGetImage");
        bind(m_process, "QvkProcess");
        bind(m_saveBmp, "QvkSaveHueBMPFile");
        bind(m_match, "QvkMatch");
        bind(m_matchN, "QvkMatchN");
        bind(m_unpack, "QvkUnpackFeature");
        if (!complete) m_library.unload();
        return complete;
    }

    int FindDevice(quint8* buffer) override { return m_find(buffer); }
    quint16 OpenDevice(int index, void* window) override { return m_open(quint16(index), window); }
    void CloseDevice(int index) override { m_close(quint16(index)); }
    bool GetImage(int index, quint8* image) override
    {
        // The library reports through fingerOn whether a finger lies on the sensor; its return
        // value is ignored, and false means the image is not to be used.
        unsigned short fingerOn = 0;
        m_getImage(quint16(index), image, &fingerOn);
        return fingerOn != 0;
    }
    int Process(const quint8* image, quint8* feature, quint8* work) override
    {
        return m_process(const_cast<quint8*>(image), feature, work, 1, 1);
    }
    void SaveHueBMPFile(const QString& fileName, const quint8* image) override
    {
        // encodeName turns the path into the local 8-bit form that a char* file name needs.
        m_saveBmp(QFile::encodeName(fileName).constData(), const_cast<quint8*>(image));
    }
    int Match(const quint8* a, const quint8* b, int level) override
    {
        return m_match(const_cast<quint8*>(a), const_cast<quint8*>(b), level);
    }
    int MatchN(const quint8* feature, const quint8* store, int count, int level) override
    {
        return m_matchN(const_cast<quint8*>(feature), const_cast<quint8*>(store), count, level);
    }
    int UnpackFeature(const quint8* fileBytes, quint8* a, quint8* b) override
    {
        return m_unpack(const_cast<quint8*>(fileBytes), a, b);
    }

private:
    QLibrary m_library;
    FindDeviceFn m_find = nullptr;
    OpenDeviceFn m_open = nullptr;
    CloseDeviceFn m_close = nullptr;
    GetImageFn m_getImage = nullptr;
    ProcessFn m_process = nullptr;
    SaveHueBMPFileFn m_saveBmp = nullptr;
    MatchFn m_match = nullptr;
    MatchNFn m_matchN = nullptr;
    UnpackFeatureFn m_unpack = nullptr;
};

// A scanner set through SetScanner is not owned here and takes precedence over the loaded one.
TScannerLibrary* g_installed = nullptr;
std::unique_ptr<TScannerLibrary> g_loaded;
// Loading is attempted once per run: after a failed load Scanner() keeps returning null without
// trying again.
bool g_loadTried = false;

// A template file escaped throughout is 720 bytes; nothing of ours comes near this.
constexpr int TemplateFileReadLimit = 4 * TemplateDecodeArea;

}

// A name that is empty, absolute or holds a '/' is returned as it stands. A bare name such as
// "x.dll" becomes AppPath + "x.dll" when that file exists, and otherwise stays bare for the
// system's library search.
QString ScannerLibraryFile()
{
    const QString& name = ScannerLibraryName;
    if (name.isEmpty() || QFileInfo(name).isAbsolute() || name.contains(u'/')) return name;
    const QString besideProgram = AppPath + name;
    return QFileInfo::exists(besideProgram) ? besideProgram : name;
}

std::unique_ptr<TScannerLibrary> LoadScannerLibrary(const QString& fileName, QString* error)
{
    // An empty file name gives null and leaves error untouched.
    if (fileName.isEmpty()) return nullptr;
    auto binding = std::make_unique<TScannerBinding>();
    if (!binding->Load(fileName, error)) return nullptr;
    return binding;
}

TScannerLibrary* Scanner()
{
    if (g_installed) return g_installed;
    if (!g_loadTried) {
        g_loadTried = true;
        g_loaded = LoadScannerLibrary(ScannerLibraryFile());
    }
    return g_loaded.get();
}

void SetScanner(TScannerLibrary* scanner) { g_installed = scanner; }

void TTemplateStore::Clear()
{
    m_features.clear();
    m_ids.clear();
}

bool TTemplateStore::Append(const QString& userid, const TScannerFeature& feature)
{
    // Features are stored back to back and ids at the same index, so MatchN sees Count() features
    // in one block and its result indexes m_ids.
    if (Full()) return false;
    m_features.insert(m_features.end(), feature.begin(), feature.end());
    m_ids.push_back(userid);
    return true;
}

QString TTemplateStore::Find(TScannerLibrary& scanner, const TScannerFeature& feature) const
{
    if (m_ids.empty()) return {};
    const int r = scanner.MatchN(feature.data(), m_features.data(), Count(), ScannerSecurityLevel);
    // A negative result or an index outside the store means no match, which gives an empty id.
    return r >= 0 && r < Count() ? m_ids[size_t(r)] : QString();
}

TTemplateStore& TemplateStore()
{
    static TTemplateStore store;
    return store;
}

// Both halves of the template are the first FingerTemplateSize bytes of the one feature.
TFingerTemplate TemplatesOfFeature(const TScannerFeature& feature)
{
    TFingerTemplate data;
    std::copy_n(feature.begin(), FingerTemplateSize, data.begin());
    std::copy_n(feature.begin(), FingerTemplateSize, data.begin() + FingerTemplateSize);
    return data;
}

bool SaveFeatureAsTemplateFile(const QString& fileName, const TScannerFeature& feature, QString* error)
{
    return WriteTemplateFile(fileName, TemplatesOfFeature(feature), error);
}

bool UnpackTemplateFile(TScannerLibrary& scanner, const QString& fileName, TScannerFeature& a, TScannerFeature& b)
{
    QFile file(fileName);
    // An unreadable file, or one larger than the limit, fails before anything is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > TemplateFileReadLimit) return false;
    // The library reads the frames up to their end marks: it gets the whole file,
    // zero-filled behind, so that it never reads past what it was given.
    QByteArray bytes = file.readAll();
    // Since the file is at most the limit, at least 16 zero bytes follow; a 500-byte file is
    // padded to TemplateFileReadLimit + 16 bytes.
    bytes.append(QByteArray(TemplateFileReadLimit + 16 - bytes.size(), '\0'));
    // The library returns 0 when both features were unpacked.
    return scanner.UnpackFeature(reinterpret_cast<const quint8*>(bytes.constData()), a.data(), b.data()) == 0;
}

TLoadTemplatesResult LoadTemplates(TScannerLibrary& scanner, TTemplateStore& store, const TTemplateFolder& folder,
                                   const QString& appPath, WindowLink& form)
{
    TLoadTemplatesResult result;
    // Another run owns Busy and its stop button; the duplicate check waits for a later editor.
    if (form.Busy()) return result;
    // A former person's finger in the store would be taken for a present person's.
    const std::optional<QHash<QString, quint16>> present = folder.Fingers(&result.Error);
    // Early returns leave Completed false, the store untouched and the window's busy state as it
    // was.
    if (!present) return result;
    form.SetStatusText(Msg("Msg153", "正在加载指纹模板..."));
    store.Clear();
    form.SetBusy(true);
    form.SetProgressMax(100);
    form.SetProgressPosition(0);
    TScannerFeature a, b;
    for (auto it = present->cbegin(); it != present->cend() && !store.Full(); ++it)
        for (int finger = 1; finger <= MaxFingers && !store.Full(); ++finger) {
            // Bit n-1 of the mask marks finger n: a mask of 0x5 loads fingers 1 and 3.
            if (!(it.value() & (1u << (finger - 1)))) continue;
            form.PumpEvents();
            // The stop button clears Busy while events are pumped: the partial store is emptied
            // and TemplatesLoaded is left unset.
            if (!form.Busy()) {
                store.Clear();
                form.SetStatusText(QString());
                form.SetProgressPosition(0);
                return result;
            }
            // The files are named by the number on the terminal ("0042" has 42's names).
            const quint64 number = TerminalNumberOf(it.key()).value_or(0);
            const QString file = TemplateFilePath(appPath, number, finger);
            if (UnpackTemplateFile(scanner, file, a, b))
                store.Append(QString::number(number), a);
            else
                result.Unreadable << file;
            // The position wraps every 100 templates: 250 loaded shows 50.
            form.SetProgressPosition(store.Count() % 100);
        }
    form.SetProgressPosition(100);
    form.SetStatusText(Msg("Msg154", "加载指纹模板完成"));
    // Set even when some files were unreadable; those are listed in result.Unreadable for the
    // caller.
    SysParam.TemplatesLoaded = true;
    form.SetBusy(false);
    result.Completed = true;
    return result;
}

// Repeats the pair of presses until they match each other and pass the duplicate check, pausing
// RetryPauseMs between attempts.
TFingerEnrolment::Outcome TFingerEnrolment::Enroll(const QString& userid, const TTemplateStore* checkDuplicates)
{
    m_running = true;
    TScannerFeature a{}, b{};
    for (;;) {
        m_host.ShowPress(0, QString());
        m_host.ShowPress(1, QString());
        m_host.Progress(Step::FirstPress);
        Press press = TakePress(0, a);
        if (press == Press::Taken) {
            m_host.Progress(Step::SecondPress);
            press = TakePress(1, b);
        }
        // A stopped press means m_running was already cleared by whoever stopped it.
        if (press == Press::Stopped) return Outcome::Stopped;
        if (press == Press::TimedOut) {
            m_running = false;
            m_host.Progress(Step::TimedOut);
            return Outcome::TimedOut;
        }
        Step refused = Step::Enrolled;
        // Match returns 0 when the two features are the same finger.
        if (m_scanner.Match(a.data(), b.data(), ScannerSecurityLevel) != 0) {
            refused = Step::Mismatch;
        } else if (checkDuplicates) {
            // The same finger stored for this very staff number is accepted.
            const QString owner = checkDuplicates->Find(m_scanner, b);
            if (!owner.isEmpty() && owner != userid) refused = Step::Duplicate;
        }
        if (refused == Step::Enrolled) break;
        m_host.Progress(refused);
        m_host.Wait(RetryPauseMs);
        if (!m_running) return Outcome::Stopped;
    }
    // The press whose feature starts with the larger byte (unsigned) is kept; ties keep the second.
    m_chosen = a[0] > b[0] ? a : b;
    m_running = false;
    return Outcome::Enrolled;
}

TFingerEnrolment::Press TFingerEnrolment::TakePress(int press, TScannerFeature& feature)
{
    // The time-out runs from the start of this press, so waiting for the finger to lift counts
    // against it.
    const std::int64_t start = currentClock().tickMs();
    // The finger of the first press has to leave the sensor before the second counts.
    bool lifted = press == 0;
    for (;;) {
        if (!m_running) return Press::Stopped;
        m_host.Wait(PollMs);
        if (currentClock().tickMs() - start > PressTimeoutMs) return Press::TimedOut;
        if (!m_scanner.GetImage(0, m_image.data())) {
            lifted = true;
            continue;
        }
        if (!lifted) continue;
        // A finger just put down gives a smeared image: it is taken again a moment later.
        m_host.Wait(SettleMs);
        if (!m_running) return Press::Stopped;
        if (!m_scanner.GetImage(0, m_image.data())) {
            lifted = true;
            continue;
        }
        // A feature that cannot be made from the image starts the poll again within the same
        // time-out.
        if (m_scanner.Process(m_image.data(), feature.data(), m_work.data()) != 0) continue;
        ShowImage(press);
        return Press::Taken;
    }
}

void TFingerEnrolment::ShowImage(int press)
{
    // The process id in the name keeps two running programs from sharing one file; it is removed
    // right after ShowPress, so the host has to use it during that call.
    const QString file = QDir::temp().filePath(
        QStringLiteral("horvane-finger-%1.bmp").arg(QCoreApplication::applicationPid()));
    m_scanner.SaveHueBMPFile(file, m_image.data());
    m_host.ShowPress(press, file);
    QFile::remove(file);
}
