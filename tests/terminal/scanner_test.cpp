/*
 * Tests the finger scanner side: loading the scanner library, two-press finger enrolment, template
 * files, and the template store and its loading. TFingerEnrolment is driven by a FakeScanner
 * queued with taps, presses and lifts. It reports its steps, pictures and waits through three
 * callbacks, which EnrolmentRun records while moving a TestClock. Template files written by
 * SaveFeatureAsTemplateFile are read back both as raw template data and through the scanner
 * library. LoadTemplates fills a TTemplateStore from a folder and consults a TTemplateFolder,
 * whose owner callbacks here come from FolderWith.
 */
#include "core/SysParam.h"
#include "fakes/FakeScanner.h"
#include "fakes/FakeWindow.h"
#include "fakes/TestClock.h"
#include "terminal/QvkScanner.h"
#include "terminal/formats/TemplateFolder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using Step = TFingerEnrolment::Step;
using Outcome = TFingerEnrolment::Outcome;

// Each number names a stored feature file; the same number gives the same finger, and different
// numbers fail to match in these tests.
TScannerFeature Finger(int n) { return FakeScanner::LoadFeature(QStringLiteral(HORVANE_TEST_DATA "/scanner/finger%1.ftr").arg(n)); }

// An enrolment on the fake scanner, with time moved on by every wait.
struct EnrolmentRun {
    FakeScanner scanner;
    TestClock clock;
    std::vector<Step> steps;
    QStringList pictures;   // "0" / "1": a picture shown for that press
    std::function<void()> onWait;
    // Each step is recorded, a picture counts only when its file exists, and each wait moves the
    // test clock by its milliseconds before running onWait, which lets a test act in the middle of
    // an enrolment.
    TFingerEnrolment enrolment{scanner, {[this](Step s) { steps.push_back(s); },
                                         [this](int press, const QString& file) {
                                             if (!file.isEmpty() && QFile::exists(file)) pictures << QString::number(press);
                                         },
                                         [this](int ms) {
                                             clock.Advance(ms);
                                             if (onWait) onWait();
                                         }}};
};
}

