// The record export: lines and headers by the ribbon's options, the three writers
// against golden files of a small fixture, stops and write errors.
#include "core/Language.h"
#include "core/RecordExport.h"
#include "dm_test_support.h"
#include "platform/FileNames.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {


// Builds one row as the query would hand it. A null pointer gives a null QVariant rather than an
// empty string, so nulls reach the export. Clientid is always 1001 and WorkType is always 0.
TRecordRow Row(const char* userid, const char* name, const char* time, const char* type, const char* status,
               const char* sensor, const char* clientName, const char* dept, const char* duty, int attFlag = 0)
{
    auto v = [](const char* s) { return s ? QVariant(U(s)) : QVariant(); };
    TRecordRow r;
    r[rcUserid] = v(userid);
    r[rcName] = v(name);
    r[rcCheckTime] = v(time);
    r[rcCheckType] = v(type);
    r[rcStatusText] = v(status);
    r[rcSensorid] = v(sensor);
    r[rcClientid] = QVariant(U("1001"));
    r[rcClientName] = v(clientName);
    r[rcDeptName] = v(dept);
    r[rcDuty] = v(duty);
    r[rcWorkType] = 0;
    r[rcAttFlag] = attFlag;
    return r;
}

// Three rows cover the edge cases. The first has a three-digit staff number to pad. The second has
// a seven-digit number to cut, a comma in its name and a null machine name, department and duty.
// The third has a name with a character outside the Basic Multilingual Plane and an empty duty.
std::vector<TRecordRow> Fixture()
{
    return {Row("123", "张三", "2011-03-07 08:05:09", "I", "签到", "1", "大门", "总公司", "经理", 1),
            Row("1234567", "Bob,Jr", "2011-03-07 17:30:00", "O", "签退", "2", nullptr, nullptr, nullptr, 8),
            Row("42", "李四😀", "2011-12-31 23:59:59", "I", "签到", "1", "大门", "研发部", "", 5)};
}

// Rows from a list; fails with an error after failAfter rows when set.
class ListSource : public TRecordSource {
public:
    // A failAfter of −1 never fails. Otherwise Next fails at that index before handing the row
    // out, so a failAfter of 2 yields two rows and then an error.
    explicit ListSource(std::vector<TRecordRow> rows, int failAfter = -1) : rows_(std::move(rows)), failAfter_(failAfter) {}
    bool Next(TRecordRow* row) override
    {
        if (failAfter_ >= 0 && next_ == size_t(failAfter_)) {
            error_ = "disk I/O error";
            return false;
        }
        // The end of the rows also returns false, but it leaves Error empty, unlike a failure.
        if (next_ >= rows_.size()) return false;
        *row = rows_[next_++];
        return true;
    }
    QString Error() const override { return error_; }
private:
    std::vector<TRecordRow> rows_;
    int failAfter_;
    size_t next_ = 0;
    QString error_;
};

// Bit i of fields ticks FieldNames[i]. The default 45 = 1 + 4 + 8 + 32 ticks the staff number,
// date/time, machine number and status, and 511 ticks all nine.
TExportOptions Options(TExportFormat format, int fields = 45)
{
    TExportOptions o;
    o.Format = format;
    o.Fields = fields;
    for (const char* n : {"编号", "姓名", "日期/时间", "机器号", "机器名称", "状态", "状态名称", "部门", "职务"})
        o.FieldNames << U(n);
    return o;
}

// A file that cannot be opened reads as empty, so a missing file compares like an empty one.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Golden(const char* name) { return ReadFile(QStringLiteral(HORVANE_TEST_DATA "/export/") + name); }

// A device that accepts limit bytes and then refuses, as a full disk does.
class FullDevice : public QIODevice {
public:
    // Opens itself for writing. A write that would take the total past limit is refused whole with
    // the error string set, and none of it is counted.
    explicit FullDevice(qint64 limit) : limit_(limit) { open(WriteOnly); }
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        if (written_ + len > limit_) {
            setErrorString("No space left on device");
            return -1;
        }
        written_ += len;
        return len;
    }
private:
    qint64 limit_, written_ = 0;
};

