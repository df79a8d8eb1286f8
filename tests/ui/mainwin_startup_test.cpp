// Start-up of the main window: the database step, the saved language, the login.
#include "ui/window/MainControllers.h"
#include "ui/GuiTestSupport.h"
#include "CharacterSetLocales.h"
#include "FileOpenCount.h"
#include "OtherProgram.h"
#include "OtherUser.h"
#include "SmallDisk.h"
#include "TestDatabases.h"
#include "ui/Screenshot.h"
#include "platform/SystemReason.h"

#include "core/gui/UnitLogin.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/dialogs/staff/UnitInputDept.h"
#include "core/Pwdcry.h"
#include "core/UnitDM.h"
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"
#include "core/TemplateOwnerTable.h"
#include "core/WholeFileCheck.h"
#include "terminal/formats/TemplateFolder.h"
#include "ui/window/BusyGuard.h"
#include "terminal/LinkLayer.h"
#include <QSqlQuery>

#include <QAction>
#include <QDateEdit>
#include <QDirIterator>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include "ui/widgets/RibbonBar.h"
#include "ui/widgets/TerminalList.h"
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace {

const QString kLinkDBError = QString::fromUtf8("数据库连接失败，请重新配置数据库！");
// The advice for a database file or folder that cannot be written, by the system's reason.
QString NotWritableAdvice(int reason)
{
    return reason == EROFS ? QString::fromUtf8("数据库连接失败：数据库所在的卷以只读方式挂载。请把数据库移到可写的位置并重新配置，"
                                               "或把该卷重新挂载为可写后再试！")
                           : QString::fromUtf8("数据库连接失败，请让运行本软件的用户获得写入权限后再试！");
}
const QString kBadDatabase = "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=/nonexistent-horvane/no/Att2003.db\n";

struct StartupFixture : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    QString savedPwd = AdminPwd;
    StartupFixture() { AdminPwd.clear(); }
    ~StartupFixture() override
    {
        AdminPwd = savedPwd;
        DM->Close();
    }
    // A settings file whose administrator password is "right", held as start-up holds it.
    void RequirePassword(const QString& settings = "[SYSCONTROL]\n")
    {
        AdminPwd = MakePasswordVerifier("right");
        folder.write("RODedir.dat", settings + "AdminPwd=" + AdminPwd + "\n");
    }
    int Count(const QString& text) const
    {
        return int(std::count_if(boxes.boxes.begin(), boxes.boxes.end(),
                                 [&](const TRecordedBox& b) { return b.text == text; }));
    }
    // The database notices, whatever reason follows the program's words.
    int DatabaseNotices() const
    {
        return int(std::count_if(boxes.boxes.begin(), boxes.boxes.end(),
                                 [&](const TRecordedBox& b) { return b.text.startsWith(kLinkDBError); }));
    }
};

TEST_F(StartupFixture, DatabaseThatDoesNotOpenGivesOneNoticeAndTheWindowStillOpens)
{
    folder.write("RODedir.dat", kBadDatabase);
    ASSERT_TRUE(QFile::setPermissions(folder.file("RODedir.dat"), QFileDevice::Permissions(0x6644)));
    TFrmMain w;
    EXPECT_TRUE(w.FormCreate(folder.path()));
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The notice says why, under the program's words.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(kLinkDBError + "\n")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains("/nonexistent-horvane/no")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].caption, MsgCaption1);
    EXPECT_EQ(boxes.boxes[0].flags, 0x20u);
    EXPECT_FALSE(w.DBConnected);
    EXPECT_FALSE(Find<QTreeWidget>(w, "cxTreeView2")->topLevelItem(0)->isExpanded());   // step 19 not reached
    EXPECT_EQ(AppPath, folder.path() + "/");
    // A settings file written before the first start is closed to others at once.
    EXPECT_EQ(QFile::permissions(folder.file("RODedir.dat")) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    w.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(boxes.boxes.size(), 1u);              // the show handler adds no second error
    EXPECT_FALSE(w.Terminals().S_SetRing->isVisible());         // but applies the terminal-family profile
    EXPECT_EQ(Find<QStackedWidget>(w, "Panel1")->currentWidget(), Find<QPlainTextEdit>(w, "cx_info"));
    EXPECT_EQ(w.CurrentTab(), TFrmMain::TabTerminals);   // the ribbon opens over the view it shows
}

// A database server that is stopped is told as down, named with the client library's
// reason, with the advice to try again once it is back: nothing in the settings is wrong.
// One that refused the settings (a password, a database) asks for them to be set again.
// Either never opened: what reads the database later without a command (an area of the
// terminal tree) gives the start's notice again, never a connection that was lost.
TEST_F(StartupFixture, AServerThatNeverOpenedIsToldWithItsReasonNeverAsLost)
{
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) GTEST_SKIP() << "no QPSQL driver";
    QString whyNot;
    const QString server = TestServerConnStr(&whyNot);
    TConnectionParams p;
    const bool withServer = !server.isEmpty() && ParseConnectionString(server, &p);
    const QString at = QStringLiteral("Provider=QPSQL;Host=%1;Port=%2;").arg(p.Host).arg(p.Port);
    const QString down = QString::fromUtf8("数据库服务器没有应答，请在它恢复运行后再试！\n");
    const struct {
        const char* what;
        QString connStr;
        QString advice;
        QStringList named;   // in the reason
    } cases[] = {
        {"stopped", StoppedServerConnStr(), down, {"127.0.0.1", "refused"}},
        {"refused password", at + "Database=" + p.Database + ";User ID=" + p.UserName + ";Password=wrong",
         kLinkDBError + "\n", {"password"}},
        {"unknown database", at + "Database=horvane_no_such;User ID=" + p.UserName + ";Password=" + p.Password,
         kLinkDBError + "\n", {"horvane_no_such"}},
    };
    for (const auto& c : cases) {
        if (c.advice != down && !withServer) continue;
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=" + c.connStr + "\n");
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
        w.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const QString notice = boxes.boxes[0].text;
        EXPECT_TRUE(notice.startsWith(c.advice)) << notice.toStdString();
        for (const QString& named : c.named)
            EXPECT_TRUE(notice.contains(named, Qt::CaseInsensitive)) << named.toStdString() << ": " << notice.toStdString();

        auto* areas = Find<QTreeWidget>(w, "cxTreeView2");
        areas->setCurrentItem(areas->topLevelItem(0));
        w.Terminals().cxTreeView2Click();
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[1].text.toStdString(), notice.toStdString());
        DM->Close();
    }
    if (!withServer) GTEST_SKIP() << "settings refused by a server not tried: " << whyNot.toStdString();
}

