#include "UsbTestSupport.h"
#include "usbtool/StaffFiles.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "platform/SystemReason.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace usbtool;

namespace {

QByteArray StaffBytes(int size, quint64 id, const QString& pwd, quint64 card, const QString& name, int privilege,
                      int group = 1, int mode = 6)
{
    TStickStaff s;
    s.UserId = id;
    s.Password = pwd;
    s.Card = card;
    s.Name = name;
    s.Privilege = privilege;
    s.Group = group;
    s.VerifyMode = mode;
    QByteArray record(size, '\0');
    int problems = 0;
    EXPECT_TRUE(EncodeStickStaff(s, size, reinterpret_cast<quint8*>(record.data()), &problems));
    return record;
}

} // namespace

TEST(StaffImport, NewStaffGetPersonAndRightsRows)
{
    TUsbDatabase t;
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(12345,'7')");
    const QString file = t.StickFolder("12345") + "A.YG2";
    WriteBytes(file, StickFileBytes(2, StaffBytes(28, 1001, "0012", 0, QString::fromUtf8("王喆"), 3) +
                                           StaffBytes(28, 1002, "", 77, "B", 1, 2, 9)));
    TLinesSink sink;
    const TImportResult r = ImportStaffFile(t.dm, file, *FindClientNumber(t.dm, 12345).Value, false, sink);
    EXPECT_EQ(r.Stored, 2);
    EXPECT_EQ(t.Rows("select Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid from Userinfo order by Userid"),
              QStringList({QString::fromUtf8("1001|王喆|0012||3|1|6|"), "1002|B||77|1|2|9|"}));
    EXPECT_EQ(t.Rows("select Userid,ClientNumber,PowerFlag from UserPower order by Userid"),
              QStringList({"1001|7|3", "1002|7|1"}));
}

TEST(StaffImport, ExistingStaffAreKeptUnlessReplaced)
{
    TUsbDatabase t;
    t.Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Deptid) values('1001','Old','1','5',1,4)");
    t.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','9',1)");
    const QString file = t.StickFolder("9") + "A.YG";
    WriteBytes(file, StickFileBytes(1, StaffBytes(27, 1001, "22", 0, "", 3, 3, 1)));
    TLinesSink sink;
    EXPECT_EQ(ImportStaffFile(t.dm, file, 9, false, sink).Stored, 0);
    EXPECT_EQ(sink.lines, QStringList{QString::fromUtf8("重复记录：1001[]")});
    EXPECT_EQ(t.Rows("select Name,Pwd,Cardnum,MgFlag from Userinfo"), QStringList{"Old|1|5|1"});

    // Replaced: an empty name on the stick keeps the stored one; no card empties Cardnum.
    EXPECT_EQ(ImportStaffFile(t.dm, file, 9, true, sink).Stored, 1);
    EXPECT_EQ(t.Rows("select Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid from Userinfo"),
              QStringList{"Old|22||3|3|1|4"});
    EXPECT_EQ(t.Rows("select Userid,ClientNumber,PowerFlag from UserPower"), QStringList{"1001|9|3"});
}

TEST(StaffImport, DatabaseErrorStopsAndKeepsTheStoredStaff)
{
    TUsbDatabase t;
    t.Exec("create trigger refuse before insert on UserPower when new.Userid='2' "
           "begin select raise(abort, 'no room'); end");
    const QString file = t.StickFolder("9") + "A.YG";
    WriteBytes(file, StickFileBytes(3, StaffBytes(27, 1, "", 0, "a", 1) + StaffBytes(27, 2, "", 0, "b", 1) +
                                           StaffBytes(27, 3, "", 0, "c", 1)));
    TLinesSink sink;
    const TImportResult r = ImportStaffFile(t.dm, file, 9, false, sink);
    EXPECT_EQ(r.Stored, 1);
    EXPECT_TRUE(r.StopError.contains("no room"));
    EXPECT_EQ(t.Rows("select Userid from Userinfo"), QStringList{"1"});
    EXPECT_EQ(t.Rows("select Userid from UserPower"), QStringList{"1"});
}

