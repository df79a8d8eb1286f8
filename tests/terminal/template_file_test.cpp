#include "PersonTemplates.h"
#include "terminal/formats/TemplateFile.h"
#include "terminal/formats/TemplateFolder.h"
#include <QDir>
#include <QFile>
#include <QMap>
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

// The template folder bound to a database's persons, given here as a table that answers
// or fails on demand.
struct TemplateFolderTest : ::testing::Test {
    QTemporaryDir dir;
    QString app = dir.path() + "/";
    QMap<QString, std::optional<qint64>> persons;   // Userid -> value
    QHash<quint64, qint64> waiting;                  // the numbers' waiting values
    TLegacyOwners legacy{true, {}};
    bool answers = true;
    qint64 drawn = 1000;
    TTemplateFolder folder{app, Owners()};

    TTemplateOwners Owners()
    {
        TTemplateOwners o;
        o.Persons = [this](const std::optional<QList<quint64>>& numbers,
                           QString* error) -> std::optional<QHash<quint64, QList<TTemplatePerson>>> {
            if (!answers) {
                *error = "no database";
                return std::nullopt;
            }
            QHash<quint64, QList<TTemplatePerson>> found;
            for (auto it = persons.cbegin(); it != persons.cend(); ++it)
                if (const auto number = TerminalNumberOf(it.key()); number && (!numbers || numbers->contains(*number)))
                    found[*number] << TTemplatePerson{it.key(), it.value(), {}};
            return found;
        };
        o.Carriers = [this](const QList<qint64>& values, QString* error) -> std::optional<QList<TTemplatePerson>> {
            if (!answers) {
                *error = "no database";
                return std::nullopt;
            }
            QList<TTemplatePerson> found;
            for (auto it = persons.cbegin(); it != persons.cend(); ++it)
                if (it.value() && values.contains(*it.value())) found << TTemplatePerson{it.key(), it.value(), {}};
            return found;
        };
        o.Repeated = [this](const QList<qint64>& values, QString* error) -> std::optional<QSet<qint64>> {
            if (!answers) {
                *error = "no database";
                return std::nullopt;
            }
            QHash<qint64, int> count;
            for (const std::optional<qint64>& key : persons)
                if (key && values.contains(*key)) ++count[*key];
            QSet<qint64> repeated;
            for (auto it = count.cbegin(); it != count.cend(); ++it)
                if (it.value() > 1) repeated.insert(it.key());
            return repeated;
        };
        o.Waiting = [this](const std::optional<QList<quint64>>&, QString* error) -> std::optional<QHash<quint64, qint64>> {
            if (answers) return waiting;
            *error = "no database";
            return std::nullopt;
        };
        o.Wait = [this](quint64 number, QString* error) -> std::optional<qint64> {
            if (!answers) {
                *error = "no database";
                return std::nullopt;
            }
            if (!waiting.contains(number)) waiting[number] = ++drawn;
            return waiting[number];
        };
        o.Claim = [this](const QString& userid, QString* error) -> std::optional<std::optional<qint64>> {
            if (!answers) {
                *error = "no database";
                return std::nullopt;
            }
            if (!persons.contains(userid)) return std::optional<qint64>();
            if (!persons[userid]) persons[userid] = ++drawn;
            return persons[userid];
        };
        o.Legacy = [this](const std::optional<QList<quint64>>&, QString* error) -> std::optional<TLegacyOwners> {
            if (answers) return legacy;
            *error = "no database";
            return std::nullopt;
        };
        o.GiveMissing = [this](QString* error) {
            if (!answers) *error = "no database";
            return answers;
        };
        return o;
    }
    // A person added as the database adds one: the number's waiting value, else a fresh one.
    void Add(const QString& userid)
    {
        const auto number = TerminalNumberOf(userid);
        persons[userid] = number && waiting.contains(*number) ? waiting.take(*number) : ++drawn;
    }
    QByteArray Marker(quint64 number) const { return TemplateMarkerValue(app, number); }
    int Fill(const QString& userid, int finger)
    {
        TFingerTemplate data{};
        return folder.Read(userid, finger, data) == TTemplateFolder::TRead::Read ? data[0] : -1;
    }
};

