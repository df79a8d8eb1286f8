#include "PersonTemplates.h"
#include "UsbTestSupport.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitMain.h"
#include "core/StatusTable.h"
#include "core/gui/UnitTranslate.h"
#include "platform/IniFile.h"
#include "platform/SingleInstance.h"
#include "platform/RemovableDrives.h"
#include "FileDialogLocks.h"
#include "OtherProgram.h"
#include "SmallDisk.h"
#include "TestDatabases.h"
#include "platform/SystemReason.h"

#include <QProcess>
#include <QTimer>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <cerrno>
#include <cstring>

using namespace usbtool;

namespace {

struct Window : TUsbDatabase {
    TBoxRecorder boxes;
    TScriptedPicker picker;
    TFrmMain form{dm};
    Window() { form.FormShow(); }
    QStringList Memo(QPlainTextEdit* memo) const { return memo->toPlainText().split('\n'); }
};

// Memo lines with the time of day blanked.
QStringList Untimed(QStringList lines)
{
    for (QString& l : lines) l.replace(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] "), "[t] ");
    return lines;
}

} // namespace

TEST(UsbWindow, ReadLanguageTextChoosesTheFileAndExpandsBreaks)
{
    TUsbFolder folder;
    IniFile(AppPath + "EB8222_U.chs").writeString("Message", "Msg2", "chs");
    IniFile(AppPath + "EB8222_U.en").writeString("Message", "Msg2", "en");
    IniFile(AppPath + "EB8222_U.en").writeString("Message", "Msg3", "a\\r\\nb");
    IniFile(AppPath + "EB8222_U.en").writeString("Message", "Msg4", "\\r\\nabc");
    IniFile(AppPath + "EB8222_U.en").writeString("Message", "Msg5", "abc\\r\\n");
    for (auto [language, text] : {std::pair{2, "en"}, {5, "chs"}, {0, "chs"}, {1, "chs"}}) {
        FLanguage = language;
        EXPECT_EQ(ReadLanguageText("Message", "Msg2", "def"), text) << language;
    }
    FLanguage = 3;   // no traditional-Chinese file here: the default
    EXPECT_EQ(ReadLanguageText("Message", "Msg2", "def"), "def");
    FLanguage = 2;
    EXPECT_EQ(ReadLanguageText("Message", "Msg3", ""), "a\nb");
    EXPECT_EQ(ReadLanguageText("Message", "Msg4", ""), "abc");
    EXPECT_EQ(ReadLanguageText("Message", "Msg5", ""), "abc\n");
}

TEST(UsbWindow, ShippedLanguageFilesHoldTheSameKeys)
{
    auto keys = [](const QString& name) {
        QFile f(UsbResourceFile(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out;
        QString section;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            if (line.startsWith('[')) section = line.trimmed();
            else if (line.contains('=')) out << section + line.left(line.indexOf('='));
        }
        out.sort();
        return out;
    };
    const QStringList chs = keys("EB8222_U.chs");
    EXPECT_EQ(chs, keys("EB8222_U.en"));
    for (const char* key : {"[Message]LinkDBError", "[Message]Msg25", "[Message]NoSelected", "[Message]DBError",
                            "[Message]FileError", "[Message]ImportStopped", "[Message]BadFinger", "[Message]NameKept",
                            "[Message]ExportIdRefused", "[FrmMain]FrmMain.Caption"})
        EXPECT_TRUE(chs.contains(key)) << key;
}

TEST(UsbWindow, StartUpReadsSettingsMakesFoldersAndTranslates)
{
    TUsbFolder folder;
    QDir(AppPath + "Template").removeRecursively();
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "Language", "2");
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", folder.ConnStr());
    QFile::copy(UsbResourceFile("EB8222_U.en"), AppPath + "EB8222_U.en");
    ASSERT_TRUE(QFile::setPermissions(AppPath + "RODedir.dat", QFileDevice::Permissions(0x6644)));
    usbtool::TDM dm;
    TFrmMain form(dm);
    ASSERT_TRUE(form.FormCreate());
    // A settings file written before the first start is closed to others at once.
    EXPECT_EQ(QFile::permissions(AppPath + "RODedir.dat") & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(QFileInfo(AppPath + "Template").isDir());
    EXPECT_TRUE(QFileInfo(AppPath + "Log").isDir());
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), "USB Disk Data Manager V1.9");
    EXPECT_EQ(AppTitle, "USB Disk Data Manager");
    EXPECT_EQ(form.PageControl1->tabText(2), "Export data from the database");
    EXPECT_EQ(form.Button12->text(), "Export the selected staff to files");
    EXPECT_EQ(form.cxGrid2DBTableView1->model()->headerData(5, Qt::Horizontal).toString(), "Name in the database");
    // Each caption fits its column.
    for (QTableView* grid : {form.cxGrid2DBTableView1, form.cxGridDBTableView1}) {
        const QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
            if (header->isSectionHidden(c)) continue;
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption)) << caption.toStdString();
        }
    }
    EXPECT_EQ(form.FMsgCaption1, "Information");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
    // The tool seeds missing statuses with their numbers.
    EXPECT_EQ(form.FStatus[0].StatusChar, "0");
    EXPECT_EQ(form.FStatus[1].StatusChar, "1");
}