// The first start after the update on a folder whose markers are the previous version's
// links: the start leaves them (they bind as files do), the window shows, and then they
// are made files holding the same values, the window answering between them under the
// hold a command puts on it.
TEST_F(StartupFixture, ThePreviousVersionsLinkMarkersAreMadeFilesOnceTheWindowShows)
{
    constexpr int persons = 120;
    folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + folder.file("Att2003.db") + "\n");
    QHash<QString, QByteArray> values;   // marker name: its value
    {
        TFrmMain first;
        ASSERT_TRUE(first.FormCreate(folder.path()));
        for (int id = 1; id <= persons; ++id) {
            ASSERT_TRUE(RunSql(DM->Database(), "insert into Userinfo(Userid,Name) values(?,?)",
                               {QString::number(id), QString("P%1").arg(id)}).Ok);
            ASSERT_TRUE(TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).Write(QString::number(id), 1, TFingerTemplate{}));
        }
    }
    DM->Close();
    for (QDirIterator it(folder.file("Template"), {"*.key"}, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        QFile marker(path);
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
        const QByteArray value = marker.readAll();
        marker.close();
        values.insert(QFileInfo(path).fileName(), value);
        ASSERT_TRUE(QFile::remove(path) && QFile::link(QString::fromLatin1(value), path));
    }
    ASSERT_EQ(values.size(), persons);
    const auto links = [&] {
        int n = 0;
        for (const QString& name : values.keys()) n += QFileInfo(folder.file("Template/" + name)).isSymLink();
        return n;
    };

    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path()));
    ASSERT_EQ(w.StartupResult(), TFrmMain::TStartup::Complete);
    EXPECT_EQ(links(), persons) << "the start left them for after the showing";
    const auto fingers = TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).Fingers();
    ASSERT_TRUE(fingers);
    EXPECT_EQ(fingers->size(), persons) << "each person keeps their finger meanwhile";

    // Each pass of the event loop during the rewrite.
    int midway = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const int left = links();
        if (left == 0 || left == persons) return;
        ++midway;
        EXPECT_TRUE(Busy);
        EXPECT_FALSE(w.Ribbon()->isEnabled());
    });
    look.start(0);
    w.show();
    for (int pass = 0; pass < 100 && links() > 0; ++pass) QCoreApplication::processEvents();
    look.stop();
    EXPECT_EQ(links(), 0);
    EXPECT_GT(midway, 0) << "the window answered during the rewrite";
    EXPECT_FALSE(Busy);
    EXPECT_TRUE(w.Ribbon()->isEnabled());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QFile marker(folder.file("Template/" + it.key()));
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << it.key().toStdString();
        EXPECT_EQ(marker.readAll(), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(boxes.boxes.size(), 0u);
    EXPECT_FALSE(w.Memo()->toPlainText().contains(QString::fromUtf8("尚未更新为新格式"))) << w.Memo()->toPlainText().toStdString();
}

// The notice gives the reason with the advice that fits it: setting the database again
// helps neither a full disk, nor a folder that this user cannot write, nor another
// program's lock; like a file or folder that cannot be written, a full disk names the
// database file, or its folder when none was made yet. The disk is a small file system
// of its own (only root may mount one),
// as is the folder that root cannot write; the lock is another program's, in its own process.
TEST_F(StartupFixture, TheDatabaseNoticeGivesTheAdviceThatFitsItsReason)
{
    const TSmallDisk small, smallEmpty;   // the database made before the disk filled, never made
    const TUnwritableFolder empty, withDatabase;   // the database never made, made before
    ASSERT_TRUE(empty.Path().isEmpty() || empty.MakeUnwritable());
    const auto notWritable = [](const TUnwritableFolder& unwritable) {
        return NotWritableAdvice(unwritable.Errno()) + QString::fromUtf8("\n无法写入数据库所在的文件夹：") +
               unwritable.Path() + QString::fromUtf8("（") + QString::fromLocal8Bit(std::strerror(unwritable.Errno())) +
               QString::fromUtf8("）");
    };
    const auto restore = qScopeGuard([saved = DM->BusyTimeoutMs] { DM->BusyTimeoutMs = saved; });
    DM->BusyTimeoutMs = 50;
    struct Case {
        const char* name;
        QString file;
        // Made ready by a start that opens it, then kept from opening while the next start runs.
        std::function<std::shared_ptr<void>(const QString& file)> hinder;
        QString text;
    };
    const Case cases[] = {
        {"full disk", small.Mounted() ? small.FilePath("Att2003.db") : QString(),
         [&](const QString&) {
             small.Fill();
             return std::shared_ptr<void>();
         },
         QString::fromUtf8("数据库连接失败，请在磁盘上腾出空间后再试！\n无法写入数据库文件：") + small.FilePath("Att2003.db") +
             QString::fromUtf8("（") + SystemReason(ENOSPC) + QString::fromUtf8("）")},
        {"full disk, no database yet", smallEmpty.Mounted() ? smallEmpty.FilePath("Att2003.db") : QString(), nullptr,
         QString::fromUtf8("数据库连接失败，请在磁盘上腾出空间后再试！\n无法写入数据库所在的文件夹：") + smallEmpty.Path() +
             QString::fromUtf8("（") + SystemReason(ENOSPC) + QString::fromUtf8("）")},
        {"locked", folder.file("Att2003.db"),
         [](const QString& file) {
             EXPECT_EQ(TOtherProgram(file).Run("PRAGMA journal_mode=DELETE"), "ok");
             auto other = std::make_shared<TOtherProgram>(file);
             EXPECT_EQ(other->Run("BEGIN EXCLUSIVE"), "ok");
             return std::shared_ptr<void>(other);
         },
         QString::fromUtf8("数据库连接失败！\n数据库被其他程序锁定，记录无法保存。请关闭占用数据库的程序后再试。")},
        {"folder not writable, no database yet", empty.Path().isEmpty() ? QString() : empty.Path() + "/Att2003.db",
         nullptr, notWritable(empty)},
        {"folder not writable, database there",
         withDatabase.Path().isEmpty() ? QString() : withDatabase.Path() + "/Att2003.db",
         [&](const QString&) {
             EXPECT_TRUE(withDatabase.MakeUnwritable());
             return std::shared_ptr<void>();
         },
         notWritable(withDatabase)},
        {"file not writable, folder writable", folder.file("Att2003.db"),
         [](const QString& file) {
             auto unwritable = std::make_shared<TUnwritableFile>(file);
             EXPECT_TRUE(unwritable->Made());
             return std::shared_ptr<void>(unwritable);
         },
         NotWritableAdvice(::geteuid() == 0 ? EROFS : EACCES) + QString::fromUtf8("\n无法写入数据库文件：") +
             folder.file("Att2003.db") + QString::fromUtf8("（") +
             SystemReason(::geteuid() == 0 ? EROFS : EACCES) + QString::fromUtf8("）")},
        {"other", "/nonexistent-horvane/no/Att2003.db", nullptr,
         kLinkDBError + QString::fromUtf8("\n数据库所在的文件夹不存在：/nonexistent-horvane/no")},
    };
    smallEmpty.Fill();
    QStringList leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.isEmpty()) {
            leftOut << c.name;
            continue;
        }
        folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + c.file + "\n");
        std::shared_ptr<void> hindrance;
        if (c.hinder) {
            {
                TFrmMain first;
                ASSERT_TRUE(first.FormCreate(folder.path()));
                ASSERT_EQ(first.StartupResult(), TFrmMain::TStartup::Complete);
            }
            DM->Close();
            hindrance = c.hinder(c.file);
        }
        boxes.boxes.clear();
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text) << boxes.boxes[0].text.toStdString();
    }
    if (!leftOut.isEmpty()) GTEST_SKIP() << "no small file system can be mounted here (not root), not run: "
                                         << leftOut.join("; ").toStdString();
}