// Cell texts of each row of the workbook's first sheet, read back from its XML.
std::vector<QStringList> SheetRows(const QString& xlsx, QString* xml = nullptr)
{
    // Extracts the first sheet's XML with unzip, waiting up to 10 seconds, and keeps only the
    // inline-string cells.
    QProcess unzip;
    unzip.start("unzip", {"-p", xlsx, "xl/worksheets/sheet1.xml"});
    unzip.waitForFinished(10000);
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    if (xml) *xml = sheet;
    std::vector<QStringList> rows;
    static const QRegularExpression rowRe("<row [^>]*>(.*?)</row>");
    static const QRegularExpression cellRe("<c r=\"([A-Z]+)\\d+\"[^>]*><is><t[^>]*>(.*?)</t></is></c>");
    for (auto r = rowRe.globalMatch(sheet); r.hasNext();) {
        QStringList cells;
        for (auto c = cellRe.globalMatch(r.next().captured(1)); c.hasNext();) {
            const auto m = c.next();
            // The column letter gives the cell's index. Gaps left by absent cells are filled with
            // empty strings so that later cells keep their positions.
            const int col = m.captured(1).at(0).unicode() - 'A';
            while (cells.size() < col) cells << QString();
            // Undoes the &amp;, &lt; and &gt; escapes so that the texts compare with the
            // originals.
            cells << m.captured(2).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">");
        }
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

// Each case sets the separator unit, its count and the staff-number length. Tab and Space name
// their characters, a count of 3 repeats the unit and an empty count drops it. A length of 6 pads
// with zeros, 0 or empty keeps the number as stored, 2 keeps the last two digits, and 15 yields
// the twelve digits shown. CSV separates with a comma and the workbook line with a tab.
TEST(RecordExportLine, SeparatorPaddingAndFieldsFollowTheOptions)
{
    const TRecordRow r = Fixture()[0];
    struct Case { TExportFormat format; int fields; const char* unit; const char* count; const char* ulen; const char* expected; };
    const Case cases[] = {
        {TExportFormat::Text, 45, "Tab", "1", "6", "000123\t2011-03-07 08:05:09\t1\tI"},
        {TExportFormat::Text, 5, "-", "3", "6", "000123---2011-03-07 08:05:09"},
        {TExportFormat::Text, 5, "-", "", "6", "0001232011-03-07 08:05:09"},        // no separator
        {TExportFormat::Text, 3, "Space", "2", "0", "123  张三"},                      // as stored
        {TExportFormat::Text, 3, "Space", "1", "", "123 张三"},
        {TExportFormat::Text, 1, "Tab", "1", "2", "23"},                             // cut to the last N
        {TExportFormat::Text, 1, "Tab", "1", "15", "000000000123"},                  // shorter than N: all
        {TExportFormat::Csv, 3, "-", "3", "6", "000123,张三"},                        // CSV ignores the unit
        {TExportFormat::Excel, 3, ";", "2", "6", "000123\t张三"},
        {TExportFormat::Text, 256 + 128 + 1, ";", "1", "6", "000123;总公司;经理"},     // always in bit order
    };
    for (const Case& c : cases) {
        TExportOptions o = Options(c.format, c.fields);
        o.SpaceUnit = c.unit;
        o.SpaceCount = c.count;
        o.UseridLength = c.ulen;
        EXPECT_EQ(BuildExportLine(o, r), U(c.expected)) << c.fields << " " << c.unit << " " << c.count;
    }
    // Nulls are empty; a value holding the separator is written as it is.
    EXPECT_EQ(BuildExportLine(Options(TExportFormat::Csv, 2 + 16 + 128), Fixture()[1]), "Bob,Jr,,");
}

TEST(RecordExportLine, DateTakesTheDelphiPattern)
{
    // Fields value 4 is the date/time alone. In the pattern, m is the month except that mm after
    // hh is minutes, nn is minutes, and the letters may be upper case.
    TExportOptions o = Options(TExportFormat::Text, 4);
    const TRecordRow r = Fixture()[0];   // 2011-03-07 08:05:09
    for (auto [pattern, expected] : std::vector<std::pair<const char*, const char*>>{
             {"yyyy-mm-dd hh:mm:ss", "2011-03-07 08:05:09"}, {"yyyy-m-d hh:mm:ss", "2011-3-7 08:05:09"},
             {"yy-mm-dd hh:mm:ss", "11-03-07 08:05:09"}, {"yyyymmddhhmmss", "20110307080509"},
             {"hh:nn", "08:05"}, {"YYYY-MM-DD HH:NN:SS", "2011-03-07 08:05:09"}}) {
        o.DateFormat = pattern;
        EXPECT_EQ(BuildExportLine(o, r), expected) << pattern;
    }
}

// The header joins the ticked descriptions in bit order with the format's separator. The default
// 45 gives four descriptions joined by commas for CSV, and 2 + 256 gives the name and duty joined
// by a tab for the workbook.
TEST(RecordExportLine, HeaderListsTheTickedDescriptions)
{
    EXPECT_EQ(BuildExportHeader(Options(TExportFormat::Csv)), U("编号,日期/时间,机器号,状态"));
    EXPECT_EQ(BuildExportHeader(Options(TExportFormat::Excel, 2 + 256)), U("姓名\t职务"));
}

// The format sets the extension whatever the name has. The extension is added when missing, its
// case is lowered, and another format's extension is replaced. A .xls becomes .xlsx, a dot in a
// folder name is not taken as an extension, and only the last suffix counts.
TEST(RecordExportFile, ExtensionIsForcedByFormat)
{
    struct Case { const char* name; TExportFormat format; const char* expected; };
    const Case cases[] = {
        {"/d/a.txt", TExportFormat::Text, "/d/a.txt"},   {"/d/a.TXT", TExportFormat::Text, "/d/a.txt"},
        {"/d/a", TExportFormat::Text, "/d/a.txt"},       {"/d/a.csv", TExportFormat::Text, "/d/a.txt"},
        {"/d.x/a", TExportFormat::Csv, "/d.x/a.csv"},    {"/d/a.b.csv", TExportFormat::Csv, "/d/a.b.csv"},
        {"/d/a.xls", TExportFormat::Excel, "/d/a.xlsx"}, {"/d/a.xlsx", TExportFormat::Excel, "/d/a.xlsx"},
    };
    for (const Case& c : cases) EXPECT_EQ(ForceExportExtension(c.name, c.format), c.expected) << c.name;
}

// Each export goes through ExportRecords with an empty progress callback. The all.csv case ticks
// every field with 511 and uses a length of 15.
TEST(RecordExportFile, TextAndCsvMatchTheGoldenFiles)
{
    QTemporaryDir dir;
    struct Case { const char* golden; TExportFormat format; int fields; const char* unit; const char* count;
                  const char* ulen; const char* pattern; };
    const Case cases[] = {
        {"default.txt", TExportFormat::Text, 45, "Tab", "1", "6", "yyyy-mm-dd hh:mm:ss"},
        {"hyphens.txt", TExportFormat::Text, 7, "-", "3", "", "yyyymmddhhmmss"},
        {"all.csv", TExportFormat::Csv, 511, "Tab", "1", "15", "yyyy-m-d hh:mm:ss"},
    };
    for (const Case& c : cases) {
        TExportOptions o = Options(c.format, c.fields);
        o.SpaceUnit = c.unit;
        o.SpaceCount = c.count;
        o.UseridLength = c.ulen;
        o.DateFormat = c.pattern;
        ListSource rows(Fixture());
        const QString file = dir.filePath(c.golden);
        const TExportResult r = ExportRecords(file, o, rows, {});
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Rows, 3);
        EXPECT_EQ(ReadFile(file), Golden(c.golden)) << c.golden;
    }
    // Three exports leave exactly three files, so none of them left a second file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);   // no temporary left
}