// A database that the main program's previous version made has no values binding
// template files to persons: the tool adds them at its start, and its fingerprint import stores. A number
// whose files cannot be judged (a folder under its marker's name) is skipped and told in
// the user's language; the other numbers are imported.
TEST(UsbWindow, FingerprintImportWorksOnAnEarlierDatabaseAndSkipsOnlyWhatCannotBeJudged)
{
    TUsbFolder folder;
    {
        ::TDM earlier;
        ASSERT_TRUE(earlier.Open(folder.ConnStr()));
        for (const QString& sql : EarlierTemplateLayout(false))
            ASSERT_TRUE(RunSql(earlier.Database(), sql).Ok) << sql.toStdString();
        earlier.Close();
    }
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "Language", "2");
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", folder.ConnStr());
    QFile::copy(UsbResourceFile("EB8222_U.en"), AppPath + "EB8222_U.en");
    TBoxRecorder boxes;
    usbtool::TDM dm;
    TFrmMain form(dm);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_TRUE(boxes.boxes.empty());

    ASSERT_TRUE(QDir().mkpath(AppPath + "Template/1002.gen"));
    const QString file = folder.StickFolder("9") + "A.ZW";
    const QByteArray a(FingerTemplatesSize, 'a');
    WriteBytes(file, StickFileBytes(3, FingerRecordBytes(1001, 1, a) + FingerRecordBytes(1002, 1, a)
                                           + FingerRecordBytes(1003, 1, a)));
    TLinesSink sink;
    const TImportResult r = ImportTemplateFile(dm, file, false, sink);
    EXPECT_TRUE(r.StopError.isEmpty()) << r.StopError.toStdString();
    EXPECT_EQ(r.Stored, 2);
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].startsWith("Not imported: ")) << sink.lines[0].toStdString();
    EXPECT_TRUE(sink.lines[0].contains("1002.gen"));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(1002, 0)));
}

TEST(UsbWindow, CaptionWithoutLanguageKeyKeepsTheBuiltInText)
{
    Window w;
    EXPECT_EQ(w.form.windowTitle(), QString::fromUtf8("砚湖通 U盘模块管理程序 V1.9"));
    EXPECT_EQ(AppTitle, QString::fromUtf8("砚湖通 U盘模块管理程序 V1.9"));
    EXPECT_TRUE(w.form.RB2->isChecked());
}