TEST(StaffImport, TemplatesGoToTheTemplateFolder)
{
    TUsbDatabase folder;
    const QByteArray a(FingerTemplatesSize, 'a'), b(FingerTemplatesSize, 'b');
    const QString file = folder.StickFolder("9") + "A.ZW";
    WriteBytes(file, StickFileBytes(3, FingerRecordBytes(1001, 1, a) + FingerRecordBytes(1001, 11, a) +
                                           FingerRecordBytes(1002, 10, b)));
    TLinesSink sink;
    TImportResult r = ImportTemplateFile(folder.dm, file, false, sink);
    EXPECT_EQ(r.Stored, 2);
    QByteArray read;
    ASSERT_TRUE(ReadTemplateBytes(TemplateFilePath(1001, 0), &read));
    EXPECT_EQ(read, a);
    ASSERT_TRUE(ReadTemplateBytes(TemplateFilePath(1002, 9), &read));
    EXPECT_EQ(read, b);
    EXPECT_EQ(sink.lines.size(), 1);   // finger 11 names no file

    // Existing files stay unless replaced.
    WriteBytes(file, StickFileBytes(1, FingerRecordBytes(1001, 1, b)));
    sink.lines.clear();
    EXPECT_EQ(ImportTemplateFile(folder.dm, file, false, sink).Stored, 0);
    EXPECT_TRUE(sink.lines.value(0).startsWith(QString::fromUtf8("指纹模板文件已存在：[")));
    ASSERT_TRUE(ReadTemplateBytes(TemplateFilePath(1001, 0), &read));
    EXPECT_EQ(read, a);
    EXPECT_EQ(ImportTemplateFile(folder.dm, file, true, sink).Stored, 1);
    ASSERT_TRUE(ReadTemplateBytes(TemplateFilePath(1001, 0), &read));
    EXPECT_EQ(read, b);
}

TEST(StaffImport, RoundTripThroughTheStick)
{
    // Staff and fingerprints exported from one database arrive whole in an empty one.
    QString folderPath;
    TUsbDatabase source;
    source.Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag) values('1','王喆','0007','123',3,2,6)");
    source.Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag) values('20','b','','',1,1,6)");
    TLinesSink sink;
    QString error;
    ASSERT_TRUE(QueryExportStaff(source.dm, "", nullptr, sink, &error));
    const QByteArray templates(FingerTemplatesSize, '\x33');
    ASSERT_TRUE(WritePersonTemplate(source.dm, "20", 4, templates));
    const QString stick = source.StickFolder("4242");
    const TExportResult exported = ExportStaff(source.dm, {0, 1}, stick, false, sink);
    ASSERT_TRUE(exported.FileError.isEmpty());
    const QByteArray staffFile = ReadBytes(exported.StaffPath);
    const QByteArray fingerFile = ReadBytes(exported.FingerPath);

    TUsbDatabase target;
    const QString there = target.StickFolder("4242");
    WriteBytes(there + "bak.yg2", staffFile);
    WriteBytes(there + "bak.zw", fingerFile);
    EXPECT_EQ(ImportStaffFile(target.dm, there + "bak.yg2", 4242, false, sink).Stored, 2);
    EXPECT_EQ(ImportTemplateFile(target.dm, there + "bak.zw", false, sink).Stored, 1);
    EXPECT_EQ(target.Rows("select Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag from Userinfo order by Userid"),
              source.Rows("select Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag from Userinfo order by Userid"));
    QByteArray read;
    ASSERT_TRUE(ReadTemplateBytes(TemplateFilePath(20, 3), &read));
    EXPECT_EQ(read, templates);
}

// A person whose files cannot be judged (a folder under the marker's name) is exported
// without fingerprints, and told; the others' go as they are.
TEST(StaffExport, APersonWhoseFilesCannotBeJudgedGoesWithoutThem)
{
    TUsbDatabase source;
    source.Exec("insert into Userinfo(Userid,Name) values('1','a')");
    source.Exec("insert into Userinfo(Userid,Name) values('20','b')");
    TLinesSink sink;
    QString error;
    ASSERT_TRUE(QueryExportStaff(source.dm, "", nullptr, sink, &error));
    const QByteArray templates(FingerTemplatesSize, '\x33');
    for (const char* id : {"1", "20"}) ASSERT_TRUE(WritePersonTemplate(source.dm, id, 1, templates));
    ASSERT_TRUE(QFile::remove(AppPath + "Template/1.key"));
    ASSERT_TRUE(QDir().mkpath(AppPath + "Template/1.key"));
    sink.lines.clear();
    const TExportResult exported = ExportStaff(source.dm, {0, 1}, source.StickFolder("4242"), false, sink);
    EXPECT_TRUE(exported.FileError.isEmpty()) << exported.FileError.toStdString();
    EXPECT_EQ(exported.Staff, 2);
    EXPECT_EQ(exported.Fingers, 1);
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].contains("1.key")) << sink.lines[0].toStdString();
}

