#include "TerminalDataFixture.h"
#include "terminal/Photos.h"
#include "core/MemTable.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QImage>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
struct RecordingGauge : PhotoGauge {
    int max = -1;
    QList<int> progress;
    void SetMaxValue(int m) override { max = m; }
    void SetProgress(int p) override { progress << p; }
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}

class Photos : public TerminalDataTest {
protected:
    TMemTable& mem = DM->MemAttPic;
    RecordingGauge gauge;

    void SetUp() override
    {
        TerminalDataTest::SetUp();
        DM->DataModuleCreate();
        mem.Open();
        Exec("insert into Dept(Deptid,DeptName) values(3,'Stores')");
        Exec("insert into Userinfo(Userid,Name,Deptid) values('1','Ann',3)");
        Exec("insert into Userinfo(Userid,Name) values('2','Bob')");
    }
    void Fresh(int n)
    {
        ASSERT_TRUE(DeletePhoto(form, Name, AllPhotosKey, TerminalId));
        photos.Generate(n);
        mem.Empty();
        gauge = RecordingGauge();
        sim.ClearRequests();
        form.memo.clear();
    }
    // Sent() of the index requests only.
    QStringList IndexRequests() const
    {
        QStringList out;
        for (const QString& s : Sent())
            if (s.startsWith("2B")) out << s;
        return out;
    }
    TPhotoKey KeyOf(const TSimPhoto& p) const { return {p.userId, p.seconds}; }
};

TEST_F(Photos, IndexInBatchesOfFifty)
{
    const struct { int photos; QStringList batches; } cases[] = {
        {0, {}},
        {50, {"2B 01 32"}},
        {51, {"2B 01 32", "2B 00 01"}},
        {120, {"2B 01 32", "2B 00 32", "2B 00 14"}},
    };
    for (const auto& c : cases) {
        Fresh(c.photos);
        EXPECT_TRUE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge)) << c.photos;
        EXPECT_EQ(IndexRequests(), c.batches) << c.photos;
        EXPECT_EQ(mem.RecordCount(), c.photos);
        const QString line = c.photos == 0 ? QStringLiteral("没有记录")
                                           : QStringLiteral("读取比对图像信息完成，记录总数：%1 ，读取成功：%1 ").arg(c.photos);
        EXPECT_EQ(form.memo, QStringList{Line(line)}) << c.photos;
        if (c.photos > 0) {
            EXPECT_EQ(gauge.max, c.photos);
            EXPECT_EQ(gauge.progress.last(), c.photos);
        } else {
            EXPECT_EQ(gauge.max, -1);   // the gauge is not touched
        }
    }
    // Rows: names from the staff table, empty for a stranger; time and its 8 hex digits.
    Fresh(0);
    photos.Add({1, 762854829, "a"});
    photos.Add({2, 0, "b"});
    photos.Add({77, 123456, "c"});
    ASSERT_TRUE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
    QStringList rows;
    for (int r = 0; r < mem.RecordCount(); ++r)
        rows << QStringList{mem.Value(r, "Ucode").toString(), mem.Value(r, "Uname").toString(),
                            mem.Value(r, "Udept").toString(), mem.Value(r, "Utime").toString(),
                            mem.Value(r, "USecond").toString()}
                    .join('|');
    EXPECT_EQ(rows, (QStringList{"1|Ann|Stores|2024-03-05 08:07:09|2D783DAD", "2|Bob||2000-01-02 00:00:00|00000000",
                                 "77|||2000-01-03 10:17:36|0001E240"}));
}

