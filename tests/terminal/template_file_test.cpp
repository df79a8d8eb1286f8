#include "terminal/formats/TemplateFile.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
TFingerTemplate patterned(int seed)
{
    TFingerTemplate t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = quint8(i * 7 + size_t(seed));
    return t;
}
}

TEST(TemplateFile, GoldenFileOfAnEmptyTemplate)
{
    TFingerTemplate zero{};
    const QByteArray frame1 = QByteArray::fromHex("C002") + QByteArray(5, '\0') + QByteArray::fromHex("A9")
        + QByteArray(169, '\0') + QByteArray::fromHex("00ABC0");
    const QByteArray frame2 = QByteArray::fromHex("C008") + QByteArray(5, '\0') + QByteArray::fromHex("A9")
        + QByteArray(169, '\0') + QByteArray::fromHex("00B1C0");
    EXPECT_EQ(EncodeTemplateFile(zero), frame1 + frame2);
}

TEST(TemplateFile, EscapesTemplateAndSumBytesAndReadsThemBack)
{
    // Template 1 with C0 and DB inside; its sum 0x02 + 0xA9 + 0xC0 + 0xDB + 0x7A = 0x02C0
    // ends in C0, so the low sum byte is escaped too.
    TFingerTemplate t{};
    t[0] = 0xC0;
    t[1] = 0xDB;
    t[2] = 0x7A;
    t[169] = 0xDB;
    const QByteArray file = EncodeTemplateFile(t);
    EXPECT_EQ(file.size(), 360 + 4);
    EXPECT_EQ(file.mid(8, 4), QByteArray::fromHex("DBDCDBDD"));
    EXPECT_EQ(file.mid(179, 5), QByteArray::fromHex("02DBDCC0C0"));
    const auto back = DecodeTemplateFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);

    for (int seed : {0, 1, 0x55, 0xC0, 0xDB}) EXPECT_EQ(DecodeTemplateFile(EncodeTemplateFile(patterned(seed))), patterned(seed));
}

TEST(TemplateFile, ReaderIgnoresFrameTypes)
{
    TFingerTemplate plain;
    plain.fill(0x11);   // nothing to escape: the frames keep their fixed offsets
    // Frame types are not examined (they do count in the sums, so swap both frames' types and sums).
    QByteArray swapped = EncodeTemplateFile(plain);
    swapped[1] = 0x08;
    swapped[181] = 0x02;
    const quint16 s1 = quint16(quint8(swapped[177]) << 8 | quint8(swapped[178])) + 6;
    const quint16 s2 = quint16(quint8(swapped[357]) << 8 | quint8(swapped[358])) - 6;
    swapped[177] = char(s1 >> 8); swapped[178] = char(s1);
    swapped[357] = char(s2 >> 8); swapped[358] = char(s2);
    EXPECT_EQ(DecodeTemplateFile(swapped), plain);

}

TEST(TemplateFile, RefusesBrokenFiles)
{
    const QByteArray good = EncodeTemplateFile(patterned(9));
    QByteArray flipped = good;
    flipped[100] = char(flipped[100] ^ 1);
    QByteArray oversized = good + QByteArray(200, '\x01');
    const QByteArray cases[] = {
        good.left(359),                       // too short to be read
        flipped,                              // a sum that does not match
        oversized,                            // decodes to more than its area
        QByteArray(360, '\xDB'),              // escapes only: decodes to nothing
        QByteArray::fromHex("DBDC") + good.mid(2, 358),   // decodes to 359 bytes: no longer ours
    };
    for (const auto& bytes : cases) EXPECT_FALSE(DecodeTemplateFile(bytes)) << bytes.size();
}