namespace {

void AddPerson(TUsbDatabase& t, const QString& userid)
{
    QSqlQuery q(t.dm.ADOConnection1);
    q.prepare("insert into Userinfo(Userid,Name) values(?,?)");
    q.addBindValue(userid);
    q.addBindValue("p");
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

// Lists the staff of the serial (everybody for none) and exports every row listed into
// the serial's stick folder; the sink keeps the export's lines only.
TExportResult ExportListed(TUsbDatabase& t, const QString& serial, bool format1, TLinesSink& sink)
{
    QString error;
    qint64 clientNumber = 0;
    EXPECT_TRUE(QueryExportStaff(t.dm, serial, &clientNumber, sink, &error)) << error.toStdString();
    QList<int> rows;
    for (int r = 0; r < t.dm.MemTab2.RecordCount(); ++r) rows << r;
    sink.lines.clear();
    const TExportResult exported = ExportStaff(t.dm, rows, t.StickFolder(serial.isEmpty() ? "4242" : serial), format1, sink);
    EXPECT_TRUE(exported.FileError.isEmpty()) << exported.FileError.toStdString();
    return exported;
}

} // namespace

// A terminal knows a staff number only as 1 to 13 digits below 2^40, and "42", "0042" and
// "0000000000042" as one person 42. Persons of a stored number that is no terminal number
// are not written; the persons who share one terminal number are written for none of
// them; each is told and counted. Only the others go, with the fingers taken for them.
TEST(StaffExport, OnlyPersonsWithATerminalNumberOfTheirOwnAreWritten)
{
    TUsbDatabase t;
    // 14 digits are too many even when the value is small.
    const QStringList odd{"+42", " 42", "42 ", "A42", "42.0", QString::fromUtf8("４２"), QString::fromUtf8("٤٢"),
                          "00000000000042", "12345678901234", "1099511627776"};
    const QStringList shared{"42", "0042", "0000000000042"};
    for (const QString& id : odd + shared + QStringList{"7"}) AddPerson(t, id);
    ASSERT_TRUE(WritePersonTemplate(t.dm, "42", 1, QByteArray(FingerTemplatesSize, '\x42')));
    ASSERT_TRUE(WritePersonTemplate(t.dm, "7", 2, QByteArray(FingerTemplatesSize, '\x07')));
    TLinesSink sink;
    const TExportResult exported = ExportListed(t, "", false, sink);
    EXPECT_EQ(exported.Persons, 14);
    EXPECT_EQ(exported.Staff, 1);
    EXPECT_EQ(exported.NotWritten, 13);
    EXPECT_EQ(exported.Fingers, 1);
    const QByteArray staff = ReadBytes(exported.StaffPath);
    ASSERT_EQ(staff.size(), 3 + 28);
    EXPECT_EQ(staff.left(8).toHex(), QByteArray("0000010000000007"));
    const QByteArray fingers = ReadBytes(exported.FingerPath);
    ASSERT_EQ(fingers.size(), 3 + FingerRecordSize);
    EXPECT_EQ(fingers.left(9).toHex(), QByteArray("000001000000000702"));

    QStringList expected;
    for (const QString& id : odd)
        expected << QString::fromUtf8("人员编号“%1”不是 1 到 13 位的数字或超出终端的范围，未导出").arg(id);
    const QStringList told = sink.lines.filter(QString::fromUtf8("在终端上是同一个编号 42，均未导出"));
    ASSERT_EQ(told.size(), 1) << sink.lines.join('\n').toStdString();
    QStringList named = told[0].left(told[0].indexOf(QString::fromUtf8(" 在终端上"))).split(", ");
    QStringList sharing = shared;
    named.sort();
    sharing.sort();
    EXPECT_EQ(named, sharing);
    expected << told;
    EXPECT_EQ(sink.lines.join('\n').toStdString(), expected.join('\n').toStdString());
}

// Of a terminal's staff, a person whose number another person holds elsewhere (not on
// this terminal) goes to it, without the fingers taken for that other person; a person
// listed twice (two rights rows) is one record.
TEST(StaffExport, APersonGoesWithTheirOwnFingersOnly)
{
    TUsbDatabase t;
    AddPerson(t, "42");
    AddPerson(t, "0042");
    t.Exec("insert into FingerClient(Clientid,ClientNumber) values(555,'7')");
    t.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('42','7',1)");
    t.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('42','7',1)");
    t.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('0042','8',1)");
    ASSERT_TRUE(WritePersonTemplate(t.dm, "0042", 1, QByteArray(FingerTemplatesSize, '\x42')));
    TLinesSink sink;
    const TExportResult exported = ExportListed(t, "555", true, sink);
    EXPECT_EQ(t.dm.MemTab2.RecordCount(), 2);
    EXPECT_EQ(exported.Persons, 1);
    EXPECT_EQ(exported.Staff, 1);
    EXPECT_EQ(exported.Fingers, 0);
    EXPECT_EQ(ReadBytes(exported.StaffPath).left(8).toHex(), QByteArray("000001000000002a"));
    EXPECT_EQ(ReadBytes(exported.FingerPath).toHex(), QByteArray("000000"));
    EXPECT_TRUE(sink.lines.isEmpty()) << sink.lines.join('\n').toStdString();
}

// A stick's fingers for a number that several persons hold are given to none of them.
// The line says so once for the number and how to let them in: one person for the number,
// not the removal of its files, which are one present person's.
TEST(StaffImport, FingersOfASharedNumberAreRefusedWithAdviceToRenumber)
{
    TUsbDatabase t;
    AddPerson(t, "42");
    AddPerson(t, "0042");
    const QByteArray own(FingerTemplatesSize, 'o'), stick(FingerTemplatesSize, 's');
    ASSERT_TRUE(WritePersonTemplate(t.dm, "42", 1, own));
    const QString file = t.StickFolder("9") + "A.ZW";
    WriteBytes(file, StickFileBytes(3, FingerRecordBytes(42, 1, stick) + FingerRecordBytes(42, 2, stick) +
                                           FingerRecordBytes(43, 1, stick)));
    TLinesSink sink;
    const TImportResult r = ImportTemplateFile(t.dm, file, true, sink);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_EQ(r.Stored, 1);
    ASSERT_EQ(sink.lines.size(), 1) << sink.lines.join('\n').toStdString();
    EXPECT_TRUE(sink.lines[0].startsWith(QString::fromUtf8("编号 42 有多名人员（"))) << sink.lines[0].toStdString();
    EXPECT_TRUE(sink.lines[0].endsWith(QString::fromUtf8("请给其中的其他人员另换编号，只让一名人员使用该编号，然后重新导入")))
        << sink.lines[0].toStdString();
    TFingerTemplate read{};
    ASSERT_EQ(TTemplateFolder(AppPath, TemplateOwnersOf(t.dm.ADOConnection1)).Read("42", 1, read),
              TTemplateFolder::TRead::Read);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read.data()), FingerTemplatesSize), own);
}