// Fields 1 + 2 + 4 + 16 are the staff number, name, date/time and machine name. A header row of
// their descriptions comes first, the seven-digit number is cut to its last six digits, and the
// null machine name writes no cell, so that row has three cells.
TEST(RecordExportFile, WorkbookReadsBackWithTheRightCells)
{
    QTemporaryDir dir;
    TExportOptions o = Options(TExportFormat::Excel, 1 + 2 + 4 + 16);
    ListSource rows(Fixture());
    const QString file = dir.filePath("records.xlsx");
    const TExportResult r = ExportRecords(file, o, rows, {});
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    const std::vector<QStringList> expected = {
        {U("编号"), U("姓名"), U("日期/时间"), U("机器名称")},
        {"000123", U("张三"), "2011-03-07 08:05:09", U("大门")},
        {"234567", "Bob,Jr", "2011-03-07 17:30:00"},   // the empty machine name is no cell
        {"000042", U("李四😀"), "2011-12-31 23:59:59", U("大门")},
    };
    QString xml;
    EXPECT_EQ(SheetRows(file, &xml), expected) << xml.left(2000).toStdString();
    // Only the workbook is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"records.xlsx"});
}

// A stop before the first row, within the rows, or (for a workbook) while the workbook is
// being written after the last row: nothing is put under the chosen name, an earlier file
// there stays, no temporary is left, and the rows written so far are counted.
TEST(RecordExportFile, AStopLeavesTheChosenNameAsItWas)
{
    QTemporaryDir dir;
    struct Case { TExportFormat format; int stopAtCall; qint64 rows; };
    const Case cases[] = {
        {TExportFormat::Text, 0, 0}, {TExportFormat::Csv, 2, 2}, {TExportFormat::Excel, 0, 0},
        {TExportFormat::Excel, 2, 2},
        {TExportFormat::Excel, 4, 3},   // the rows' three calls and the end's, then the one before the rename
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ExportExtension(c.format).toStdString() + " stop at call " + std::to_string(c.stopAtCall));
        const QString file = dir.filePath("stop" + ExportExtension(c.format));
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();
        int calls = 0;
        ListSource rows(Fixture());
        // The callback allows stopAtCall calls and then returns false. A value of 0 stops at the
        // first call with no row written, and 2 lets two rows through and stops at the third call.
        const TExportResult r = ExportRecords(file, Options(c.format), rows, [&](qint64) { return calls++ < c.stopAtCall; });
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(r.Rows, c.rows);
        EXPECT_EQ(ReadFile(file), "earlier export");
        // Hidden files are counted as well, so no leftover escapes the count.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
        QFile::remove(file);
    }
}

