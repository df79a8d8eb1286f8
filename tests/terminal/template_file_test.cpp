#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateFolder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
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

// The template folder bound to a database's generations, given here as a table that
// answers or fails on demand.
struct TemplateFolderTest : ::testing::Test {
    QTemporaryDir dir;
    QString app = dir.path() + "/";
    QHash<quint64, qint64> generations;
    bool answers = true;
    qint64 drawn = 0;
    TTemplateFolder folder{app, Generations()};

    TNumberGenerations Generations()
    {
        TNumberGenerations g;
        g.Of = [this](quint64 number, QString* error) -> std::optional<qint64> {
            if (answers) return generations.value(number, 0);
            *error = "no database";
            return std::nullopt;
        };
        g.Claim = [this, of = g.Of](quint64 number, QString* error) {
            if (answers && !generations.contains(number)) generations[number] = --drawn;
            return of(number, error);
        };
        g.Some = [this](const QList<quint64>&, QString* error) { return Table(error); };
        g.All = [this](QString* error) { return Table(error); };
        return g;
    }
    std::optional<QHash<quint64, qint64>> Table(QString* error)
    {
        if (answers) return generations;
        *error = "no database";
        return std::nullopt;
    }
    int Fill(quint64 id, int finger)
    {
        TFingerTemplate data{};
        return folder.Read(id, finger, data) == TTemplateFolder::TRead::Read ? data[0] : -1;
    }
};

// The folder's listing finds exactly the files TemplateFilePath names.
TEST_F(TemplateFolderTest, FingersOfTheFolderAreThoseOfTheirPaths)
{
    EXPECT_TRUE(folder.Fingers()->isEmpty()) << "no folder";
    ASSERT_TRUE(QDir(app).mkpath("Template"));
    for (const auto& [id, finger] : {std::pair<quint64, int>{77, 1}, {77, 10}, {5, 3}, {18446744073709551615ull, 2}})
        writeAll(TemplateFilePath(app, id, finger), "x");
    QDir(app).mkpath("Template/9_0.fqt");   // a folder, not a file
    for (const char* other : {"007_0.fqt", "8_0.FQT", "x_1.fqt", "6_10.fqt", "6_0.fqt.tmp", "+4_0.fqt"})
        writeAll(app + "Template/" + other, "x");
    const QHash<quint64, quint16> expected{{77, 0x201}, {5, 0x4}, {18446744073709551615ull, 0x2}};
    EXPECT_EQ(folder.Fingers(), expected);
}

// Files kept from before generations were drawn belong to the number's person until the
// number is released; a write binds the number to a value of its own first, so no file
// is ever bound to "no value". Once released, no one reads the files, the sweep removes
// them, and the number's next person starts afresh.
TEST_F(TemplateFolderTest, FilesGoWithThePersonTheyWereTakenFor)
{
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, 1, 1), patterned(1)));   // from before
    ASSERT_TRUE(folder.Write(1, 2, patterned(2)));
    ASSERT_TRUE(folder.Write(2, 1, patterned(3)));
    EXPECT_EQ(folder.Fingers(), (QHash<quint64, quint16>{{1, 0x3}, {2, 0x1}}));
    EXPECT_EQ(readAll(folder.MarkerPath(1)), "-1\n") << "the file from before is bound with the new one";

    generations[1] = 7;   // person 1 deleted, wherever
    EXPECT_EQ(folder.Fingers(), (QHash<quint64, quint16>{{2, 0x1}}));
    EXPECT_EQ(folder.FingersOf(1), quint16(0));
    EXPECT_EQ(Fill(1, 1), -1);
    // The number's next person enrols: the former person's other fingers go first.
    ASSERT_TRUE(folder.Write(1, 3, patterned(4)));
    EXPECT_EQ(folder.FingersOf(1), quint16(0x4));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(app, 1, 1)));
    EXPECT_EQ(readAll(folder.MarkerPath(1)), "7\n");

    // Unmarked files of a number never released stay; so do those of a value still given.
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, 3, 1), patterned(5)));
    generations[1] = 9;
    generations[2] = 1;
    ASSERT_TRUE(folder.Sweep());
    EXPECT_EQ(QDir(app + "Template").entryList({"*.fqt", "*.gen"}, QDir::Files), QStringList{"3_0.fqt"});
}