// Files of a number whose marker cannot be read are written over by no one; the stick's
// fingers of that number are refused with one line naming the marker, however many.
TEST(StaffImport, UnjudgeableFilesOfANumberAreToldOnce)
{
    TUsbDatabase t;
    AddPerson(t, "44");
    const QByteArray own(FingerTemplatesSize, 'o'), stick(FingerTemplatesSize, 's');
    ASSERT_TRUE(WritePersonTemplate(t.dm, "44", 1, own));
    const QString marker = TTemplateFolder(AppPath, {}).MarkerPath(44);
    ASSERT_TRUE(QFile::remove(marker));
    WriteBytes(marker, "garbage");
    const QString file = t.StickFolder("9") + "A.ZW";
    WriteBytes(file, StickFileBytes(2, FingerRecordBytes(44, 1, stick) + FingerRecordBytes(44, 2, stick)));
    TLinesSink sink;
    const TImportResult r = ImportTemplateFile(t.dm, file, true, sink);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_EQ(r.Stored, 0);
    ASSERT_EQ(sink.lines.size(), 1) << sink.lines.join('\n').toStdString();
    EXPECT_TRUE(sink.lines[0].contains(QDir::toNativeSeparators(marker))) << sink.lines[0].toStdString();
}

namespace {

struct NameEditor : TUsbDatabase {
    QString file;
    QByteArray before;
    TAnalysedFile analysed;
    TLinesSink sink;
    explicit NameEditor(const char* name = "1234.YG2")
    {
        Exec("insert into Userinfo(Userid,Name) values('1','Same')");
        Exec("insert into Userinfo(Userid,Name) values('2','New')");
        file = StickFolder("1234") + name;
        const int size = StaffRecordSizeOf(file);
        before = StickFileBytes(3, StaffBytes(size, 1, "", 0, "Same", 1) + StaffBytes(size, 2, "1", size == 27 ? 0xFF0001 : 0xFF000001, "Old", 3) +
                                       StaffBytes(size, 3, "", 0, "Unknown", 1));
        WriteBytes(file, before);
        dm.MemTab.Open();
    }
    void Analyse() { EXPECT_EQ(AnalyseStaffFile(dm, file, &analysed, sink).Check, TStickCheck::Ok); }
    TStaffFileResult Update(const QList<int>& rows, QString* backup)
    {
        return UpdateStaffNames(dm, analysed, rows, backup, sink);
    }
};

} // namespace