TEST(RecordExportFile, WriteErrorLeavesNoHalfFile)
{
    // A device that fills up reports the device's reason.
    FullDevice full(40);
    ListSource rows(Fixture());
    // Written straight to the device, with no file or temporary involved, the fixture's rows pass
    // the 40-byte limit.
    const TExportResult onDevice = WriteTextRecords(full, Options(TExportFormat::Text), rows, {});
    EXPECT_FALSE(onDevice.Ok);
    EXPECT_EQ(onDevice.Error, "No space left on device");

    // Rows that stop coming with an error: the file already under the name stays as it was.
    QTemporaryDir dir;
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        const QString file = dir.filePath("old" + ExportExtension(format));
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous export");
        old.close();
        // Two rows come before the source fails. For each format, the source's error becomes the
        // export's error and the earlier content stays.
        ListSource failing(Fixture(), 2);
        const TExportResult r = ExportRecords(file, Options(format), failing, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, "disk I/O error");
        EXPECT_EQ(ReadFile(file), "previous export");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary left

    // A folder that does not exist.
    for (TExportFormat format : {TExportFormat::Csv, TExportFormat::Excel}) {
        ListSource more(Fixture());
        // Both the CSV writer and the workbook writer fail with a non-empty error when the folder
        // is missing.
        const TExportResult r = ExportRecords(dir.filePath("missing/a" + ExportExtension(format)), Options(format), more, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.isEmpty());
    }
}