// A database that cannot be used ends the program with a warning that says what is
// wrong with it, in the tool's words, and with Qt's buttons in the tool's language.
TEST(UsbWindow, DatabaseThatCannotBeUsedEndsTheProgramWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void(const QString& file)> make;
        QString reason;
    } cases[] = {
        {"missing", [](const QString&) {}, QString::fromUtf8("数据库文件不存在：")},
        {"empty", [](const QString& file) { WriteBytes(file, {}); }, QString::fromUtf8("数据库文件是空的，没有本程序的表：")},
        {"not a database", [](const QString& file) { WriteBytes(file, QByteArray(4096, 'x')); },
         QString::fromUtf8("这个文件不是数据库：")},
        {"no tables of ours",
         [](const QString& file) {
             {
                 QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
                 other.setDatabaseName(file);
                 ASSERT_TRUE(other.open());
                 ASSERT_TRUE(QSqlQuery(other).exec("create table Notes (Line text)"));
             }
             QSqlDatabase::removeDatabase("other");
         },
         QString::fromUtf8("数据库中没有本程序的表：")},
    };
    for (const Case& c : cases) {
        TUsbFolder folder;
        const QString file = AppPath + "other.db";
        c.make(file);
        const QByteArray before = QFile::exists(file) ? ReadBytes(file) : QByteArray();
        IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", "Provider=QSQLITE;Data Source=" + file);
        TBoxRecorder boxes;
        usbtool::TDM dm;
        TFrmMain form(dm);
        EXPECT_FALSE(form.FormCreate()) << c.name;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("数据库连接失败！\n") + c.reason + file) << c.name;
        EXPECT_EQ(boxes.boxes[0].caption, QString::fromUtf8("提示信息"));
        EXPECT_EQ(boxes.boxes[0].flags, 0x30u);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
        // The file is left as it was: the tool makes no database.
        EXPECT_EQ(QFile::exists(file) ? ReadBytes(file) : QByteArray(), before) << c.name;
        EXPECT_EQ(QFile::exists(file), c.name != std::string("missing")) << c.name;
    }
}

// A database server that is stopped is told as down in the tool's words, naming it.
TEST(UsbWindow, AStoppedDatabaseServerIsToldAsDown)
{
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) GTEST_SKIP() << "no QPSQL driver";
    TUsbFolder folder;
    IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "DBConnection", StoppedServerConnStr());
    TBoxRecorder boxes;
    usbtool::TDM dm;
    TFrmMain form(dm);
    EXPECT_FALSE(form.FormCreate());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const QString text = boxes.boxes[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("数据库服务器没有应答，请在它恢复运行后再试！\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains("127.0.0.1") && text.contains("refused", Qt::CaseInsensitive)) << text.toStdString();
}

// Another program keeps the database locked past the wait: the box says so, and does
// not call the database unusable.
TEST(UsbWindow, LockedDatabaseAtStartIsReportedAsLocked)
{
    TUsbFolder folder;
    {
        TOtherProgram other(folder.Path("Att2003.db"));
        ASSERT_EQ(other.Run("PRAGMA journal_mode=DELETE"), "ok");
    }
    TOtherProgram other(folder.Path("Att2003.db"));
    ASSERT_EQ(other.Run("BEGIN EXCLUSIVE"), "ok");
    TBoxRecorder boxes;
    usbtool::TDM dm;
    dm.Connection.BusyTimeoutMs = 50;
    TFrmMain form(dm);
    EXPECT_FALSE(form.FormCreate());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("数据库连接失败！\n")
                                       + DbErrorText(QSqlError("", "database is locked", QSqlError::StatementError, "5")));
}

// A database file that the tool cannot write is named with the system's reason and the
// advice that fits it, in the tool's language, as the main program's notice: write access
// where this user lacks it; another place or the volume mounted writable where it is
// mounted read-only, which no access right cures. The start meets the reason this
// machine can make for real (root: a read-only mount; anyone else: a file mode); every
// reason is also given where the notice is made.
TEST(UsbWindow, DatabaseThatCannotBeWrittenGetsTheAdviceThatFitsTheReason)
{
    struct Case {
        int language;
        const char* file;   // the tool's language file, none for its built-in texts
        QString permission, readOnly, named;
    } cases[] = {
        {1, nullptr, QString::fromUtf8("数据库连接失败，请让运行本软件的用户获得写入权限后再试！"),
         QString::fromUtf8("数据库连接失败：数据库所在的卷以只读方式挂载。请把数据库移到可写的位置（在主程序中重新配置），"
                           "或把该卷重新挂载为可写后再试！"),
         QString::fromUtf8("无法写入数据库文件：%1（%2）")},
        {2, "EB8222_U.en", "The database cannot be opened. Give the user who runs the program write access and try again.",
         "The database cannot be opened: the volume it is on is mounted read-only. Move the database to a writable place "
         "(the main program sets where it is), or mount the volume writable, and try again.",
         "The database file cannot be written: %1 (%2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TUsbFolder folder;
        if (c.file) QFile::copy(UsbResourceFile(c.file), AppPath + c.file);
        IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "Language", QString::number(c.language));
        const TUnwritableFile unwritable(folder.Path("Att2003.db"));
        if (!unwritable.Made()) GTEST_SKIP() << "no read-only file can be had here";
        TBoxRecorder boxes;
        usbtool::TDM dm;
        TFrmMain form(dm);
        EXPECT_FALSE(form.FormCreate());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, (unwritable.Errno() == EROFS ? c.readOnly : c.permission) + "\n" +
                                           c.named.arg(folder.Path("Att2003.db"), SystemReason(unwritable.Errno())));
        for (const auto& [reason, advice] : {std::pair{EACCES, c.permission}, {EPERM, c.permission}, {EROFS, c.readOnly}})
            EXPECT_EQ(NotConnectedNotice(NotWritableFailure(reason), "why"), advice + "\nwhy") << std::strerror(reason);
    }
}