TEST(NameEditor, AnalysisListsFileAndDatabaseNames)
{
    NameEditor t;
    t.Analyse();
    ASSERT_EQ(t.dm.MemTab.RecordCount(), 3);
    QStringList rows;
    for (int r = 0; r < 3; ++r) {
        QStringList f;
        for (const char* field : {"Lsh", "Ucode", "Uname", "Uname2", "Ucard", "UFlag"})
            f << t.dm.MemTab.Value(r, field).toString();
        rows << f.join('|');
    }
    // The editor reads "no card" from the first card byte alone.
    EXPECT_EQ(rows, QStringList({"1|1|Same|Same|0|1", "2|2|Old|New|0|3", "3|3|Unknown||0|1"}));
}

TEST(NameEditor, UpdateWritesOnlyTheNameFieldsThatDiffer)
{
    for (const char* name : {"1234.YG2", "1234.YG"}) {
        NameEditor t(name);
        t.Analyse();
        QString backup;
        const TStaffFileResult r = t.Update({0, 1, 2}, &backup);
        EXPECT_TRUE(r.FileError.isEmpty());
        EXPECT_EQ(backup, t.file + ".bk1");
        EXPECT_EQ(ReadBytes(backup), t.before);
        const QByteArray after = ReadBytes(t.file);
        // Record 2's name field: 3 + 28 + 12 = 43 in a *.YG2 file, 3 + 27 + 11 = 41 in a *.YG file.
        const int at = QString(name).endsWith("YG2") ? 43 : 41;
        QByteArray expected = t.before;
        expected.replace(at, 10, QByteArray("New").leftJustified(10, '\0'));
        EXPECT_EQ(after.toHex(), expected.toHex()) << name;
        // The unknown person keeps the name in the file.
        EXPECT_EQ(t.sink.lines.filter(QString::fromUtf8("文件中的姓名未更改：3")).size(), 1);
    }
}

TEST(NameEditor, EachUpdateLeavesTheNextBackup)
{
    NameEditor t;
    WriteBytes(t.file + ".bk1", "older");
    t.Analyse();
    QString backup;
    t.Update({1}, &backup);
    EXPECT_EQ(backup, t.file + ".bk2");
    EXPECT_EQ(ReadBytes(t.file + ".bk1"), "older");
    EXPECT_TRUE(t.sink.lines.contains(QString::fromUtf8("拷贝文件：%1  到文件：%2")
                                          .arg(QDir::toNativeSeparators(t.file), QDir::toNativeSeparators(backup))));
}

TEST(NameEditor, FileChangedSinceTheAnalysisIsNotWritten)
{
    NameEditor t;
    t.Analyse();
    const QByteArray changed = StickFileBytes(1, t.before.mid(3, 28));
    WriteBytes(t.file, changed);
    QString backup;
    EXPECT_NE(t.Update({1}, &backup).Check, TStickCheck::Ok);
    EXPECT_EQ(ReadBytes(t.file), changed);
    EXPECT_FALSE(QFileInfo::exists(t.file + ".bk1"));
}