TEST(ScannerBinding, LoadsTheLibraryAndReportsAMissingOne)
{
    auto library = LoadScannerLibrary(QStringLiteral(FAKE_SCANNER_LIBRARY));
    ASSERT_TRUE(library);
    quint8 buffer[ScannerFindBufferSize] = {};
    // The device count is expected to be at least one.
    EXPECT_GT(library->FindDevice(buffer), 0);
    EXPECT_NE(library->OpenDevice(0, nullptr), ScannerOpenFailed);

    QString error;
    // A missing library fails the load and fills the error text.
    EXPECT_FALSE(LoadScannerLibrary(QStringLiteral("/nonexistent/libQvkScanner.so"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A library without the scanner's operations is no scanner either.
    EXPECT_FALSE(LoadScannerLibrary(QStringLiteral("libz.so.1"), &error));
}

TEST(FingerEnrolment, TwoMatchingPressesKeepThePressWithTheLargerFirstByte)
{
    struct Case { quint8 first, second; bool keepsFirst; };
    // The first byte decides which press is kept and is compared as an unsigned value. 0x90 over
    // 0x50 keeps the first, 0xF0 over 0x7F keeps the first although it would be negative as
    // signed, and equal bytes keep the second.
    for (const Case c : {Case{0x90, 0x50, true}, Case{0x50, 0x90, false}, Case{80, 80, false}, Case{0xF0, 0x7F, true}}) {
        EnrolmentRun run;
        const TScannerFeature a = FakeScanner::WithQuality(Finger(1), c.first);
        const TScannerFeature b = FakeScanner::WithQuality(Finger(1), c.second);
        run.scanner.Tap(a);
        run.scanner.Tap(b);
        ASSERT_EQ(run.enrolment.Enroll("12", nullptr), Outcome::Enrolled);
        EXPECT_EQ(run.enrolment.Feature(), c.keepsFirst ? a : b) << int(c.first) << " " << int(c.second);
        // One prompt per press, and a picture for each of the two presses (press indexes 0 and 1).
        EXPECT_EQ(run.steps, (std::vector<Step>{Step::FirstPress, Step::SecondPress}));
        EXPECT_EQ(run.pictures, QStringList({"0", "1"}));
        EXPECT_FALSE(run.enrolment.Running());
    }
}

TEST(FingerEnrolment, SavedTemplateFileIsWhatTheTemplateTransferReads)
{
    QTemporaryDir dir;
    const TScannerFeature feature = Finger(1);   // holds C0 and DB: escaped in the file
    const QString file = dir.filePath("Template/12_0.fqt");
    // The fresh directory has no Template folder, so the save has to create it.
    ASSERT_TRUE(SaveFeatureAsTemplateFile(file, feature));
    TFingerTemplate data;
    ASSERT_TRUE(ReadTemplateFile(file, data));
    // The read data hold the feature twice: at offset 0 and again at FingerTemplateSize.
    for (int i = 0; i < FingerTemplateSize; ++i) {
        EXPECT_EQ(data[size_t(i)], feature[size_t(i)]);
        EXPECT_EQ(data[size_t(FingerTemplateSize + i)], feature[size_t(i)]);
    }
    // And the scanner library unpacks it to the same finger.
    FakeScanner scanner;
    TScannerFeature a, b;
    ASSERT_TRUE(UnpackTemplateFile(scanner, file, a, b));
    // Both unpacked halves are expected to match the original feature with result 0.
    EXPECT_EQ(scanner.Match(a.data(), feature.data(), ScannerSecurityLevel), 0);
    EXPECT_EQ(scanner.Match(b.data(), feature.data(), ScannerSecurityLevel), 0);
}

TEST(FingerEnrolment, SecondPressCountsOnlyAfterTheFingerWasLifted)
{
    EnrolmentRun held;
    held.scanner.Press(Finger(1), 6);   // never lifted
    // A finger that stays on the glass is not a second press, so the enrolment runs out of time
    // waiting for one.
    EXPECT_EQ(held.enrolment.Enroll("12", nullptr), Outcome::TimedOut);
    EXPECT_EQ(held.steps, (std::vector<Step>{Step::FirstPress, Step::SecondPress, Step::TimedOut}));

    EnrolmentRun lifted;
    lifted.scanner.Press(Finger(1), 6);
    // The finger leaves the glass, so the next press counts as the second.
    lifted.scanner.Lift();
    lifted.scanner.Press(Finger(1));
    EXPECT_EQ(lifted.enrolment.Enroll("12", nullptr), Outcome::Enrolled);
}

TEST(FingerEnrolment, MismatchStartsAgainFromTheFirstPress)
{
    EnrolmentRun run;
    // Finger 1 and then finger 2 do not match, so the enrolment starts over and the two later taps
    // of finger 2 enrol.
    run.scanner.Tap(Finger(1));
    run.scanner.Tap(Finger(2));
    run.scanner.Tap(Finger(2));
    run.scanner.Tap(Finger(2));
    ASSERT_EQ(run.enrolment.Enroll("12", nullptr), Outcome::Enrolled);
    EXPECT_EQ(run.steps, (std::vector<Step>{Step::FirstPress, Step::SecondPress, Step::Mismatch, Step::FirstPress,
                                            Step::SecondPress}));
    EXPECT_EQ(run.enrolment.Feature(), Finger(2));
    // The pictures are cleared at the new start: the test host records only shown ones.
    EXPECT_EQ(run.pictures, QStringList({"0", "1", "0", "1"}));
}

TEST(FingerEnrolment, FingerStoredForAnotherNumberIsRefusedAndForTheSameNumberAccepted)
{
    FakeScanner library;
    TTemplateStore store;
    // The store already binds finger 1 to number 5.
    store.Append("5", Finger(1));

    EnrolmentRun other;
    other.scanner.Tap(Finger(1));
    other.scanner.Tap(Finger(1));
    // As number 7, finger 1 is a duplicate: the enrolment restarts and, with no taps left, times
    // out at the new first press.
    EXPECT_EQ(other.enrolment.Enroll("7", &store), Outcome::TimedOut);
    EXPECT_EQ(other.steps, (std::vector<Step>{Step::FirstPress, Step::SecondPress, Step::Duplicate, Step::FirstPress,
                                              Step::TimedOut}));

    EnrolmentRun same;
    same.scanner.Tap(Finger(1));
    same.scanner.Tap(Finger(1));
    EXPECT_EQ(same.enrolment.Enroll("5", &store), Outcome::Enrolled);
    // Another finger is no duplicate.
    EnrolmentRun fresh;
    fresh.scanner.Tap(Finger(3));
    fresh.scanner.Tap(Finger(3));
    EXPECT_EQ(fresh.enrolment.Enroll("7", &store), Outcome::Enrolled);
}

TEST(FingerEnrolment, TimesOutTenSecondsAfterEachPromptAndStopsWhenAsked)
{
    EnrolmentRun idle;
    std::int64_t start = TestTick();
    EXPECT_EQ(idle.enrolment.Enroll("12", nullptr), Outcome::TimedOut);
    EXPECT_EQ(idle.steps, (std::vector<Step>{Step::FirstPress, Step::TimedOut}));
    // Measured on the test clock: just past the press time-out and less than 100 ms beyond it.
    EXPECT_GT(TestTick() - start, TFingerEnrolment::PressTimeoutMs);
    EXPECT_LT(TestTick() - start, TFingerEnrolment::PressTimeoutMs + 100);

    // The second press gets ten seconds of its own, counted from its prompt.
    EnrolmentRun second;
    second.scanner.Lift(1500);   // 7.5 s before the first press
    second.scanner.Tap(Finger(1));
    start = TestTick();
    EXPECT_EQ(second.enrolment.Enroll("12", nullptr), Outcome::TimedOut);
    EXPECT_EQ(second.steps, (std::vector<Step>{Step::FirstPress, Step::SecondPress, Step::TimedOut}));
    // The first press waits first and the second press then gets its full time-out, so the total
    // exceeds the time-out plus 7000 ms.
    EXPECT_GT(TestTick() - start, TFingerEnrolment::PressTimeoutMs + 7000);

    EnrolmentRun stopped;
    int waits = 0;
    // Stop is called from inside the 20th wait. The enrolment then ends as Stopped, and no further
    // wait happens.
    stopped.onWait = [&] { if (++waits == 20) stopped.enrolment.Stop(); };
    EXPECT_EQ(stopped.enrolment.Enroll("12", nullptr), Outcome::Stopped);
    EXPECT_EQ(waits, 20);
}

// A folder of files from before persons were bound (no marker), each number's held then
// and now by the person of that number, but the numbers deleted since.
TTemplateFolder FolderWith(const QString& app, const QSet<quint64>& deleted = {})
{
    TTemplateOwners o;
    // Numbers 1 to 100, minus the deleted ones, each held by one person whose value equals the
    // number.
    o.Persons = [deleted](const std::optional<QList<quint64>>&, QString*) -> std::optional<QHash<quint64, QList<TTemplatePerson>>> {
        QHash<quint64, QList<TTemplatePerson>> persons;
        for (quint64 number = 1; number <= 100; ++number)
            if (!deleted.contains(number)) persons[number] << TTemplatePerson{QString::number(number), qint64(number), {}};
        return persons;
    };
    o.Carriers = [deleted](const QList<qint64>& values, QString*) -> std::optional<QList<TTemplatePerson>> {
        QList<TTemplatePerson> found;
        // The same persons found by value; values outside 1 to 100 or deleted give none.
        for (qint64 value : values)
            if (value >= 1 && value <= 100 && !deleted.contains(quint64(value))) found << TTemplatePerson{QString::number(value), value, {}};
        return found;
    };
    o.Repeated = [](const QList<qint64>&, QString*) -> std::optional<QSet<qint64>> { return QSet<qint64>(); };
    o.Waiting = [](const std::optional<QList<quint64>>&, QString*) -> std::optional<QHash<quint64, qint64>> {
        return QHash<quint64, qint64>();
    };
    // Claiming a userid yields its numeric value.
    o.Claim = [](const QString& userid, QString*) -> std::optional<std::optional<qint64>> { return userid.toLongLong(); };
    o.Legacy = [](const std::optional<QList<quint64>>&, QString*) -> std::optional<TLegacyOwners> {
        TLegacyOwners legacy{true, {}};
        // Legacy lists every number from 1 to 100, the deleted ones too, so in this folder only
        // Persons and Carriers leave deleted numbers out.
        for (quint64 number = 1; number <= 100; ++number) legacy.Numbers[number] = {0, 1, qint64(number)};
        return legacy;
    };
    o.GiveMissing = [](QString*) { return true; };
    return TTemplateFolder(app, o);
}

// The marker a write leaves beside a number's files: bound to the person whose value
// is the number (as FolderWith's persons are).
void Mark(const QString& app, quint64 number)
{
    // The marker for number n lives at Template/n.key and holds n.
    QFile marker(app + QString("Template/%1.key").arg(number));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(QByteArray::number(number));
}

// The readable files of present persons fill the store; a deleted person's do not.
TEST(TemplateStore, LoadsReadableFilesAndKeepsUnreadableOnes)
{
    QTemporaryDir dir;
    const QString app = dir.path() + "/";
    ASSERT_TRUE(SaveFeatureAsTemplateFile(app + "Template/5_0.fqt", Finger(1)));
    ASSERT_TRUE(SaveFeatureAsTemplateFile(app + "Template/8_0.fqt", Finger(4)));   // a deleted person's
    ASSERT_TRUE(SaveFeatureAsTemplateFile(app + "Template/17_3.fqt", Finger(2)));
    // Number 9 is marked, but its only files are the two unreadable ones written below.
    for (quint64 number : {5, 8, 9, 17}) Mark(app, number);
    const QString garbage = app + "Template/9_0.fqt";
    const QString huge = app + "Template/9_1.fqt";
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(400, 'x'));
        QFile h(huge);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        // Far larger than any template file, and all bytes are 0xC0.
        h.write(QByteArray(100000, '\xC0'));
    }
    FakeScanner scanner;
    TTemplateStore store;
    // A finger held before the load; the checks below expect the load to have replaced it.
    store.Append("old", Finger(3));
    FakeWindow form;
    form.busy = false;
    SysParam.TemplatesLoaded = false;

    // Number 8 is deleted, so its file stays out of the store.
    const TLoadTemplatesResult result = LoadTemplates(scanner, store, FolderWith(app, {8}), app, form);
    EXPECT_TRUE(result.Completed);
    ASSERT_EQ(store.Count(), 2);
    QStringList ids{store.Id(0), store.Id(1)};
    ids.sort();
    // The ids are sorted as strings, so "17" comes before "5".
    EXPECT_EQ(ids, QStringList({"17", "5"}));
    EXPECT_EQ(store.Find(scanner, Finger(2)), "17");
    EXPECT_EQ(store.Find(scanner, Finger(4)), "") << "the deleted person's finger";
    EXPECT_EQ(store.Find(scanner, Finger(3)), "");
    QStringList unreadable = result.Unreadable;
    unreadable.sort();
    EXPECT_EQ(unreadable, QStringList({garbage, huge}));
    // Unreadable files are only reported: both stay on disk.
    EXPECT_TRUE(QFile::exists(garbage));
    EXPECT_TRUE(QFile::exists(huge));
    EXPECT_TRUE(SysParam.TemplatesLoaded);
    EXPECT_FALSE(form.busy);
    EXPECT_EQ(form.progressPosition, 100);
    EXPECT_EQ(form.statusText, QString::fromUtf8("加载指纹模板完成"));
    // Reset because the flag is global and later tests start from false.
    SysParam.TemplatesLoaded = false;
}

TEST(TemplateStore, StopThroughBusyEmptiesTheStoreAndABusyWindowIsLeftAlone)
{
    QTemporaryDir dir;
    const QString app = dir.path() + "/";
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(SaveFeatureAsTemplateFile(app + QString("Template/%1_0.fqt").arg(i), Finger(i)));
        Mark(app, quint64(i));
    }
    FakeScanner scanner;
    TTemplateStore store;
    FakeWindow form;
    form.busy = false;
    // Clearing busy on the second pump works as the stop: the load ends incomplete and leaves the
    // store empty, the status text blank and the flag unset.
    form.onPump = [](FakeWindow& w) { if (w.pumps == 2) w.busy = false; };
    SysParam.TemplatesLoaded = false;
    EXPECT_FALSE(LoadTemplates(scanner, store, FolderWith(app), app, form).Completed);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(form.statusText, "");
    EXPECT_FALSE(SysParam.TemplatesLoaded);

    FakeWindow running;   // busy: another run owns the stop button
    running.statusText = "export";
    // A window already busy is left alone: no load runs, and its busy state and text stay as they
    // were.
    EXPECT_FALSE(LoadTemplates(scanner, store, FolderWith(app), app, running).Completed);
    EXPECT_TRUE(running.busy);
    EXPECT_EQ(running.statusText, "export");
}

TEST(TemplateStore, HoldsAtMostItsCapacity)
{
    TTemplateStore store;
    // The store takes exactly TemplateStoreCapacity entries, after which Append refuses and the
    // count stays.
    for (int i = 0; i < TemplateStoreCapacity; ++i) ASSERT_TRUE(store.Append(QString::number(i), Finger(1)));
    EXPECT_TRUE(store.Full());
    EXPECT_FALSE(store.Append("x", Finger(2)));
    EXPECT_EQ(store.Count(), TemplateStoreCapacity);
}