// The advice for a database that cannot be written fits the system's reason, in each
// shipped language: write access where this user lacks it, another place or the volume
// mounted writable where it is mounted read-only, which no access right cures. The
// start-up above meets the reason this machine can make for real (root: a read-only
// mount; anyone else: a file mode); here each reason is given where the notice is made.
TEST_F(StartupFixture, TheAdviceForADatabaseThatCannotBeWrittenFitsTheReason)
{
    const QString permission = NotWritableAdvice(EACCES), readOnly = NotWritableAdvice(EROFS);
    const QString englishPermission =
        "Cannot connect to the database. Give the user who runs the program write access and try again.";
    const QString englishReadOnly = "Cannot connect to the database: the volume it is on is mounted read-only. Move the "
                                    "database to a writable place and set it there, or mount the volume writable, and "
                                    "try again.";
    struct Case {
        const char* language;   // none: the built-in texts
        int reason;
        QString advice;
    };
    const Case cases[] = {
        {nullptr, EACCES, permission},      {nullptr, EPERM, permission},      {nullptr, EROFS, readOnly},
        {"Chinese", EACCES, permission},    {"Chinese", EROFS, readOnly},
        {"English", EACCES, englishPermission}, {"English", EPERM, englishPermission}, {"English", EROFS, englishReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "built-in") + " " + std::strerror(c.reason));
        if (c.language) ASSERT_TRUE(folder.UseShippedLanguage(c.language));
        else CurrentLanguageName = "none";
        EXPECT_EQ(NotConnectedNotice(NotWritableFailure(c.reason), "why"), c.advice + "\nwhy");
    }
}

// A database file cut short is told at the start in the program's own words, in each
// shipped language: the advice to put a backup in its place, and the file named; never
// SQLite's English ("database disk image is malformed").
TEST_F(StartupFixture, ADamagedDatabaseIsToldInTheUsersLanguage)
{
    const QString file = folder.file("Att2003.db");
    const struct {
        const char* language;
        QString notice;
    } cases[] = {
        {"Chinese", QString::fromUtf8("数据库连接失败，请用备份替换损坏的数据库文件，或重新配置数据库！\n数据库文件已损坏：") + file},
        {"English", "Cannot connect to the database. Replace the damaged database file with a backup, or set the database "
                    "again.\nThe database file is damaged: " + file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QFile::remove(file);
        ASSERT_TRUE(folder.UseShippedLanguage(c.language));
        folder.write("RODedir.dat", QString("[System]\nLanguage=%1\n[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=%2\n")
                                        .arg(c.language, file));
        {
            TFrmMain first;
            ASSERT_TRUE(first.FormCreate(folder.path()));
            ASSERT_EQ(first.StartupResult(), TFrmMain::TStartup::Complete);
        }
        DM->Close();
        ASSERT_TRUE(CutDatabaseShort(file));
        boxes.boxes.clear();
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.notice) << boxes.boxes[0].text.toStdString();
        // A command tries it again, and is refused the same way: neither leaves a file beside it.
        EXPECT_FALSE(DatabaseReady(&w));
        EXPECT_EQ(boxes.boxes.size(), 2u);
        // An area of the terminal tree, read without a command: the same words, no server's.
        auto* areas = Find<QTreeWidget>(w, "cxTreeView2");
        areas->setCurrentItem(areas->topLevelItem(0));
        w.Terminals().cxTreeView2Click();
        ASSERT_EQ(boxes.boxes.size(), 3u);
        EXPECT_EQ(boxes.boxes[2].text, c.notice) << boxes.boxes[2].text.toStdString();
        for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(QFile::exists(file + side)) << side;
    }
}