TEST(NameEditor, ChangedNameIsReadBackByTheImport)
{
    NameEditor t;
    t.Analyse();
    QString backup;
    t.Update({1}, &backup);
    t.Exec("delete from Userinfo");
    TLinesSink sink;
    EXPECT_EQ(ImportStaffFile(t.dm, t.file, 1234, false, sink).Stored, 3);
    EXPECT_EQ(t.Scalar("select Name from Userinfo where Userid='2'").toString(), "New");
}

// The backup before the update cannot be written (a read-only folder, a full stick):
// the message carries the system's reason, and the file stays as it was. A limit on
// the size of written files fails the write for any user, root included.
TEST(NameEditor, ABackupThatCannotBeWrittenGivesTheSystemsReason)
{
    NameEditor t;
    t.Analyse();
    QString backup;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const TStaffFileResult r = t.Update({1}, &backup);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    // The backup's name and the system's words for the fault.
    EXPECT_TRUE(r.FileError.contains(QDir::toNativeSeparators(t.file + ".bk1"))) << r.FileError.toStdString();
    EXPECT_TRUE(r.FileError.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << r.FileError.toStdString();
    EXPECT_EQ(ReadBytes(t.file), t.before);
}

// A staff file of another user, backed up by root: the backup is theirs, as private as
// their file, so they can read it and no one else gains it. The staff file rewritten
// beside it stays theirs too.
TEST(NameEditor, TheBackupBelongsToTheOwnerOfTheFileItCopies)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    constexpr uid_t otherUser = 65534;
    constexpr gid_t otherGroup = 65534;
    struct Case { mode_t source; mode_t backup; };
    // Made with the program's private mask (0600 at most): never wider than either.
    const Case cases[] = {{0600, 0600}, {0640, 0600}, {0400, 0400}};
    const mode_t savedMask = ::umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        NameEditor t;
        const QByteArray native = QFile::encodeName(t.file);
        ASSERT_EQ(::chown(native.constData(), otherUser, otherGroup), 0);
        ASSERT_EQ(::chmod(native.constData(), c.source | S_IWUSR), 0);
        t.Analyse();
        ASSERT_EQ(::chmod(native.constData(), c.source), 0);   // read-only files are backed up too
        QString backup;
        t.Update({1}, &backup);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(t.file + ".bk1").constData(), &st), 0);
        EXPECT_EQ(st.st_uid, otherUser);
        EXPECT_EQ(st.st_gid, otherGroup);
        EXPECT_EQ(st.st_mode & 07777, c.backup);
        EXPECT_EQ(ReadBytes(t.file + ".bk1"), t.before);
    }
    ::umask(savedMask);
}

// The stick tool tells a template file it could not write, and a connection string it
// cannot use, in the language of its texts: the file with the system's reason in that
// language's brackets, never "file: reason" or English inside Chinese.
TEST(StaffImport, FailuresAreToldInTheLanguageOfTheTool)
{
    struct Language { int number; const char* file; const char* locale; const char* noSource; };
    const Language languages[] = {
        {1, "EB8222_U.chs", "zh_CN", "数据库连接字符串没有指明数据源（Data Source）。"},
        {2, "EB8222_U.en", "en", "The connection string names no Data Source."},
    };
    TUsbDatabase t;
    const QString file = t.StickFolder("9") + "A.ZW";
    WriteBytes(file, StickFileBytes(1, FingerRecordBytes(1001, 1, QByteArray(FingerTemplatesSize, 'a'))));
    const QString target = TemplateFilePath(1001, 0);
    QDir().mkpath(target);   // a folder where the template file goes
    for (const Language& l : languages) {
        SCOPED_TRACE(l.file);
        QFile::copy(UsbResourceFile(l.file), AppPath + l.file);
        FLanguage = l.number;
        SetSystemReasonLanguage(l.locale);
        TLinesSink sink;
        const TImportResult r = ImportTemplateFile(t.dm, file, true, sink);
        EXPECT_EQ(r.Stored, 0);
        EXPECT_EQ(r.StopError, WithSystemReason(QDir::toNativeSeparators(target), SystemReason(EISDIR)));
        EXPECT_TRUE(r.StopError.endsWith(l.number == 1 ? QString::fromUtf8("）") : QStringLiteral(")")));
        QString error;
        EXPECT_FALSE(ParseConnectionString("Provider=QSQLITE", nullptr, &error));
        EXPECT_EQ(error, QString::fromUtf8(l.noSource));
    }
    SetSystemReasonLanguage({});
}