// A database file cut short is told at the tool's start in its own words, in its
// language: the advice to put a backup in its place, and the file named; never SQLite's
// English.
TEST(UsbWindow, DamagedDatabaseIsToldInTheUsersLanguage)
{
    const struct {
        int language;
        const char* file;   // the tool's language file, none for its built-in texts
        QString notice;
    } cases[] = {
        {1, nullptr, QString::fromUtf8("数据库连接失败，请用备份替换损坏的数据库文件后再试！\n数据库文件已损坏：%1")},
        {2, "EB8222_U.en",
         "The database cannot be opened. Replace the damaged database file with a backup and try again.\n"
         "The database file is damaged: %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TUsbFolder folder;
        if (c.file) QFile::copy(UsbResourceFile(c.file), AppPath + c.file);
        IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "Language", QString::number(c.language));
        ASSERT_TRUE(CutDatabaseShort(folder.Path("Att2003.db")));
        TBoxRecorder boxes;
        usbtool::TDM dm;
        TFrmMain form(dm);
        EXPECT_FALSE(form.FormCreate());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.notice.arg(folder.Path("Att2003.db")));
    }
}

// A database file with one page overwritten that the tool's start would not read
// otherwise: the start reads every page and tells it once in the user's language, naming
// the file, and the file is left as it was.
TEST(UsbWindow, AnOverwrittenPageIsToldAtTheStartAndTheFileIsLeftAsItWas)
{
    const struct {
        int language;
        const char* file;   // the tool's language file, none for its built-in texts
        QString notice;
    } cases[] = {
        {1, nullptr, QString::fromUtf8("数据库文件已损坏：%1。在用备份替换它之前，本程序不再向其中写入任何数据。")},
        {2, "EB8222_U.en", "The database file is damaged: %1. Until it is replaced with a backup, nothing is written into it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TUsbFolder folder;
        if (c.file) QFile::copy(UsbResourceFile(c.file), AppPath + c.file);
        IniFile(AppPath + "RODedir.dat").writeString("SYSCONTROL", "Language", QString::number(c.language));
        const QString file = folder.Path("Att2003.db");
        qint64 page = 0, pageSize = 0;
        {
            ::TDM dm;
            ASSERT_TRUE(dm.Open(folder.ConnStr()));
            std::array<TStatusItem, 16> statuses;
            ASSERT_TRUE(LoadStatusTable(dm, statuses));   // seeded, as the main program's start leaves them
            page = RunSql(dm.Database(), "select rootpage from sqlite_master where name='Checkinout'").Value().toLongLong();
            pageSize = RunSql(dm.Database(), "PRAGMA page_size").Value().toLongLong();
        }
        QByteArray before;
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
            ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
            ASSERT_TRUE(f.seek(0));
            before = f.readAll();
        }
        QCoreApplication::processEvents();
        TBoxRecorder boxes;
        {
            usbtool::TDM dm;
            TFrmMain form(dm);
            ASSERT_TRUE(form.FormCreate());
            form.FormShow();
            QCoreApplication::processEvents();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, c.notice.arg(file));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == before);
    }
}