TEST(TemplateFile, PathAndFileRoundTrip)
{
    EXPECT_EQ(TemplateFilePath("/opt/h/", 123, 1), "/opt/h/Template/123_0.fqt");
    EXPECT_EQ(TemplateFilePath("/opt/h/", 123, 10), "/opt/h/Template/123_9.fqt");

    QTemporaryDir dir;
    const QString path = TemplateFilePath(dir.path() + "/", 77, 2);
    TFingerTemplate data = patterned(1);
    EXPECT_FALSE(ReadTemplateFile(path, data));
    EXPECT_EQ(data, patterned(1)) << "untouched";
    ASSERT_TRUE(WriteTemplateFile(path, patterned(2)));
    ASSERT_TRUE(ReadTemplateFile(path, data));
    EXPECT_EQ(data, patterned(2));

    // A short file is no template; data stays as it was.
    writeAll(path, readAll(path).left(300));
    data = patterned(5);
    EXPECT_FALSE(ReadTemplateFile(path, data));
    EXPECT_EQ(data, patterned(5));
}

// The folder's listing finds exactly the files TemplateFilePath names.
TEST(TemplateFile, FingersOfTheFolderAreThoseOfTheirPaths)
{
    QTemporaryDir dir;
    const QString app = dir.path() + "/";
    EXPECT_TRUE(TemplateFingers(app).isEmpty()) << "no folder";
    ASSERT_TRUE(QDir(app).mkpath("Template"));
    for (const auto& [id, finger] : {std::pair<quint64, int>{77, 1}, {77, 10}, {5, 3}, {18446744073709551615ull, 2}})
        writeAll(TemplateFilePath(app, id, finger), "x");
    QDir(app).mkpath("Template/9_0.fqt");   // a folder, not a file
    for (const char* other : {"007_0.fqt", "8_0.FQT", "x_1.fqt", "6_10.fqt", "6_0.fqt.tmp", "+4_0.fqt"})
        writeAll(app + "Template/" + other, "x");
    const QHash<quint64, quint16> expected{{77, 0x201}, {5, 0x4}, {18446744073709551615ull, 0x2}};
    EXPECT_EQ(TemplateFingers(app), expected);
}

TEST(TemplateFile, FailedReplaceKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = TemplateFilePath(dir.path() + "/", 5, 1);
    ASSERT_TRUE(WriteTemplateFile(path, patterned(1)));
    const QString folder = dir.path() + "/Template";
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    const bool written = WriteTemplateFile(path, patterned(2), &error);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (written) GTEST_SKIP() << "the folder could not be made read-only (running as root?)";
    EXPECT_FALSE(error.isEmpty());
    TFingerTemplate data{};
    ASSERT_TRUE(ReadTemplateFile(path, data));
    EXPECT_EQ(data, patterned(1));
}

// Writes killed before their renames left temporaries: they are cleared before a run
// writes template files; files of other kinds and names that are no temporary stay.
TEST(TemplateFile, TheTemporariesKilledWritesLeftAreCleared)
{
    QTemporaryDir dir;
    const QString app = dir.path() + "/";
    ASSERT_TRUE(QDir(app).mkpath("Template"));
    const QStringList others{"1033_2.fqt", "1033_2.fqt.horvane-4cwc", "1033_2.bmp.horvane-4cwcZm", "notes.horvane-4cwcZm"};
    for (const QString& name : others + QStringList{"1033_2.fqt.horvane-4cwcZm", "103_0.fqt.horvane-Ab12Cd"})
        writeAll(app + "Template/" + name, "x");
    RemoveTemplateLeftovers(app);
    QStringList expected = others;
    expected.sort();
    EXPECT_EQ(QDir(app + "Template").entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

TEST(FingerRecord, EncodesOwnerFingerAndTemplates)
{
    TFingerRecord r;
    r.UserId = 0x0102030405;
    r.Finger = 10;
    r.Templates = patterned(4);
    const QByteArray bytes = EncodeFingerRecord(r);
    ASSERT_EQ(bytes.size(), 344);
    EXPECT_EQ(bytes.left(6).toHex(), "01020304050a");
    const auto back = DecodeFingerRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->UserId, r.UserId);
    EXPECT_EQ(back->Finger, 10);
    EXPECT_EQ(back->Templates, r.Templates);
    EXPECT_FALSE(DecodeFingerRecord(bytes.left(343)));
}