// A full disk, for real: a small file system of its own (root may mount one, as CI runs).
// Every format says the system's reason, not "Unknown error" or libxlsxwriter's zip code.
TEST(RecordExportFile, AFullDiskGivesTheSystemsReason)
{
    QTemporaryDir dir;
    // A 32 KiB tmpfs is mounted over the temporary folder; when the mount fails, the test is
    // skipped.
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=32k", "tmpfs", dir.path()}) != 0)
        GTEST_SKIP() << "no small file system can be mounted here (not root)";
    // The guard unmounts on any way out of the test, including failed assertions.
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {dir.path()}); });
    // Six thousand rows, 2000 copies of the three, are meant to run each format out of the 32 KiB.
    std::vector<TRecordRow> many;
    for (int i = 0; i < 2000; ++i)
        for (const TRecordRow& r : Fixture()) many.push_back(r);
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        SCOPED_TRACE(ExportExtension(format).toStdString());
        ListSource rows(many);
        const TExportResult r = ExportRecords(dir.filePath("full" + ExportExtension(format)), Options(format), rows, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, "No space left on device");
    }
    // The same for a file written whole (a stick file, a template, a photo).
    QString error;
    // 100000 bytes cannot fit in 32 KiB either, and SaveFileAtomically reports the reason through
    // error.
    EXPECT_FALSE(SaveFileAtomically(dir.filePath("whole.bin"), QByteArray(100000, 'x'), &error));
    EXPECT_EQ(error, "No space left on device");
    // Hidden files are counted too, and the folder must be empty: no failed write left anything
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "no half file is left";
}

// The program runs with a private umask; what the user exports follows the umask it
// was started with.
TEST(RecordExportFile, ExportsFollowTheStartUmaskNotTheProgramsPrivateOne)
{
    // The test sets umask 022 itself so the expected mode is fixed at 0666 & ~022 = 0644, even
    // after MakeCreatedFilesPrivate.
    const mode_t saved = ::umask(022);
    MakeCreatedFilesPrivate();
    QTemporaryDir dir;
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        ListSource rows(Fixture());
        const QString file = dir.filePath("shared" + ExportExtension(format));
        ASSERT_TRUE(ExportRecords(file, Options(format), rows, {}).Ok);
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << file.toStdString();
    }
    // A file the test opens itself after the call gets no group or other read bits, which shows
    // the private umask is in force.
    QFile own(dir.filePath("own"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    EXPECT_EQ(own.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ::umask(saved);
}

// A file that an export replaces keeps its mode, as every file saved whole does, also at
// the end of a chain of links; only a new file gets the start umask.
TEST(RecordExportFile, AReplacedFileKeepsItsMode)
{
    // The real file is created empty and set to 0600. With the start umask of 022 a new file would
    // be 0644, so 0600 afterwards shows that the mode was kept.
    const mode_t saved = ::umask(022);
    MakeCreatedFilesPrivate();
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(ExportExtension(format).toStdString() + (linked ? " linked" : ""));
            QTemporaryDir dir;
            const QString real = dir.filePath("real" + ExportExtension(format));
            QFile old(real);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
            // A chain of two: shown -> to-real -> real.
            const QString shown = linked ? dir.filePath("shown" + ExportExtension(format)) : real;
            if (linked) {
                ASSERT_TRUE(QFile::link(real, dir.filePath("to-real")));
                ASSERT_TRUE(QFile::link(dir.filePath("to-real"), shown));
            }
            ListSource rows(Fixture());
            // Exporting through shown must write to real itself. The stat call follows the links,
            // and real is non-empty afterwards.
            ASSERT_TRUE(ExportRecords(shown, Options(format), rows, {}).Ok);
            struct stat st{};
            ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_FALSE(ReadFile(real).isEmpty());
        }
    }
    ::umask(saved);
}