// One page of the staff table overwritten before the start: the steps of the start and
// the views that meet the damage (the staff grid at the showing and again on its tab)
// add no box of their own. The user is told once, in the one notice, and no second box
// stands open beside it.
TEST_F(StartupFixture, ADamagedPageFoundAtTheStartIsToldInOneBox)
{
    const QString file = folder.file("Att2003.db");
    folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + file + "\n");
    qint64 page = 0, pageSize = 0;
    {
        TFrmMain first;
        ASSERT_TRUE(first.FormCreate(folder.path()));
        ASSERT_TRUE(RunSql(DM->Database(), "insert into FingerClient(Clientid,ClientNumber,ClientName,Linkmode,IPaddress) "
                                           "values(7,'7','Gate',1,'127.0.0.1')").Ok);
        for (int i = 1; i <= 50; ++i)
            ASSERT_TRUE(RunSql(DM->Database(), "insert into Userinfo(Userid,Name,Deptid) values(?,?,1)",
                               {QString::number(i), QString("P%1").arg(i)}).Ok);
        page = RunSql(DM->Database(), "select rootpage from sqlite_master where name='Userinfo'").Value().toLongLong();
        pageSize = RunSql(DM->Database(), "PRAGMA page_size").Value().toLongLong();
    }
    DM->Close();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
    }
    // Each box records whether another stood open when it came.
    int openAtOnce = 0, open = 0;
    SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned flags) {
        boxes.boxes.push_back({text, caption, flags});
        openAtOnce = std::max(openAtOnce, ++open);
        QCoreApplication::processEvents();
        --open;
        return int(IDOK);
    });
    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path()));
    w.show();
    QCoreApplication::processEvents();
    w.Ribbon()->setCurrentIndex(TFrmMain::TabStaff);
    QCoreApplication::processEvents();
    const QString notice = QString::fromUtf8("数据库文件已损坏：") + file +
                           QString::fromUtf8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。");
    QStringList texts;
    for (const TRecordedBox& b : boxes.boxes) texts << b.text;
    EXPECT_EQ(texts, QStringList{notice});
    EXPECT_EQ(openAtOnce, 1);
    EXPECT_EQ(w.Rows().Count(), 1);   // the terminal list is read from its own pages
}

// A start whose database file cannot be written: each command meanwhile says why, with
// the start's advice, not "set the database again". Once write access is back, the next
// command connects as after a server's restart, the start-up's skipped steps run, and
// what a command stores is stored.
TEST_F(StartupFixture, ACommandConnectsOnceTheReasonTheStartHadNoDatabaseHasGone)
{
    const QString file = folder.file("Att2003.db");
    folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + file + "\n");
    {
        TFrmMain first;
        ASSERT_TRUE(first.FormCreate(folder.path()));
        ASSERT_EQ(first.StartupResult(), TFrmMain::TStartup::Complete);
        ASSERT_TRUE(RunSql(DM->Database(), "insert into FingerClient(Clientid,ClientNumber,ClientName,Linkmode,IPaddress) "
                                           "values(7,'7','Gate',1,'127.0.0.1')").Ok);
    }
    DM->Close();
    auto unwritable = std::make_unique<TUnwritableFile>(file);
    if (!unwritable->Made()) GTEST_SKIP() << "no read-only file can be had here";
    boxes.boxes.clear();
    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path()));
    ASSERT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const QString startNotice = boxes.boxes[0].text;
    EXPECT_TRUE(startNotice.startsWith(NotWritableAdvice(unwritable->Errno()) + "\n")) << startNotice.toStdString();

    QAction* search = Find<QAction>(w, "S_SearchU");
    for (int i = 0; i < 2; ++i) {
        boxes.boxes.clear();
        search->trigger();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, startNotice);
    }
    EXPECT_FALSE(w.DBConnected);
    EXPECT_EQ(w.Rows().Count(), 0);

    unwritable.reset();
    boxes.boxes.clear();
    search->trigger();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(w.DBConnected);
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::Complete);
    EXPECT_EQ(w.Rows().Count(), 1);   // the terminal list, loaded now
    auto* tree = Find<QTreeWidget>(w, "cxTreeView1");
    ASSERT_GT(tree->topLevelItemCount(), 0);   // the departments, shown now

    // A command that stores.
    tree->setCurrentItem(tree->topLevelItem(0));
    SetDialogExecHook([](QDialog& d) {
        auto& box = dynamic_cast<TFrmInputDept&>(d);
        box.Edit1->setText("East");
        box.S_OK->click();
        return box.result();
    });
    const auto unhook = qScopeGuard([] { SetDialogExecHook({}); });
    Find<QAction>(w, "S_AddD")->trigger();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(RunSql(DM->Database(), "select count(*) from Dept where DeptName='East'").Value().toInt(), 1);
}

// A start as a user who cannot write the database file, or a file SQLite keeps beside it
// (left by an older start in the file's read-only mode), names that file with the advice
// to get write access, and leaves nothing beside the database: once write access is
// given back, the next start stores. The program runs in a process of its own, as that
// user (root, whom no file mode stops, runs it as another user).
TEST_F(StartupFixture, AStartThatCannotWriteTheDatabaseLeavesNothingThatOutlivesTheReason)
{
    const QString file = folder.file("Att2003.db");
    folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + file + "\n");
    TOtherUser user;
    if (QString whyNot; !user.Own(folder.path(), HORVANE_PROBE, &whyNot)) GTEST_SKIP() << whyNot.toStdString();
    const auto start = [&](int* exitCode) { return user.Run(HORVANE_PROBE, {folder.path(), "--store-terminal"}, exitCode); };
    int exitCode = -1;
    QString out = start(&exitCode);
    ASSERT_EQ(exitCode, 0) << out.toStdString();   // the database is made, and stores
    const QStringList sideFiles{file + "-wal", file + "-shm", file + "-journal"};
    for (const QString& side : sideFiles) ASSERT_FALSE(QFile::exists(side)) << side.toStdString();
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions writable = readOnly | QFileDevice::WriteOwner;
    struct Case {
        const char* name;
        QString unwritable;
        const char* named;   // how the notice names it
    };
    const Case cases[] = {
        {"the database file", file, "无法写入数据库文件："},
        {"a log left beside it", file + "-wal", "无法写入数据库旁边的文件："},
        {"an index left beside it", file + "-shm", "无法写入数据库旁边的文件："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(c.unwritable)) {
            QFile side(c.unwritable);
            ASSERT_TRUE(side.open(QIODevice::WriteOnly));
            side.close();
            ASSERT_EQ(QProcess::execute("chown", {QString("%1:%1").arg(::geteuid() == 0 ? TOtherUser::NobodyId : ::geteuid()), c.unwritable}), 0);
        }
        ASSERT_TRUE(QFile::setPermissions(c.unwritable, readOnly));
        out = start(&exitCode);
        EXPECT_EQ(exitCode, 4) << out.toStdString();   // nothing stored
        EXPECT_TRUE(out.contains("box: " + NotWritableAdvice(EACCES) + "\n" + QString::fromUtf8(c.named) + c.unwritable +
                                 QString::fromUtf8("（") + SystemReason(EACCES) + QString::fromUtf8("）")))
            << out.toStdString();
        for (const QString& side : sideFiles)
            EXPECT_TRUE(side == c.unwritable || !QFile::exists(side)) << side.toStdString();

        ASSERT_TRUE(QFile::setPermissions(c.unwritable, writable));
        out = start(&exitCode);
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_TRUE(out.contains("stored")) << out.toStdString();
        EXPECT_FALSE(out.contains("box: ")) << out.toStdString();
    }
}