TEST(UsbWindow, ImportPageReadsAttendanceIntoCheckinout)
{
    Window w;
    w.Exec("insert into Userinfo(Userid,Name) values('1001','A')");
    const QString file = w.StickFolder("12345") + "A.KQ";
    WriteBytes(file, StickFileBytes(2, AttBytes(1001, 0, 1, 0) + AttBytes(1001, 0, 1, 0)));
    w.picker.files.push_back(file);
    w.form.SpeedButton1->click();
    EXPECT_EQ(w.form.Edit1->text(), QDir::toNativeSeparators(file));
    w.form.Button1->click();
    EXPECT_EQ(Untimed(w.Memo(w.form.Memo1)),
              QStringList({"", QString::fromUtf8("[t] 开始读取考勤记录……"), "",
                           QString::fromUtf8("重复记录：1001 2000-01-02 00:00:00"), "",
                           QString::fromUtf8("考勤记录总数：2 ；读取成功：1"), "",
                           QString::fromUtf8("[t] 读取考勤记录完成！")}));
    EXPECT_EQ(w.Rows("select Userid,CheckTime,CheckType,Sensorid from Checkinout"),
              QStringList{"1001|2000-01-02 00:00:00|0|12345"});
    EXPECT_TRUE(w.form.PageControl1->isEnabled());
    EXPECT_TRUE(w.boxes.boxes.empty());
}

TEST(UsbWindow, StoppedImportEndsWithWhatItStored)
{
    // Time passes as the records are read: the window gets its passes, and the stop
    // comes at the first.
    TSteppingClock clock(ImportTurnMs);
    Window w;
    w.Exec("insert into Userinfo(Userid,Name) values('1001','A')");
    const QString file = w.StickFolder("12345") + "A.KQ";
    constexpr int total = 2005;
    QByteArray records;
    for (int i = 0; i < total; ++i) records += AttBytes(1001, quint32(60 * i), 1, 0);
    WriteBytes(file, StickFileBytes(total, records));
    w.form.Edit1->setText(file);
    EXPECT_FALSE(w.form.SP_Stop->isEnabled());
    // The user presses the stop button while the import runs.
    QTimer::singleShot(0, w.form.SP_Stop, [&] {
        EXPECT_TRUE(w.form.SP_Stop->isEnabled());
        w.form.SP_Stop->click();
    });
    w.form.Button1->click();
    const int stored = w.Scalar("select count(*) from Checkinout").toInt();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, total);
    EXPECT_EQ(Untimed(w.Memo(w.form.Memo1)).mid(4),
              QStringList({QString::fromUtf8("考勤记录总数：%1 ；读取成功：%2").arg(total).arg(stored), "",
                           QString::fromUtf8("[t] 读取已停止，已保存：%1").arg(stored)}));
    EXPECT_FALSE(w.form.SP_Stop->isEnabled());
    EXPECT_TRUE(w.boxes.boxes.empty());

    // A database error stops it too, and is told.
    w.Exec("create trigger refuse before insert on Checkinout begin select raise(abort, 'disk trouble'); end");
    w.Exec("delete from Checkinout");
    w.form.Button1->click();
    const QStringList memo = Untimed(w.Memo(w.form.Memo1));
    EXPECT_TRUE(memo[3].startsWith(QString::fromUtf8("读取已停止：")) && memo[3].contains("disk trouble")) << memo[3].toStdString();
    EXPECT_EQ(memo.last(), QString::fromUtf8("[t] 读取已停止，已保存：0"));
    ASSERT_EQ(w.boxes.boxes.size(), 1u);
    EXPECT_TRUE(w.form.PageControl1->isEnabled());
}