// A value the database no longer gives the number (a copy put back, a row deleted by
// hand) binds files that are no one's, and the sweep takes them. What cannot be judged is
// read, written over and removed by no one, and named: a database that does not answer,
// and anything under a marker's name that is no marker that can be read.
TEST_F(TemplateFolderTest, WhatCannotBeJudgedIsNeitherReadNorRemoved)
{
    ASSERT_TRUE(folder.Write(1, 1, patterned(1)));
    generations[1] = 1;
    answers = false;
    QString error;
    TFingerTemplate data{};
    EXPECT_EQ(folder.Read(1, 1, data, &error), TTemplateFolder::TRead::Failed);
    EXPECT_EQ(error, "no database");
    EXPECT_FALSE(folder.Fingers(&error));
    EXPECT_FALSE(folder.Sweep(&error));
    EXPECT_FALSE(folder.Write(1, 2, patterned(2), &error));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(app, 1, 1)));
    answers = true;

    ASSERT_TRUE(folder.Write(5, 1, patterned(5)));
    generations.remove(5);   // its row deleted by hand
    EXPECT_EQ(Fill(5, 1), -1);

    // numbers 1..4 have files; each marker's place holds something that is no marker
    for (quint64 id : {1, 2, 3, 4}) ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, id, 1), patterned(int(id))));
    for (quint64 id : {1, 2, 3, 4}) generations[id] = 50 + qint64(id);   // every number released since
    writeAll(folder.MarkerPath(1), "garbage");
    ASSERT_TRUE(QDir().mkpath(folder.MarkerPath(2)));
    ASSERT_TRUE(QFile::link(app + "elsewhere", folder.MarkerPath(3)));
    writeAll(app + "elsewhere", "53\n");
    ASSERT_TRUE(QFile::link(folder.MarkerPath(1), folder.MarkerPath(4)));
    for (quint64 id : {1, 2, 3, 4}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(folder.Read(id, 1, data, &error), TTemplateFolder::TRead::Failed);
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(folder.MarkerPath(id)))) << error.toStdString();
        EXPECT_FALSE(folder.Judgeable(id));
        EXPECT_FALSE(folder.Write(id, 2, patterned(9), &error));
    }
    EXPECT_EQ(folder.Fingers(), (QHash<quint64, quint16>{}));
    QStringList unjudgeable;
    EXPECT_TRUE(folder.Sweep(&error, {}, &unjudgeable)) << error.toStdString();
    EXPECT_EQ(unjudgeable.size(), 4);
    for (quint64 id : {1, 2, 3, 4}) EXPECT_TRUE(QFile::exists(TemplateFilePath(app, id, 1))) << id;
    EXPECT_FALSE(QFile::exists(TemplateFilePath(app, 5, 1)));
    EXPECT_FALSE(QFile::exists(folder.MarkerPath(5)));
    EXPECT_TRUE(QFile::exists(app + "elsewhere")) << "a link is never followed";
    EXPECT_FALSE(folder.Sweep(&error)) << "without a list for them, they make the sweep fail";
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

// Writes killed before their renames left temporaries of template files and markers:
// they are cleared before a run writes template files and by the sweep of the whole
// folder (every start); files of other kinds and names that are no temporary stay.
TEST_F(TemplateFolderTest, TheTemporariesKilledWritesLeftAreCleared)
{
    ASSERT_TRUE(QDir(app).mkpath("Template"));
    const QStringList others{"1033_2.fqt", "1033_2.fqt.horvane-4cwc", "1033_2.bmp.horvane-4cwcZm", "notes.horvane-4cwcZm"};
    const QStringList killed{"1033_2.fqt.horvane-4cwcZm", "103_0.fqt.horvane-Ab12Cd", "103.gen.horvane-Ab12Cd"};
    for (const auto& clear : {std::function<void()>([&] { RemoveTemplateLeftovers(app); }),
                              std::function<void()>([&] { folder.Sweep(); })}) {
        for (const QString& name : others + killed) writeAll(app + "Template/" + name, "x");
        clear();
        QStringList expected = others;
        expected.sort();
        EXPECT_EQ(QDir(app + "Template").entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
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