// What decides is whether SQLite can write the database as it stands, by its journal
// mode: left by another tool in rollback-journal mode in a folder this user cannot write
// (the file the user's own), SQLite must make its journal in that folder, so the start
// tells it and the database command refuses it, naming the folder; in WAL mode there it
// is told the same way. A WAL database with an empty read-only journal beside it, left
// by an older tool, stores: SQLite never writes that file. The program runs in a process
// of its own, as a user whom file modes stop.
TEST_F(StartupFixture, ADatabaseIsJudgedByWhatSQLiteWritesInItsJournalMode)
{
    const QString working = folder.file("Att2003.db");
    const QString kept = folder.file("kept");
    const QString file = kept + "/Att2003.db";
    const auto useDatabase = [&](const QString& database) {
        folder.write("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=" + database + "\n");
    };
    useDatabase(working);
    TOtherUser user;
    if (QString whyNot; !user.Own(folder.path(), HORVANE_PROBE, &whyNot)) GTEST_SKIP() << whyNot.toStdString();
    int exitCode = -1;
    QString out = user.Run(HORVANE_PROBE, {folder.path(), "--store-terminal"}, &exitCode);
    ASSERT_EQ(exitCode, 0) << out.toStdString();

    const QString folderRefused = NotWritableAdvice(EACCES) + QString::fromUtf8("\n无法写入数据库所在的文件夹：") + kept +
                                  QString::fromUtf8("（") + SystemReason(EACCES) + QString::fromUtf8("）");
    struct Case {
        const char* name;
        const char* journalMode;
        bool folderWritable;
        bool readOnlyJournal;   // an empty one beside the database, as an older tool leaves it
        bool refused;
    };
    const Case cases[] = {
        {"rollback journal, folder not writable", "DELETE", false, false, true},
        {"WAL, folder not writable", "WAL", false, false, true},
        {"WAL, a read-only journal beside it", "WAL", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(kept).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kept));
        {
            TDM maker;
            QString error;
            ASSERT_TRUE(maker.Open("Provider=QSQLITE;Data Source=" + file, &error)) << error.toStdString();
        }
        ASSERT_TRUE(SetJournalMode(file, c.journalMode));
        if (c.readOnlyJournal) {
            QFile journal(file + "-journal");
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(user.Give(kept));
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (c.readOnlyJournal) {
            ASSERT_TRUE(QFile::setPermissions(file + "-journal", QFileDevice::ReadOwner));
        }
        if (!c.folderWritable) {
            ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
        }

        useDatabase(file);
        out = user.Run(HORVANE_PROBE, {folder.path(), "--store-terminal"}, &exitCode);
        if (c.refused) {
            EXPECT_EQ(exitCode, 4) << out.toStdString();
            EXPECT_TRUE(out.contains("box: " + folderRefused + "\n")) << out.toStdString();
        } else {
            EXPECT_EQ(exitCode, 0) << out.toStdString();
            EXPECT_FALSE(out.contains("box: ")) << out.toStdString();
        }

        // The database command, from a start on the working database.
        useDatabase(working);
        out = user.Run(HORVANE_PROBE, {folder.path(), "--set-database", file}, &exitCode);
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_TRUE(out.contains("box: " + (c.refused ? folderRefused : QString::fromUtf8("数据库设置成功，需要重新登录软件！")) +
                                 "\n"))
            << out.toStdString();
        EXPECT_EQ(folder.read("RODedir.dat").contains("Data Source=" + file), !c.refused);
    }
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// After a start without its database, another one that the database command could not
// open is not kept: the next command tries the saved one again, never the refused one,
// even once that could open.
TEST_F(StartupFixture, ACommandAfterARefusedDatabaseTriesTheSavedOne)
{
    const QString later = folder.file("later");
    folder.write("RODedir.dat", kBadDatabase);
    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const QString atStart = boxes.boxes[0].text;
    SetPromptDataSourceHook([&](const QString&) { return "Provider=QSQLITE;Data Source=" + later + "/Att2003.db"; });
    const auto unhook = qScopeGuard([] { SetPromptDataSourceHook({}); });
    w.Settings().S_DBClick();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    ASSERT_TRUE(QDir().mkpath(later));   // the refused one could open now
    boxes.boxes.clear();
    Find<QAction>(w, "S_SearchU")->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, atStart);
    EXPECT_FALSE(DM->IsOpen());
    EXPECT_FALSE(QFile::exists(later + "/Att2003.db"));
}

TEST_F(StartupFixture, NoLanguageFileKeepsBuiltInTextsWithTheSuffix)
{
    folder.write("RODedir.dat", kBadDatabase + "[System]\nLanguage=Klingon\n");
    TFrmMain w;
    w.FormCreate(folder.path());
    EXPECT_EQ(Find<QComboBox>(w, "C_Language")->currentIndex(), -1);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("通讯软件 V3.8.1"));
    EXPECT_EQ(AppTitle, w.windowTitle());
    EXPECT_EQ(MsgCaption1, QString::fromUtf8("系统提示"));
    EXPECT_EQ(MsgCaption2, QString::fromUtf8("请确认..."));
    EXPECT_EQ(FontSet.FontSize, 9);
    EXPECT_EQ(w.pos(), QPoint(0, 0));
}