// The folder's listing finds exactly the files TemplateFilePath names.
TEST_F(TemplateFolderTest, FingersOfTheFolderAreThoseOfTheirPaths)
{
    EXPECT_TRUE(folder.Fingers()->isEmpty()) << "no folder";
    persons = {{"77", {}}, {"5", {}}};
    for (const auto& [id, finger] : {std::pair<const char*, int>{"77", 1}, {"77", 10}, {"5", 3}})
        ASSERT_TRUE(folder.Write(id, finger, patterned(finger)));
    QDir(app).mkpath("Template/9_0.fqt");   // a folder, not a file
    for (const char* other : {"007_0.fqt", "8_0.FQT", "x_1.fqt", "6_10.fqt", "6_0.fqt.tmp", "+4_0.fqt"})
        writeAll(app + "Template/" + other, "x");
    const QHash<QString, quint16> expected{{"77", 0x201}, {"5", 0x4}};
    EXPECT_EQ(folder.Fingers(), expected);
}

// A write that fails (here a folder stands at the file's name, as a full disk would fail
// it after the marker) leaves no marker without files; one beside files stays.
TEST_F(TemplateFolderTest, AWriteThatFailsLeavesNoMarkerWithoutFiles)
{
    persons = {{"51", {}}, {"52", {}}};
    ASSERT_TRUE(folder.Write("52", 1, patterned(1)));
    for (const char* blocked : {"50_0.fqt", "51_0.fqt", "52_1.fqt"}) ASSERT_TRUE(QDir(app).mkpath(QString("Template/") + blocked));
    QString why;
    EXPECT_EQ(folder.WriteForNumber(50, 1, patterned(2), true, &why), TTemplateFolder::TNumberWrite::Failed);
    EXPECT_TRUE(why.contains("50_0.fqt")) << why.toStdString();
    EXPECT_FALSE(folder.Write("51", 1, patterned(2)));
    EXPECT_FALSE(folder.Write("52", 2, patterned(2)));
    EXPECT_FALSE(QFileInfo::exists(folder.MarkerPath(50)));
    EXPECT_FALSE(QFileInfo::exists(folder.MarkerPath(51)));
    EXPECT_EQ(folder.FingersOf("52"), quint16(0x1));
}