TEST_F(Photos, IndexFailures)
{
    const QString countFailed = Line(QStringLiteral("读取考勤机上的图像记录数失败"));
    const QString indexFailed = Line(QStringLiteral("获取比对图像信息失败"));
    const QString damaged = Line(QStringLiteral("获取比对图像信息失败（收到的答复已损坏）"));
    for (const TSimFault& fault : {TSimFault::Silent(), TSimFault::ReturnCode(1), TSimFault::AnnounceLength(2)}) {
        Fresh(3);
        sim.Script(fault, 0x2A);
        EXPECT_FALSE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
        EXPECT_EQ(form.memo, QStringList{countFailed});
        EXPECT_TRUE(IndexRequests().isEmpty());
    }
    // A batch the terminal refuses, or answers badly four times, ends the list: the rows
    // of the batches before stay, and the memo gives the count announced and the keys
    // that came.
    const struct {
        const char* what;
        int goodBatches;
        TSimFault fault;
        int times;
        QStringList requests;
        QString failed;
    } ends[] = {
        {"the first batch broken four times", 0, TSimFault::BadCrc(), 4,
         {"2B 01 32", "2B 10 32", "2B 10 32", "2B 10 32"}, damaged},
        {"the second of three batches refused", 1, TSimFault::ReturnCode(1), 1, {"2B 01 32", "2B 00 32"}, indexFailed},
        {"the second of three batches broken four times", 1, TSimFault::BadCrc(), 4,
         {"2B 01 32", "2B 00 32", "2B 10 32", "2B 10 32", "2B 10 32"}, damaged},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.what);
        Fresh(120);
        sim.ScriptTimes(c.goodBatches, TSimFault(), 0x2B);
        sim.ScriptTimes(c.times, c.fault, 0x2B);
        EXPECT_FALSE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
        EXPECT_EQ(IndexRequests(), c.requests);
        EXPECT_EQ(mem.RecordCount(), 50 * c.goodBatches);
        EXPECT_EQ(gauge.max, 120);
        EXPECT_EQ(gauge.progress.last(), 50 * c.goodBatches);
        EXPECT_EQ(form.memo, (QStringList{c.failed, Line(PhotoListNotWholeText(120, 50 * c.goodBatches))}));
        sim.ClearScript();
    }
    // The stop button between batches: rows so far stay, and the memo counts them.
    Fresh(60);
    form.onPump = [](FakeWindow& w) { w.busy = false; };
    EXPECT_FALSE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
    EXPECT_EQ(mem.RecordCount(), 50);
    EXPECT_EQ(form.memo, QStringList{Line(PhotoListNotWholeText(60, 50))});
    form.onPump = nullptr;
    form.busy = true;
    // A batch that announces more keys than it holds: "read" counts the keys decoded,
    // and fewer than the count is no whole list.
    Fresh(3);
    sim.Script(TSimFault::AnnounceLength(1 + 9 * 2), 0x2B);
    EXPECT_FALSE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
    EXPECT_EQ(mem.RecordCount(), 2);
    EXPECT_EQ(form.memo, (QStringList{indexFailed, Line(PhotoListNotWholeText(3, 2)), Line(PhotoListFewerText)}));
}