TEST_F(StartupFixture, SavedLanguageAndSchemeAreAppliedAtStartup)
{
    folder.write("RODedir.dat", kBadDatabase + "[System]\nLanguage=English\nStyle=Black\n");
    folder.write("Chinese.ini", "[LanguageOptions]\nFontSize=9\n");
    folder.write("English.ini",
                 "[LanguageOptions]\nFontName=DejaVu Sans\nFontSize=10\n"
                 "[FrmMain]\nFrmMain.Caption=Horvane Manager\nS_AddC.Caption=Add terminal\n"
                 "dxRibbon1Tab1.Caption=Terminals\n"
                 "[Message]\nMsgCaption1=Notice\n"
                 "[Resource]\nLinkDBError=No database\n");
    TFrmMain w;
    w.FormCreate(folder.path());
    EXPECT_EQ(Find<QComboBox>(w, "C_Language")->currentText(), "English");
    EXPECT_EQ(CurrentLanguageName, "English");
    EXPECT_EQ(w.windowTitle(), "Horvane Manager V3.8.1");
    EXPECT_EQ(AppTitle, "Horvane Manager");
    EXPECT_EQ(w.Terminals().S_AddC->text(), "Add terminal");
    EXPECT_EQ(w.Terminals().S_AddC->toolTip(), "Add terminal");   // the hint follows the new caption
    EXPECT_EQ(Find<QTabWidget>(w, "dxRibbon1")->tabText(0), "Terminals");
    EXPECT_EQ(MsgCaption1, "Notice");
    EXPECT_EQ(MsgCaption2, QString::fromUtf8("请确认..."));
    EXPECT_EQ(FontSet.FontName, "DejaVu Sans");
    EXPECT_EQ(w.font().pointSize(), 10);
    // The language was in force before the database step: its notice is translated.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("No database\n")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].caption, "Notice");
    EXPECT_EQ(w.ColorSchemeName(), "Black");
    EXPECT_TRUE(Find<QAction>(w, "S_Black")->isChecked());
}

// Every large button of the ribbon shows its whole caption at the smallest size that the
// window allows, in both shipped languages, on every tab: the widest line of its caption,
// with the button's frame, fits in its width.
TEST_F(StartupFixture, RibbonCaptionsReadWholeAtTheSmallestWindow)
{
    folder.write("RODedir.dat", kBadDatabase);
    for (const QString language : {"Chinese", "English"}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(folder.UseShippedLanguage(language));
        folder.write("RODedir.dat", kBadDatabase + "[System]\nLanguage=" + language + "\n");
        TFrmMain w;
        w.FormCreate(folder.path());
        ASSERT_EQ(CurrentLanguageName, language);
        w.show();
        Snapshot(w, qPrintable("ribbon-default-" + language));
        w.resize(1, 1);   // the window keeps its minimum
        auto* ribbon = Find<QTabWidget>(w, "dxRibbon1");
        QStringList cut;
        for (int tab = 0; tab < ribbon->count(); ++tab) {
            ribbon->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            if (w.layout()) w.layout()->activate();
            Snapshot(w, qPrintable(QString("ribbon-smallest-%1-tab%2").arg(language).arg(tab + 1)));
            for (QToolButton* b : ribbon->currentWidget()->findChildren<QToolButton*>()) {
                if (!b->property("largeButton").toBool() || !b->isVisible()) continue;
                int widest = 0;
                for (const QString& line : b->text().split('\n'))
                    widest = std::max(widest, b->fontMetrics().horizontalAdvance(line));
                if (widest + 6 > b->width())
                    cut << QString("%1 (%2 px for %3)").arg(b->text().replace('\n', ' ')).arg(b->width()).arg(widest + 6);
            }
        }
        EXPECT_TRUE(cut.isEmpty()) << "at " << w.width() << "x" << w.height() << ": " << cut.join("; ").toStdString();
        EXPECT_LE(w.width(), 883);   // the window may be made as small as before
        // The tab captions need no scrolling of their own.
        EXPECT_GE(ribbon->tabBar()->width(), ribbon->tabBar()->sizeHint().width());
        // A page wider than the window scrolls: its right arrow brings its last button in.
        ribbon->setCurrentIndex(TFrmMain::TabStaff);
        QCoreApplication::processEvents();
        auto* page = qobject_cast<QScrollArea*>(ribbon->currentWidget());
        ASSERT_NE(page, nullptr);
        auto* right = page->findChild<QToolButton*>("ribbonScrollRight");
        ASSERT_TRUE(page->widget()->width() > page->viewport()->width());
        ASSERT_TRUE(right->isVisible());
        for (int i = 0; i < 100 && right->isVisible(); ++i) right->click();
        const QList<QToolButton*> buttons = page->widget()->findChildren<QToolButton*>();
        QToolButton* last = *std::max_element(buttons.begin(), buttons.end(), [](QToolButton* a, QToolButton* b) {
            return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
        });
        EXPECT_LE(last->mapTo(page->viewport(), QPoint(last->width(), 0)).x(), page->viewport()->width());
        EXPECT_TRUE(page->findChild<QToolButton*>("ribbonScrollLeft")->isVisible());
        w.resize(883, 480);
        Snapshot(w, qPrintable("ribbon-883x480-staff-" + language));
        if (language == "English") {
            w.resize(1366, 768);
            QCoreApplication::processEvents();
            EXPECT_FALSE(right->isVisible());   // whole at a usual size: no arrows
        }
    }
}

TEST_F(StartupFixture, CaptionSuffixStaysSingleAcrossLanguageChanges)
{
    folder.write("RODedir.dat", kBadDatabase);
    folder.write("Alpha.ini", "[FrmMain]\nFrmMain.Caption=Alpha\n");
    folder.write("Beta.ini", "[FrmMain]\nS_DB.Caption=Database\n");
    TFrmMain w;
    w.FormCreate(folder.path());
    const int alpha = Find<QComboBox>(w, "C_Language")->findText("Alpha"), beta = Find<QComboBox>(w, "C_Language")->findText("Beta");
    for (int index : {beta, alpha, beta}) Find<QComboBox>(w, "C_Language")->setCurrentIndex(index);
    // Beta has no caption key: it keeps the caption shown, with one suffix.
    EXPECT_EQ(w.windowTitle(), "Alpha V3.8.1");
    EXPECT_EQ(AppTitle, "Alpha V3.8.1");
    EXPECT_EQ(w.Settings().S_DB->text(), "Database");
    Find<QComboBox>(w, "C_Language")->setCurrentIndex(alpha);
    EXPECT_EQ(w.windowTitle(), "Alpha V3.8.1");
    EXPECT_EQ(AppTitle, "Alpha");
}