// An export that was killed left its temporary beside the target: the next export to
// that target removes it, and nothing else.
TEST(RecordExportFile, TheNextExportRemovesAStaleTemporaryOfItsTarget)
{
    // Beside each target are names close to a stale temporary's: an unrelated suffix, the six
    // characters without the prefix, five or seven characters after the prefix, another target's
    // temporary and one with a further extension. Only k with the prefix and exactly six
    // characters may be removed.
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        QTemporaryDir dir;
        const QString k = "k" + ExportExtension(format);
        const QStringList others{k + ".backup", k + ".UmbhGr", k + ".horvane-AbC12", k + ".horvane-AbC1234",
                                 "j" + ExportExtension(format) + ".horvane-AbC123", k + ".horvane-AbC123.txt"};
        for (const QString& name : others + QStringList{k + ".horvane-UmbhGr"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ListSource rows(Fixture());
        ASSERT_TRUE(ExportRecords(dir.filePath(k), Options(format), rows, {}).Ok);
        // The expected list is sorted because entryList with QDir::Name returns names in order.
        QStringList expected = others + QStringList{k};
        expected.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
}

// Exported to a link, the temporary is written beside the file the link leads to, and
// there the next export looks for one that a killed export left.
TEST(RecordExportFile, TheStaleTemporaryOfALinkedTargetIsFoundBesideTheFile)
{
    // The two links are made before real/k exists, so the export follows a chain that ends at a
    // missing file. It must create the file there and remove the stale temporary beside it rather
    // than beside the link.
    for (TExportFormat format : {TExportFormat::Text, TExportFormat::Csv, TExportFormat::Excel}) {
        QTemporaryDir shown, real;
        const QString k = "k" + ExportExtension(format);
        // A chain of two: shown/k -> real/to-k -> real/k.
        ASSERT_TRUE(QFile::link(real.filePath("to-" + k), shown.filePath(k)));
        ASSERT_TRUE(QFile::link(real.filePath(k), real.filePath("to-" + k)));
        QFile stale(real.filePath(k + ".horvane-UmbhGr"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
        ListSource rows(Fixture());
        ASSERT_TRUE(ExportRecords(shown.filePath(k), Options(format), rows, {}).Ok);
        // Both links are still links afterwards.
        EXPECT_TRUE(QFileInfo(shown.filePath(k)).isSymLink());
        EXPECT_TRUE(QFileInfo(real.filePath("to-" + k)).isSymLink());
        EXPECT_FALSE(ReadFile(real.filePath(k)).isEmpty());
        // The real folder holds only the file and its link, so the stale temporary is gone and no
        // new one is left.
        EXPECT_EQ(QDir(real.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                  (QStringList{k, "to-" + k}));
        EXPECT_EQ(QDir(shown.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{k});
    }
}

// ---- the query ---------------------------------------------------------------------

class RecordQueryTest : public ::testing::Test {
protected:
    TempDatabase db;
    // The upgrade must report nothing. Every record that Add makes uses Sensorid 3, the
    // ClientNumber given to the one machine, Gate, whose Clientid is 900.
    void SetUp() override
    {
        ASSERT_TRUE(db.Open());
        ASSERT_EQ(UpgradeDatabase(db.dm), QStringList());
        db.Exec("INSERT INTO Dept (Deptid, DeptName) VALUES (1, 'HQ')");
        db.Exec("INSERT INTO Userinfo (Userid, Name, Deptid, Duty) VALUES ('7', 'Ann', 1, 'Boss')");
        db.Exec("INSERT INTO FingerClient (Clientid, ClientName, ClientNumber) VALUES ('900', 'Gate', '3')");
    }
    void Add(const char* userid, const char* time, int attFlag = 0)
    {
        db.Exec(QStringLiteral("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) "
                               "VALUES ('%1', '%2', 'I', '3', %3)").arg(userid, time).arg(attFlag));
    }
};

// A one-day range covers 00:00:00 of that day through 00:00:00 of the next. The record at 23:59:59
// before it and the one at 00:00:01 after it are left out, so three of the five rows are listed.
TEST_F(RecordQueryTest, OneDayHoldsBothMidnightsInStaffNumberOrder)
{
    Add("9", "2011-03-06 23:59:59");
    Add("7", "2011-03-07 00:00:00");
    Add("8", "2011-03-07 23:59:59");
    Add("10", "2011-03-08 00:00:00");   // midnight ending the day: listed
    Add("7", "2011-03-08 00:00:01");
    TRecordQuery q(db.dm.Database());
    const QDate day(2011, 3, 7);
    ASSERT_TRUE(q.Open(day, day));
    ASSERT_EQ(q.Count(), 3);
    // Text order of the staff number.
    EXPECT_EQ(q.Row(0)[rcUserid].toString(), "10");
    EXPECT_EQ(q.Row(1)[rcUserid].toString(), "7");
    EXPECT_EQ(q.Row(2)[rcUserid].toString(), "8");
    // The view's joins reach the grid.
    EXPECT_EQ(q.Row(1)[rcName].toString(), "Ann");
    EXPECT_EQ(q.Row(1)[rcDeptName].toString(), "HQ");
    EXPECT_EQ(q.Row(1)[rcClientName].toString(), "Gate");
    EXPECT_EQ(q.Row(1)[rcClientid].toString(), "900");
    // A Row past the end returns a row whose values are null rather than failing.
    EXPECT_TRUE(q.Row(3)[rcUserid].isNull());

    // The export walks the same rows in time order.
    TRecordQuery::Cursor cursor;
    ASSERT_TRUE(q.OpenCursor(&cursor));
    QStringList times;
    for (TRecordRow row; cursor.Next(&row);) times << row[rcCheckTime].toString();
    EXPECT_EQ(times, QStringList({"2011-03-07 00:00:00", "2011-03-07 23:59:59", "2011-03-08 00:00:00"}));

    // An empty range opens with a count of 0, and after Close no cursor can be opened.
    ASSERT_TRUE(q.Open(QDate(2012, 1, 1), QDate(2012, 1, 2)));
    EXPECT_EQ(q.Count(), 0);
    q.Close();
    EXPECT_FALSE(q.OpenCursor(&cursor));
}

// The third record has a NULL CheckType and a Sensorid with no machine, and user 55 has no
// Userinfo row. Each cursor value must match the view's value in the same SELECT column, in both
// null-ness and text.
TEST_F(RecordQueryTest, CursorHandsOverTheViewsValues)
{
    Add("7", "2011-03-07 08:00:00", 3);
    Add("55", "2011-03-07 09:00:00");   // nobody in Userinfo: name, department and duty are null
    db.Exec("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid) VALUES ('7', '2011-03-07 10:00:00', NULL, '99')");
    TRecordQuery q(db.dm.Database());
    ASSERT_TRUE(q.Open(QDate(2011, 3, 7), QDate(2011, 3, 7)));
    TRecordQuery::Cursor cursor;
    ASSERT_TRUE(q.OpenCursor(&cursor));
    QSqlQuery view(db.dm.Database());
    ASSERT_TRUE(view.exec("SELECT Userid, Name, CheckTime, CheckType, StatusText, Sensorid, Clientid, ClientName, "
                          "DeptName, Duty, WorkType, AttFlag FROM V_Record ORDER BY CheckTime"));
    int rows = 0;
    for (TRecordRow row; cursor.Next(&row); ++rows) {
        ASSERT_TRUE(view.next());
        for (int c = 0; c < RecordColumnCount; ++c) {
            EXPECT_EQ(row[c].isNull(), view.value(c).isNull()) << rows << "/" << c;
            EXPECT_EQ(row[c].toString(), view.value(c).toString()) << rows << "/" << c;
        }
    }
    EXPECT_EQ(rows, 3);
    // Reaching the end leaves Error empty.
    EXPECT_TRUE(cursor.Error().isEmpty());
    TRecordRow after;
    EXPECT_FALSE(cursor.Next(&after));   // stays at its end
}

TEST_F(RecordQueryTest, RowsAreReadPageByPage)
{
    ASSERT_TRUE(db.dm.BeginTrans());
    // The n rows fill two pages more than the cache holds, plus seven in a last, partial page, and
    // they are inserted in one transaction.
    const int n = TRecordQuery::PageSize * (TRecordQuery::MaxCachedPages + 2) + 7;
    QSqlQuery ins(db.dm.Database());
    ins.prepare("INSERT INTO Checkinout (Userid, CheckTime, Sensorid) VALUES (?, ?, '3')");
    for (int i = 0; i < n; ++i) {
        // Six-digit zero-padded staff numbers make text order match insertion order, so Row(i)
        // must show number i.
        ins.addBindValue(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
        ins.addBindValue(QStringLiteral("2011-03-07 %1:%2:%3").arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(ins.exec()) << ins.lastError().text().toStdString();
    }
    ASSERT_TRUE(db.dm.CommitTrans());
    TRecordQuery q(db.dm.Database());
    ASSERT_TRUE(q.Open(QDate(2011, 3, 7), QDate(2011, 3, 7)));
    ASSERT_EQ(q.Count(), n);
    // Far pages, back and forth, past the cache's size.
    for (int i : {n - 1, 0, n / 2, TRecordQuery::PageSize, n - 1, 1, n - 8})
        EXPECT_EQ(q.Row(i)[rcUserid].toString(), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))) << i;
}