// A list is judged by the keys that came against the count, whatever batch brought them,
// and says why it is not whole in a photo list's words.
TEST_F(Photos, IndexIsJudgedByWhatCameAgainstItsCount)
{
    const QString indexFailed = Line(QStringLiteral("获取比对图像信息失败"));
    const struct {
        const char* what;
        int held, announced;
        int batch;   // keys a batch brings while it has them (0: as asked)
        bool whole;
        QStringList memo;
    } cases[] = {
        {"all 60 in the first batch, then an empty one", 60, 60, 60, true,
         {Line(QStringLiteral("读取比对图像信息完成，记录总数：60 ，读取成功：60 "))}},
        {"40 of 60, then an empty batch", 40, 60, 0, false,
         {indexFailed, Line(PhotoListNotWholeText(60, 40)), Line(PhotoListShortText)}},
        {"55 of 60 in the batches of the count", 55, 60, 0, false,
         {indexFailed, Line(PhotoListNotWholeText(60, 55)), Line(PhotoListFewerText)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh(c.held);
        photos.SetAnnounced(c.announced);
        photos.SetIndexBatch(c.batch);
        EXPECT_EQ(ReadPhotoIndex(form, Name, TerminalId, mem, gauge), c.whole);
        EXPECT_EQ(IndexRequests(), (QStringList{"2B 01 32", "2B 00 0A"}));
        EXPECT_EQ(mem.RecordCount(), c.held);
        EXPECT_EQ(form.memo, c.memo);
    }
    photos.SetAnnounced(-1);
    photos.SetIndexBatch(0);
}

// A terminal that announces 180 photos and sends 200 keys (its last batch full where
// 30 were asked for): every key is listed, in the terminal's order, and the list is not
// whole, with both counts and its reason.
TEST_F(Photos, IndexWithMoreKeysThanAnnouncedListsThemAllAndIsNotWhole)
{
    Fresh(200);
    photos.SetAnnounced(180);
    photos.SetIndexBatch(50);
    EXPECT_FALSE(ReadPhotoIndex(form, Name, TerminalId, mem, gauge));
    EXPECT_EQ(IndexRequests(), (QStringList{"2B 01 32", "2B 00 32", "2B 00 32", "2B 00 1E"}))
        << "never more than the count is asked for";
    ASSERT_EQ(mem.RecordCount(), 200);
    const auto held = photos.Photos();
    for (int r = 0; r < 200; ++r)
        ASSERT_EQ(mem.Value(r, "Ucode").toString(), QString::number(held[size_t(r)].userId)) << r;
    EXPECT_EQ(form.memo, (QStringList{Line(QStringLiteral("获取比对图像信息失败")), Line(PhotoListNotWholeText(180, 200)),
                                      Line(QStringLiteral("终端发送的图像信息多于它声明的数量，收到的图像信息均已列出"))}));
}

TEST_F(Photos, PhotoOfSeveralPacketsIsWrittenWhole)
{
    Fresh(2);
    photos.SetPacketSize(300);
    const TSimPhoto photo = photos.Photos().at(1);
    ASSERT_GT(photo.jpeg.size(), 600);
    const int packets = int((photo.jpeg.size() + 299) / 300);
    const TPhotoKey key = KeyOf(photo);
    const QString path = AppPath + "AttPic/" + PhotoFileName(key);
    EXPECT_EQ(path, AppPath + "AttPic/2_20240201070740.jpg");
    // Meanwhile the dialog's list is read again: the file is still named from the key.
    int pumps = 0;
    form.onPump = [&](FakeWindow&) {
        ++pumps;
        mem.Empty();
    };
    ASSERT_TRUE(ReadPhoto(form, Name, key, TerminalId));
    form.onPump = nullptr;
    EXPECT_EQ(pumps, packets);
    EXPECT_EQ(ReadAll(path), photo.jpeg);
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(QDir(AppPath + "AttPic").entryList(QDir::Files), QStringList{"2_20240201070740.jpg"});
    QStringList expected{"2C 01 " + QString::fromLatin1(EncodePhotoKey(key).toHex(' ').toUpper())};
    for (int i = 1; i < packets; ++i) expected << "2C 00 " + QString::fromLatin1(EncodePhotoKey(key).toHex(' ').toUpper());
    expected << "30";   // the proof of step before the photo is written
    EXPECT_EQ(Sent(), expected);
    EXPECT_TRUE(form.memo.isEmpty());

    // A bad packet is asked for again with control 10.
    sim.ClearRequests();
    sim.Script(TSimFault(), 0x2C);
    sim.Script(TSimFault::BadCrc(), 0x2C);
    ASSERT_TRUE(ReadPhoto(form, Name, key, TerminalId));
    EXPECT_EQ(ReadAll(path), photo.jpeg);
    EXPECT_EQ(Sent().at(2).left(5), "2C 10");
}

TEST_F(Photos, FailedDownloadOrWriteKeepsTheOldFile)
{
    Fresh(1);
    photos.SetPacketSize(200);
    const TSimPhoto photo = photos.Photos().at(0);
    const TPhotoKey key = KeyOf(photo);
    const QString path = PhotoFilePath(key);
    WriteAll(path, "old photo");
    const QString failed = Line(QStringLiteral("读取图像失败"));

    const struct { const char* what; TSimFault fault; QString line; } cases[] = {
        {"silent", TSimFault::Silent(), Line(QStringLiteral("读取图像失败（在答复时限内没有收到答复）"))},
        {"refused", TSimFault::ReturnCode(1), failed},
        {"no flag", TSimFault::AnnounceLength(0), failed},
    };
    for (const auto& c : cases) {
        form.memo.clear();
        sim.ClearScript();
        sim.Script(TSimFault(), 0x2C);
        sim.Script(c.fault, 0x2C);
        EXPECT_FALSE(ReadPhoto(form, Name, key, TerminalId)) << c.what;
        EXPECT_EQ(form.memo, QStringList{c.line}) << c.what;
        EXPECT_EQ(ReadAll(path), "old photo") << c.what;
    }
    // An unknown key.
    form.memo.clear();
    EXPECT_FALSE(ReadPhoto(form, Name, {99, 5}, TerminalId));
    EXPECT_EQ(form.memo, QStringList{failed});
    // Stopped between packets: no line, nothing written.
    form.memo.clear();
    form.onPump = [](FakeWindow& w) { w.busy = false; };
    EXPECT_FALSE(ReadPhoto(form, Name, key, TerminalId));
    form.onPump = nullptr;
    form.busy = true;
    EXPECT_TRUE(form.memo.isEmpty());
    EXPECT_EQ(ReadAll(path), "old photo");

    // The disk refuses the new file (a file-size limit stands in for a full disk).
    form.memo.clear();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = rlim_t(photo.jpeg.size() / 2);
    QDir(AppPath).rename("Log", "Log.off");
    WriteAll(AppPath + "Log", "not a folder: the trace cannot be written either");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = ReadPhoto(form, Name, key, TerminalId);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_FALSE(ok);
    // The photo came: what failed is the file, named with the system's reason.
    const QString notSaved = QStringLiteral("图像未能保存：");
    EXPECT_TRUE(form.memo.contains(Line(notSaved + WithSystemReason(path, SystemReason(EFBIG)))))
        << form.memo.join('\n').toStdString();
    EXPECT_FALSE(form.memo.contains(failed));
    EXPECT_EQ(ReadAll(path), "old photo");
    EXPECT_EQ(QDir(AppPath + "AttPic").entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    // A photo file made read-only is kept as it is, whoever runs the program (root too).
    form.memo.clear();
    QFile::remove(AppPath + "Log");
    QDir(AppPath).rename("Log.off", "Log");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_FALSE(ReadPhoto(form, Name, key, TerminalId));
    QString told;
    EXPECT_FALSE(ReadPhoto(form, Name, key, TerminalId, &told));
    const QString readOnly = notSaved + WithSystemReason(path, SystemReason(EACCES));
    EXPECT_EQ(form.memo, (QStringList{Line(readOnly), Line(readOnly)}));
    EXPECT_EQ(told, readOnly);
    EXPECT_EQ(ReadAll(path), "old photo");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(Photos, DeleteOneOrAll)
{
    Fresh(3);
    const TPhotoKey first = KeyOf(photos.Photos().at(0));
    EXPECT_TRUE(DeletePhoto(form, Name, first, TerminalId));
    EXPECT_EQ(photos.Count(), 2);
    EXPECT_FALSE(DeletePhoto(form, Name, first, TerminalId));   // gone: the terminal refuses
    EXPECT_TRUE(DeletePhoto(form, Name, AllPhotosKey, TerminalId));
    EXPECT_EQ(photos.Count(), 0);
    EXPECT_EQ(Sent().last(), "2D FF FF FF FF FF FF FF FF FF");
    EXPECT_TRUE(form.memo.isEmpty());
}