TEST_F(StartupFixture, MainTranslationReachesEveryKindByItsKeyForm)
{
    folder.write("RODedir.dat", kBadDatabase + "[System]\nLanguage=Test\n");
    folder.write("Test.ini",
                 "[FrmMain]\n"
                 "E_Format.Items.Text=One\\r\\nTwo\\r\\nThree\n"
                 "cxTreeView2.Items[0].Text=All groups\ncxTreeView2.Items[1].Text=Group 1\n"
                 "cxGrid1DBTableView1Column2.Caption=Name\n"
                 "E_Field.Items[0].Description=Staff no.\n"
                 "E_Uid.Caption=Staff id\nE_Uid.Hint=Digits only\n"
                 "dxBarManager1Bar2.Caption=Terminal group\n"
                 "S_blue.Caption=Blue scheme\nS_blue.Hint=never read\n"
                 "SP_Stop.Caption=Stop\n"
                 "E_From.Caption=From\n");
    TFrmMain w;
    w.FormCreate(folder.path());
    ASSERT_EQ(w.Query().Widgets().E_Format->count(), 3);
    EXPECT_EQ(w.Query().Widgets().E_Format->itemText(2), "Three");
    EXPECT_EQ(Find<QTreeWidget>(w, "cxTreeView2")->topLevelItem(0)->text(0), "All groups");
    EXPECT_EQ(Find<QTreeWidget>(w, "cxTreeView2")->topLevelItem(0)->child(0)->text(0), "Group 1");
    EXPECT_EQ(Find<QTableView>(w, "cxGrid1")->model()->headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(w.Query().Widgets().E_Field->itemText(0), "Staff no.");
    EXPECT_EQ(w.Staff().View->E_Uid->property("caption").toString(), "Staff id");
    EXPECT_EQ(w.Staff().View->E_Uid->toolTip(), "Digits only");
    EXPECT_EQ(w.findChild<QWidget*>("dxBarManager1Bar2")->property("caption").toString(), "Terminal group");
    EXPECT_EQ(Find<QAction>(w, "S_blue")->text(), "Blue scheme");
    EXPECT_EQ(Find<QAction>(w, "S_blue")->toolTip(), "Blue scheme");   // a bar button has no hint key: its hint follows the caption
    EXPECT_EQ(Find<QToolButton>(w, "SP_Stop")->text(), "Stop");
    EXPECT_EQ(w.Query().Widgets().E_From->property("caption").toString(), "From");
    EXPECT_EQ(Find<QComboBox>(w, "C_Language")->currentText(), "Test");     // the language combo keeps its selection
}

// A voice that speaks nothing, so the speech thread runs without a sound device.
class SilentVoice : public IVoice {
public:
    bool Start() override { return true; }
    bool Speak(const QString&) override { return true; }
};

TEST_F(StartupFixture, FreshFolderMakesTheDatabaseAndRunsEveryStep)
{
    SetVoiceFactory([] { return std::make_unique<SilentVoice>(); });
    folder.write("RODedir.dat", "[SYSCONTROL]\nEnableTTS=1\nNET_RespTimeout=7\n");
    SpeakText.Set("left over");
    {
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::Complete);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(QFile::exists(folder.file("Att2003.db")));
        EXPECT_NE(PopUp, nullptr);
        EXPECT_FALSE(Busy);
        EXPECT_FALSE(Find<QToolButton>(w, "SP_Stop")->isEnabled());
        EXPECT_EQ(TLinkTimeouts().NetRead(), 7000);   // every link opened from now on
        EXPECT_TRUE(SpeakText.IsEmpty());
        EXPECT_NE(VoiceThread, nullptr);
        EXPECT_TRUE(Find<QTreeWidget>(w, "cxTreeView2")->topLevelItem(0)->isExpanded());
        EXPECT_TRUE(Find<QPlainTextEdit>(w, "cx_info")->toPlainText().isEmpty());   // a whole schema leaves no upgrade line

        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(DM->MemRecord.Active());
        QSqlQuery probe(DM->Database());
        EXPECT_TRUE(probe.exec("Select * from UserCtrlLog"));

        EXPECT_TRUE(w.close());
        EXPECT_EQ(PopUp, nullptr);
        EXPECT_EQ(VoiceThread, nullptr);
    }
    SetVoiceFactory({});
    SysParam.EnableTTS = false;
}

// The settings file is read once, at start-up: each value comes from that one reading
// (a large file read again for each key once made the start three times slower).
TEST_F(StartupFixture, SettingsFileIsReadOnceAtStartUp)
{
    folder.write("RODedir.dat", "[System]\nStyle=Black\nFormWidth=800\nDeviceType=3\n"
                                "[SYSCONTROL]\nDelayTime=50\nAutoDelRec=1\nNET_RespTimeout=7\nNETPort=6001\n"
                                "Note=" + QString(1 << 20, 'x') + "\n");
    const TSysParam savedParams = SysParam;
    const std::int32_t savedDelay = DelayTime;
    TFileOpenCount settings(folder.file("RODedir.dat"));
    {
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::Complete);
        EXPECT_EQ(settings.Opens(), 1);
        EXPECT_EQ(w.ColorSchemeName(), "Black");
        EXPECT_EQ(w.width(), 800);
        EXPECT_EQ(SysParam.DeviceType, 3);
        EXPECT_EQ(DelayTime, 50);
        EXPECT_TRUE(SysParam.AutoDelRec);
        EXPECT_EQ(SysParam.NET_RespTimeout, 7u);
        EXPECT_EQ(SysParam.NETPort, 6001);
    }
    SysParam = savedParams;
    DelayTime = savedDelay;
}

// Reading every page of a large database takes long, so start-up does it only after a
// run that did not end cleanly: a damaged page then is reported; after a clean exit the
// start does not read it.
TEST_F(StartupFixture, WholeFileIsCheckedOnlyAfterARunThatDidNotEndCleanly)
{
    const QString marker = folder.file("Horvane.running");
    auto startMemo = [&] {
        TFrmMain w;
        EXPECT_TRUE(w.FormCreate(folder.path()));
        EXPECT_TRUE(QFile::exists(marker));
        return Find<QPlainTextEdit>(w, "cx_info")->toPlainText();
    };
    EXPECT_EQ(startMemo(), QString());
    EXPECT_FALSE(QFile::exists(marker)) << "a clean exit removes it";
    int page = 0, pageSize = 0;
    {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.exec("BEGIN"));
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(q.exec(QString("insert into Checkinout(Userid,CheckTime) values('%1','2024-01-01 08:00:00')").arg(i)));
        ASSERT_TRUE(q.exec("COMMIT"));
        ASSERT_TRUE(q.exec("select rootpage from sqlite_master where name='Checkinout'") && q.next());
        page = q.value(0).toInt();
        ASSERT_TRUE(q.exec("PRAGMA page_size") && q.next());
        pageSize = q.value(0).toInt();
    }
    DM->Close();
    {
        // The records' table, which start-up does not read, is damaged.
        QFile f(folder.file("Att2003.db"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(page - 1) * pageSize);
        f.write(QByteArray(pageSize, '\x5A'));
    }
    EXPECT_EQ(startMemo(), QString());

    // A run that was killed leaves its marker behind.
    folder.write("Horvane.running", "running\n");
    const QString report = startMemo();
    EXPECT_TRUE(report.contains(QString::fromUtf8("损坏"))) << report.toStdString();
    EXPECT_FALSE(QFile::exists(marker));
}