// The fingerprint import gives the window a pass as time goes by, however few records
// it has: the bar moves with the records, and a Stop pressed meanwhile is taken at the
// next record.
TEST(UsbWindow, FingerprintImportMovesTheBarAndTakesAStopAtTheNextRecord)
{
    TSteppingClock clock(ImportTurnMs);
    Window w;
    const QString file = w.StickFolder("9") + "A.ZW";
    QByteArray records;
    for (int id = 1; id <= 40; ++id) records += FingerRecordBytes(quint64(1000 + id), 1, QByteArray(FingerTemplatesSize, 'a'));
    WriteBytes(file, StickFileBytes(40, records));
    w.form.Edit3->setText(file);
    QList<int> bar;
    QObject::connect(w.form.Gauge1, &QProgressBar::valueChanged, w.form.Gauge1, [&](int value) {
        bar << value;
        // The user presses Stop once the bar shows the tenth record.
        if (value == 10) QTimer::singleShot(0, w.form.SP_Stop, [&] { w.form.SP_Stop->click(); });
    });
    w.form.Button3->click();
    ASSERT_GE(bar.size(), 10);
    EXPECT_EQ(bar.mid(0, 10), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const QStringList memo = Untimed(w.Memo(w.form.Memo1));
    EXPECT_TRUE(memo.contains(QString::fromUtf8("指纹模板总数：40 ；读取成功：10"))) << memo.join('\n').toStdString();
    EXPECT_EQ(memo.last(), QString::fromUtf8("[t] 读取已停止，已保存：10"));
    EXPECT_TRUE(QFile::exists(TemplateFilePath(1010, 0)));
    EXPECT_FALSE(QFile::exists(TemplateFilePath(1011, 0)));
    EXPECT_TRUE(w.boxes.boxes.empty());
}

TEST(UsbWindow, ImportRefusesAFolderWithoutSerialAndABadFile)
{
    Window w;
    w.form.Memo1->setPlainText("kept");
    QDir().mkpath(AppPath + "stick/ABC");
    WriteBytes(AppPath + "stick/ABC/A.KQ", StickFileBytes(0, {}));
    w.form.Edit1->setText(AppPath + "stick/ABC/A.KQ");
    w.form.Button1->click();
    ASSERT_EQ(w.boxes.boxes.size(), 1u);
    EXPECT_EQ(w.boxes.boxes[0].text, QString::fromUtf8("选择的目录不包含机器序列号！"));
    EXPECT_EQ(w.boxes.boxes[0].flags, 0x20u);
    EXPECT_EQ(w.form.Memo1->toPlainText(), "kept");

    const QString bad = w.StickFolder("7") + "B.KQ";
    WriteBytes(bad, StickFileBytes(3, AttBytes(1, 1, 1, 1)));
    w.form.Edit1->setText(bad);
    w.form.Button1->click();
    ASSERT_EQ(w.boxes.boxes.size(), 2u);
    EXPECT_TRUE(w.boxes.boxes[1].text.startsWith(QString::fromUtf8("文件内容不正确！")));
    EXPECT_TRUE(w.boxes.boxes[1].text.contains(QDir::toNativeSeparators(bad)));
    EXPECT_TRUE(w.form.PageControl1->isEnabled());
}

TEST(UsbWindow, ExportPageListsATerminalsStaffAndExportsTheSelection)
{
    Window w;
    w.Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid) values('1','a','12','',3,1,6,2)");
    w.Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,Groupid,UserFlag,Deptid) values('2','b','','9',1,1,6,2)");
    w.Exec("insert into Userinfo(Userid,Name) values('3','c')");
    w.Exec("insert into FingerClient(Clientid,ClientNumber) values(555,'7')");
    w.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1','7',3)");
    w.Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('2','7',1)");
    w.form.Edit5->setText("555");
    w.form.Button9->click();
    EXPECT_EQ(w.form.FClientNumber, 7);
    EXPECT_EQ(w.dm.MemTab2.RecordCount(), 2);
    w.form.Edit5->clear();
    w.form.Button9->click();
    EXPECT_EQ(w.dm.MemTab2.RecordCount(), 3);

    w.form.Button12->click();   // nothing selected
    ASSERT_EQ(w.boxes.boxes.size(), 1u);
    EXPECT_EQ(w.boxes.boxes[0].text, QString::fromUtf8("尚未选择人员！"));

    // Sorted by the user on the name, descending: the export follows the order shown.
    w.form.cxGridDBTableView1->sortByColumn(2, Qt::DescendingOrder);
    w.form.Button10->click();
    const QString folder = w.StickFolder("555");
    w.picker.folders.push_back(folder);
    w.form.RB1->setChecked(true);
    w.form.Button12->click();
    const QByteArray yg = ReadBytes(folder + "bak.yg");
    ASSERT_EQ(yg.size(), 3 + 3 * 27);
    EXPECT_EQ(yg.mid(3, 5).toHex(), QByteArray("0000000003"));
    EXPECT_EQ(yg.mid(3 + 27 + 5 + 3, 3).toHex(), QByteArray("000009"));
    EXPECT_EQ(ReadBytes(folder + "bak.zw").toHex(), QByteArray("000000"));
    const QStringList memo = Untimed(w.Memo(w.form.Memo3));
    EXPECT_EQ(memo.mid(3), QStringList({QString::fromUtf8("人员信息保存到：") + QDir::toNativeSeparators(folder + "bak.yg"),
                                        QString::fromUtf8("指纹信息保存到：") + QDir::toNativeSeparators(folder + "bak.zw"),
                                        QString::fromUtf8("人员总数：3 ；导出成功：3 ；未导出：0 ；指纹模板：0"),
                                        "", QString::fromUtf8("[t] 导出记录完成！")}));
}