// Files are the person's they were taken for, by the person's value: a person deleted
// and another added under the number, another spelling of the number, a person stored
// after their files: each gets only their own. What is no one's goes at the sweep, counted.
TEST_F(TemplateFolderTest, FilesGoWithThePersonTheyWereTakenFor)
{
    persons = {{"1", {}}, {"2", 7}};
    ASSERT_TRUE(folder.Write("1", 2, patterned(2)));
    ASSERT_TRUE(folder.Write("2", 1, patterned(3)));
    EXPECT_EQ(Marker(1), "1001") << "the person was given a value of their own";
    EXPECT_EQ(folder.Fingers(), (QHash<QString, quint16>{{"1", 0x2}, {"2", 0x1}}));

    // Person 1 deleted, wherever, and a new person stored under the number.
    persons.remove("1");
    persons["1"] = std::nullopt;
    EXPECT_EQ(folder.Fingers(), (QHash<QString, quint16>{{"2", 0x1}}));
    EXPECT_EQ(folder.FingersOf("1"), quint16(0));
    EXPECT_EQ(Fill("1", 2), -1);
    ASSERT_TRUE(folder.Write("1", 3, patterned(4)));
    EXPECT_EQ(folder.FingersOf("1"), quint16(0x4)) << "the former person's fingers went first";
    EXPECT_FALSE(QFile::exists(TemplateFilePath(app, 1, 2)));

    // "01" shares the number's file names with "1": it gets none of 1's, and writes none over them.
    persons["01"] = 9;
    EXPECT_EQ(folder.FingersOf("01"), quint16(0));
    EXPECT_EQ(Fill("01", 3), -1);
    QString error;
    EXPECT_FALSE(folder.Write("01", 1, patterned(5), &error));
    EXPECT_TRUE(error.contains("01") && (error.contains("person 1") || error.contains("人员 1"))) << error.toStdString();
    EXPECT_EQ(folder.WriteForNumber(1, 1, patterned(5), true, &error), TTemplateFolder::TNumberWrite::Shared)
        << "a stick cannot tell which of them";
    EXPECT_EQ(Fill("1", 3), 4);

    // Fingers of a person not stored yet are bound to the value the command stores them
    // with: another spelling stored meanwhile, or a person stored with another value (the
    // command never stored its own), gets none. A stick's wait for the number's waiting
    // value, which the number's first person takes, whatever its spelling.
    EXPECT_FALSE(folder.Write("3", 1, patterned(6), &error)) << "a person not stored, and no value to store them with";
    ASSERT_TRUE(folder.Write("3", 1, patterned(6), &error, 55)) << error.toStdString();
    ASSERT_EQ(folder.WriteForNumber(4, 1, patterned(7)), TTemplateFolder::TNumberWrite::Written);
    persons["03"] = 11;
    Add("004");
    EXPECT_EQ(folder.FingersOf("03"), quint16(0));
    EXPECT_EQ(Fill("004", 1), 7);
    persons.remove("03");
    persons["3"] = 55;
    EXPECT_EQ(folder.Fingers(), (QHash<QString, quint16>{{"1", 0x4}, {"2", 0x1}, {"3", 0x1}, {"004", 0x1}}));
    EXPECT_EQ(Marker(3), "55");
    EXPECT_EQ(Marker(4), QByteArray::number(*persons["004"])) << "no reader binds anything: the marker is the write's";

    // A copy of the database put back without person 2 (or with another person 2).
    persons["2"] = 8;
    TTemplateFolder::TSwept swept;
    ASSERT_TRUE(folder.Sweep(&error, {}, &swept)) << error.toStdString();
    EXPECT_EQ(swept.Removed, 1);
    EXPECT_EQ(swept.Numbers, QList<quint64>{2});
    EXPECT_FALSE(QFile::exists(TemplateFilePath(app, 2, 1)));
    EXPECT_FALSE(QFileInfo::exists(folder.MarkerPath(2)));
    EXPECT_TRUE(swept.Unjudgeable.isEmpty());
    EXPECT_EQ(folder.Fingers()->size(), 3);
}

// Files taken before their person exists wait for the number's waiting value, the same
// on every PC: the first person of the number added after them takes it, by whatever
// program; a person added and deleted in between takes the files with them, and the
// next one gets none.
TEST_F(TemplateFolderTest, AStickTakenBeforeItsPersonReachesOnlyTheFirstPersonAddedAfterIt)
{
    const QString pc2Path = dir.path() + "/pc2/";
    const TTemplateFolder pc2(pc2Path, Owners());
    ASSERT_EQ(folder.WriteForNumber(42, 1, patterned(1)), TTemplateFolder::TNumberWrite::Written);
    ASSERT_EQ(pc2.WriteForNumber(42, 1, patterned(1)), TTemplateFolder::TNumberWrite::Written);
    ASSERT_EQ(pc2.WriteForNumber(42, 2, patterned(2)), TTemplateFolder::TNumberWrite::Written);
    EXPECT_EQ(Marker(42), TemplateMarkerValue(pc2Path, 42)) << "the first value kept stands";
    EXPECT_EQ(folder.WriteForNumber(42, 1, patterned(1), false), TTemplateFolder::TNumberWrite::Held);

    Add("42");   // X
    EXPECT_EQ(folder.FingersOf("42"), quint16(0x1));
    persons.remove("42");
    Add("0042");   // Y, after X was deleted
    EXPECT_EQ(folder.FingersOf("0042"), quint16(0));
    EXPECT_EQ(pc2.FingersOf("0042"), quint16(0)) << "the PC that never looked while X was there";
    EXPECT_EQ(pc2.Fingers(), (QHash<QString, quint16>{}));
    TFingerTemplate data{};
    EXPECT_EQ(pc2.Read("0042", 1, data), TTemplateFolder::TRead::None);
    TTemplateFolder::TSwept swept;
    ASSERT_TRUE(pc2.Sweep(nullptr, {}, &swept));
    EXPECT_EQ(swept.Removed, 2);
}