// The program's own start after a run that did not end cleanly: the window is on screen
// before the whole file is read, held as a command holds it (no command uses the database
// meanwhile) and answering; then the start-up ends as it would have within FormCreate.
TEST_F(StartupFixture, AfterAnUncleanEndTheWindowShowsBeforeTheWholeFileIsRead)
{
    {
        TFrmMain first;
        ASSERT_TRUE(first.FormCreate(folder.path()));
    }
    DM->Close();
    folder.write("Horvane.running", "running\n");   // left by a run that was killed
    std::atomic<bool> checking{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SetWholeFileCheckHook([&] {
        checking = true;
        released.wait_for(std::chrono::seconds(60));   // bounded: a check on the window's thread would hold it here
    });
    const auto noHook = qScopeGuard([] { SetWholeFileCheckHook({}); });

    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path(), TFrmMain::TDatabaseSteps::OnceShown));
    EXPECT_FALSE(checking);
    bool seen = false, shownMeanwhile = false, heldMeanwhile = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!checking || seen) return;
        seen = true;
        shownMeanwhile = w.isVisible();
        heldMeanwhile = Busy && !w.Ribbon()->isEnabled();
        release.set_value();
    });
    look.start(0);
    w.show();
    for (int pass = 0; pass < 1000 && w.StartupResult() == TFrmMain::TStartup::OnceShown; ++pass)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    look.stop();
    ASSERT_TRUE(seen) << "the whole file was read";
    EXPECT_TRUE(shownMeanwhile);
    EXPECT_TRUE(heldMeanwhile);
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::Complete);
    EXPECT_TRUE(w.DBConnected);
    EXPECT_FALSE(Busy);
    EXPECT_TRUE(w.Ribbon()->isEnabled());
    EXPECT_TRUE(Find<QTreeWidget>(w, "cxTreeView2")->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupFixture, WindowDestroyedWithoutCloseStillFreesThePopup)
{
    folder.write("RODedir.dat", kBadDatabase);
    {
        TFrmMain w;
        w.FormCreate(folder.path());
        EXPECT_NE(PopUp, nullptr);
    }
    EXPECT_EQ(PopUp, nullptr);
}

// Answers the login dialog that FormCreate shows with the given passwords.
void AnswerLogin(const QStringList& typed)
{
    QTimer::singleShot(0, [typed] {
        ASSERT_NE(FrmLogin, nullptr);
        for (const QString& p : typed) {
            if (!FrmLogin->isVisible()) break;
            FrmLogin->U_Pass->setText(p);
            FrmLogin->SP_OKClick();
        }
    });
}

TEST_F(StartupFixture, FailedLoginEndsBeforeTheDatabaseIsOpened)
{
    RequirePassword();
    TFrmMain w;
    AnswerLogin({"a", "b", "c"});
    EXPECT_FALSE(w.FormCreate(folder.path()));
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::LoginFailed);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(DatabaseNotices(), 0);
    EXPECT_FALSE(DM->IsOpen());
}

TEST_F(StartupFixture, RightLoginOnSecondTryGoesOnToTheDatabase)
{
    RequirePassword(kBadDatabase);
    TFrmMain w;
    AnswerLogin({"wrong", "right"});
    EXPECT_TRUE(w.FormCreate(folder.path()));
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::DatabaseFailed);
    EXPECT_EQ(boxes.boxes.size(), 2u);   // one wrong-password notice, then the database notice
    EXPECT_EQ(DatabaseNotices(), 1);
}

// A data folder that cannot be made is named, and the start goes on: the login is asked
// for, and the database (which is not in that folder) opens, so that later commands work.
TEST_F(StartupFixture, FolderThatCannotBeMadeIsNamedAndTheDatabaseStillOpens)
{
    // A dangling link named Template: nothing exists there, and no folder can be made.
    ASSERT_TRUE(QFile::link(folder.file("missing/target"), folder.file("Template")));
    RequirePassword();
    TFrmMain w;
    AnswerLogin({"a", "b", "c"});
    EXPECT_FALSE(w.FormCreate(folder.path()));
    EXPECT_EQ(w.StartupResult(), TFrmMain::TStartup::LoginFailed);
    EXPECT_EQ(boxes.boxes.size(), 4u);   // the folder notice, then the three login notices
    EXPECT_FALSE(DM->IsOpen());

    boxes.boxes.clear();
    TFrmMain passed;
    AnswerLogin({"right"});
    EXPECT_TRUE(passed.FormCreate(folder.path()));
    EXPECT_EQ(passed.StartupResult(), TFrmMain::TStartup::Complete);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8("无法创建文件夹：") + folder.file("Template")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(DM->IsOpen());
    EXPECT_TRUE(passed.DBConnected);
    // Later commands find the database.
    passed.show();
    QCoreApplication::processEvents();
    passed.findChild<QAction*>("S_SearchU")->trigger();
    EXPECT_EQ(DatabaseNotices(), 0);
}

} // namespace

// The program's own start, in a process of its own, learns the PC's code page from the
// locale that decides the character set, in which it reads terminals' and older files' text.
TEST(MainWindowStartup, CodePageComesFromTheCharacterSetLocale)
{
    TAppFolder folder;
    for (const TLocaleCase& c : CharacterSetLocaleCases()) {
        QProcess probe;
        probe.setProcessEnvironment(LocaleEnvironment(c));
        probe.start(QStringLiteral(HORVANE_PROBE), {folder.path(), "--code-page"});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.readAllStandardOutput(), QString("code page %1\n").arg(c.codePage).toUtf8())
            << c.variables.join(' ').toStdString();
    }
}