TEST(UsbWindow, NameEditorPageAnalysesAndUpdatesTheFile)
{
    Window w;
    w.Exec("insert into Userinfo(Userid,Name) values('5','Neu')");
    const QString file = w.StickFolder("77") + "S.YG";
    TStickStaff staff;
    staff.UserId = 5;
    staff.Name = "Alt";
    QByteArray record(27, '\0');
    int problems = 0;
    ASSERT_TRUE(EncodeStickStaff(staff, 27, reinterpret_cast<quint8*>(record.data()), &problems));
    WriteBytes(file, StickFileBytes(1, record));

    w.form.Button5->click();   // nothing analysed, nothing selected
    ASSERT_EQ(w.boxes.boxes.size(), 1u);
    EXPECT_EQ(w.boxes.boxes[0].text, QString::fromUtf8("尚未选择人员！"));
    EXPECT_FALSE(QFileInfo::exists(file + ".bk1"));

    w.picker.files.push_back(file);
    w.form.SpeedButton4->click();
    w.form.Button4->click();
    EXPECT_EQ(w.form.cxGrid2DBTableView1->model()->rowCount(), 1);
    EXPECT_EQ(Untimed(w.Memo(w.form.Memo2)).last(), QString::fromUtf8("[t] 分析人员资料完成！"));
    w.form.Button6->click();
    w.form.Button5->click();
    EXPECT_EQ(ReadBytes(file).mid(3 + 11, 10), QByteArray("Neu").leftJustified(10, '\0'));
    EXPECT_TRUE(QFileInfo::exists(file + ".bk1"));
    EXPECT_EQ(Untimed(w.Memo(w.form.Memo2)).last(), QString::fromUtf8("[t] 更新姓名完成！"));
    EXPECT_EQ(w.boxes.boxes.size(), 1u);
}

TEST(UsbWindow, SecondStartEndsAtOnceWithoutAWindow)
{
    // This process holds the tool's guard, as a running copy would.
    ASSERT_TRUE(AcquireSingleInstance("EB8222_U_2009-03"));
    QProcess tool;
    tool.start(QStringLiteral(HORVANE_BIN_DIR "/EB8222_U"), {});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
}

namespace {

// The pickers start on the first stick: here the database's own folder.
struct DatabaseFolderAsStick : IRemovableDrives {
    QString folder;
    explicit DatabaseFolderAsStick(QString f) : folder(std::move(f)) { setRemovableDrives(this); }
    ~DatabaseFolderAsStick() override { setRemovableDrives(nullptr); }
    QStringList mountPoints() const override { return {folder}; }
};

} // namespace

// The file and the folder picker, opened for real on the database's folder, listed and
// closed: the tool keeps its locks on the database file and its shared-memory file.
TEST(UsbWindow, PickersLeaveTheDatabaseLocksAsTheyWere)
{
    TUsbDatabase t;
    const QString db = t.Path("Att2003.db");
    t.Exec("insert into Dept(DeptName) values('wal')");
    QFile listed(t.Path("GLOG.txt"));   // a file that the file picker lists
    ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    listed.close();
    DatabaseFolderAsStick stick(QFileInfo(db).absolutePath());
    ExpectDialogsKeepDatabaseLocks(db, {{"file", [] { filePicker().OpenFile(nullptr, "Attendance|*.txt"); }},
                                        {"folder", [] { filePicker().SelectDirectory(nullptr, "Folder"); }}});
}