// Files of earlier versions (a marker of the number's generation, or none) are judged by
// what the database kept at the change: they are the person's who held the number then,
// while that person holds it still; else no one's. Where the database cannot tell, or the
// files have no marker and the earlier versions never bound the number (put in by hand),
// they are kept and named. The sweep gives their holder's files a marker of this kind.
TEST_F(TemplateFolderTest, FilesOfEarlierVersionsReachTheirHolderThenOrNoOne)
{
    struct Case {
        quint64 number;
        const char* marker;   // nullptr: none
        std::optional<TLegacyOwner> kept;
        std::optional<qint64> present;   // the value of the person of the number now
        enum { Theirs, NoOnes, Kept } expected;
    };
    const Case cases[] = {
        {10, "5\n", TLegacyOwner{5, 1, 100}, 100, Case::Theirs},
        {11, nullptr, TLegacyOwner{0, 1, 101}, 101, Case::Theirs},
        {12, "-7\n", TLegacyOwner{-7, 1, 102}, 999, Case::NoOnes},   // the number changed hands since
        {13, "-3\n", TLegacyOwner{-3, 0, {}}, 103, Case::NoOnes},    // no person held it then
        {14, "4\n", TLegacyOwner{6, 1, 104}, 104, Case::NoOnes},     // released before the change
        {15, nullptr, TLegacyOwner{9, 1, 105}, 105, Case::NoOnes},
        {16, nullptr, TLegacyOwner{0, 2, {}}, 106, Case::Kept},       // two persons held it then
        {17, nullptr, std::nullopt, 107, Case::Kept},                 // put in by hand
        {18, "person 108\n", std::nullopt, 108, Case::Theirs},       // the previous marker of a value
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, c.number, 1), patterned(int(c.number))));
        if (c.marker) writeAll(app + QString("Template/%1.gen").arg(c.number), c.marker);
        if (c.kept) legacy.Numbers[c.number] = *c.kept;
        persons[QString::number(c.number)] = c.present;
    }
    for (const Case& c : cases)
        EXPECT_EQ(folder.FingersOf(QString::number(c.number)), c.expected == Case::Theirs ? 0x1 : 0x0) << c.number;
    TTemplateFolder::TSwept swept;
    ASSERT_TRUE(folder.Sweep(nullptr, {}, &swept));
    EXPECT_EQ(swept.Removed, 4);
    ASSERT_EQ(swept.Unjudgeable.size(), 2);
    EXPECT_TRUE(swept.Unjudgeable[0].contains("17") || swept.Unjudgeable[1].contains("17"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(QFile::exists(TemplateFilePath(app, c.number, 1)), c.expected != Case::NoOnes);
        EXPECT_EQ(folder.Fingers()->contains(QString::number(c.number)), c.expected == Case::Theirs);
        if (c.expected == Case::Theirs) {
            EXPECT_EQ(Marker(c.number), QByteArray::number(*c.present));
            EXPECT_FALSE(QFile::exists(app + QString("Template/%1.gen").arg(c.number)));
        }
    }

    // The database no longer keeps what it held then: such files are kept, named, used by no one.
    legacy.Known = false;
    ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, 20, 1), patterned(20)));
    persons["20"] = 120;
    EXPECT_EQ(folder.FingersOf("20"), quint16(0));
    swept = {};
    ASSERT_TRUE(folder.Sweep(nullptr, {}, &swept));
    EXPECT_EQ(swept.Removed, 0);
    EXPECT_EQ(swept.Unjudgeable.size(), 3);
    EXPECT_TRUE(QFile::exists(TemplateFilePath(app, 20, 1)));
    EXPECT_EQ(Fill("10", 1), 10) << "files bound to their person need the kept binding no more";
}

// A sweep the program's end cuts short stops between two numbers: each number it reached
// is whole, the rest waits for the next sweep, and the sweep says it was not whole.
TEST_F(TemplateFolderTest, ASweepEndedEarlyLeavesTheRestForTheNext)
{
    constexpr int Numbers = 120;
    for (int n = 1; n <= Numbers; ++n) {
        persons[QString::number(n)] = {};
        ASSERT_TRUE(folder.Write(QString::number(n), 1, patterned(n)));
    }
    persons.clear();   // a copy of the database put back without them: every file is no one's
    int asked = 0;
    TTemplateFolder::TSwept swept;
    QString error = "untouched";
    EXPECT_FALSE(folder.Sweep(&error, [&](qsizetype, qsizetype) { return ++asked < 2; }, &swept));
    EXPECT_EQ(error, "untouched") << "an end is no failure to tell";
    EXPECT_GT(swept.Removed, 0);
    EXPECT_LT(swept.Removed, Numbers);
    for (int n = 1; n <= Numbers; ++n) {
        const bool gone = !QFile::exists(TemplateFilePath(app, n, 1));
        EXPECT_EQ(gone, !QFileInfo::exists(folder.MarkerPath(n))) << n << ": a number is swept whole or not at all";
    }
    swept = {};
    ASSERT_TRUE(folder.Sweep(&error, {}, &swept));
    EXPECT_TRUE(folder.Fingers()->isEmpty());
}

// What cannot be judged is read, written over and removed by no one, and named: a
// database that does not answer, and anything under a marker's name that is no marker
// that can be read.
TEST_F(TemplateFolderTest, WhatCannotBeJudgedIsNeitherReadNorRemoved)
{
    persons = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}};
    ASSERT_TRUE(folder.Write("1", 1, patterned(1)));
    answers = false;
    QString error;
    TFingerTemplate data{};
    EXPECT_EQ(folder.Read("1", 1, data, &error), TTemplateFolder::TRead::Failed);
    EXPECT_EQ(error, "no database");
    EXPECT_FALSE(folder.Fingers(&error));
    EXPECT_FALSE(folder.Sweep(&error));
    EXPECT_FALSE(folder.Write("1", 2, patterned(2), &error));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(app, 1, 1)));
    answers = true;

    ASSERT_TRUE(folder.Write("5", 1, patterned(5)));
    persons.remove("5");

    // numbers 1..4 have files; each marker's place holds something that is no marker
    for (quint64 id : {1, 2, 3, 4}) ASSERT_TRUE(WriteTemplateFile(TemplateFilePath(app, id, 1), patterned(int(id))));
    QFile::remove(folder.MarkerPath(1));
    writeAll(folder.MarkerPath(1), "garbage");
    ASSERT_TRUE(QDir().mkpath(folder.MarkerPath(2)));
    ASSERT_TRUE(QFile::link(app + "elsewhere", folder.MarkerPath(3)));
    writeAll(app + "elsewhere", "person 3\n");
    ASSERT_TRUE(QFile::link(folder.MarkerPath(1), folder.MarkerPath(4)));
    for (quint64 id : {1, 2, 3, 4}) {
        SCOPED_TRACE(id);
        const QString userid = QString::number(id);
        EXPECT_EQ(folder.Read(userid, 1, data, &error), TTemplateFolder::TRead::Unjudgeable);
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(folder.MarkerPath(id)))) << error.toStdString();
        EXPECT_EQ(folder.WriteForNumber(id, 2, patterned(9), false), TTemplateFolder::TNumberWrite::Unjudgeable);
        EXPECT_FALSE(folder.Write(userid, 2, patterned(9), &error));
    }
    EXPECT_EQ(folder.Fingers(), (QHash<QString, quint16>{}));
    TTemplateFolder::TSwept swept;
    EXPECT_TRUE(folder.Sweep(&error, {}, &swept)) << error.toStdString();
    EXPECT_EQ(swept.Unjudgeable.size(), 4);
    for (quint64 id : {1, 2, 3, 4}) EXPECT_TRUE(QFile::exists(TemplateFilePath(app, id, 1))) << id;
    EXPECT_FALSE(QFile::exists(TemplateFilePath(app, 5, 1)));
    EXPECT_FALSE(QFile::exists(folder.MarkerPath(5)));
    EXPECT_TRUE(QFile::exists(app + "elsewhere")) << "a link is never followed";
    EXPECT_FALSE(folder.Sweep(&error)) << "without a list for them, they make the sweep fail";
}

// A marker is read as the program writes it and as an editor saves it (the value with
// blanks or a line's end around it); any other form was written by no program and binds
// the files to no one: they are kept, used by no one, and named.
TEST_F(TemplateFolderTest, AMarkerIsReadAsTheProgramWritesItAndAsAnEditorSavesIt)
{
    const struct {
        const char* text;
        bool theirs;
    } cases[] = {{"-9007", true},        {"-9007\n", true},     {"-9007\r\n", true}, {" \t-9007 \n\n", true},
                 {"-09007", false},      {"+9007", false},       {"- 9007", false},     {"-9007 1", false},
                 {"\n", false},          {"", false},            {"9223372036854775808", false}};
    persons = {{"5", -9007}};
    ASSERT_TRUE(folder.Write("5", 1, patterned(1)));
    for (const auto& c : cases) {
        SCOPED_TRACE(QByteArray(c.text).toPercentEncoding().toStdString());
        writeAll(folder.MarkerPath(5), c.text);
        EXPECT_EQ(folder.FingersOf("5"), quint16(c.theirs ? 0x1 : 0));
        QHash<QString, quint16> fingers;
        if (c.theirs) fingers.insert("5", 0x1);
        EXPECT_EQ(folder.Fingers(), fingers);
        TTemplateFolder::TSwept swept;
        EXPECT_TRUE(folder.Sweep(nullptr, {}, &swept));
        EXPECT_EQ(swept.Unjudgeable.size(), c.theirs ? 0 : 1);
        EXPECT_TRUE(QFile::exists(TemplateFilePath(app, 5, 1)));
    }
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
    persons["1033"] = 33;
    writeAll(folder.MarkerPath(1033), "person 33\n");
    const QStringList others{"1033_2.fqt", "1033_2.fqt.horvane-4cwc", "1033_2.bmp.horvane-4cwcZm", "notes.horvane-4cwcZm"};
    const QStringList killed{"1033_2.fqt.horvane-4cwcZm", "103_0.fqt.horvane-Ab12Cd", "103.gen.horvane-Ab12Cd"};
    for (const auto& clear : {std::function<void()>([&] { RemoveTemplateLeftovers(app); }),
                              std::function<void()>([&] { folder.Sweep(); })}) {
        for (const QString& name : others + killed) writeAll(app + "Template/" + name, "x");
        clear();
        QStringList expected = others + QStringList{"1033.key"};
        expected.sort();
        EXPECT_EQ(QDir(app + "Template").entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
    // A marker killed before it took its name goes with the sweep.
    ASSERT_TRUE(QFile::link("33", app + "Template/1034.key.new"));
    folder.Sweep();
    EXPECT_FALSE(QFileInfo(app + "Template/1034.key.new").isSymLink());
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
