#include "CoreTestFolder.h"
#include "FileOpenCount.h"
#include "SmallDisk.h"
#include "platform/SystemReason.h"
#include "core/MachineInfoCache.h"
#include "core/Pwdcry.h"
#include "fakes/FastPasswords.h"
#include "platform/TextCodec.h"
#include "platform/FileNames.h"
#include "core/UnitDM.h"
#include "platform/IniFile.h"
#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>

namespace {
const QSize Screen(1024, 768);
}

using Settings = CoreFolderTest;

TEST_F(Settings, DefaultsWhenTheFileIsMissing)
{
    const TWindowSettings w = LoadSettingsValues(Screen);
    EXPECT_EQ(w.Style, "Blue");
    EXPECT_EQ(w.Language, "Chinese");
    EXPECT_EQ(w.FormWidth, 1024);
    EXPECT_EQ(w.FormHeight, 738);
    EXPECT_EQ(SysParam.COM_RespTimeout, 2u);
    EXPECT_EQ(SysParam.NET_RespTimeout, 5u);
    EXPECT_EQ(SysParam.NETPort, 5010);
    EXPECT_EQ(DelayTime, 200);
    EXPECT_FALSE(SysParam.AutoDisconnect || SysParam.EnableTTS || SysParam.AutoDelRec || SysParam.Enable1N);
    EXPECT_EQ(SysParam.DeviceType, 0);
    EXPECT_TRUE(AdminPwd.isEmpty());   // no login
    EXPECT_EQ(DBConnStr, "Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db");
    // No language file: the fallback font, code page and captions.
    EXPECT_EQ(FontSet.FontName, "宋体");
    EXPECT_EQ(FontSet.FontSize, 9);
    EXPECT_EQ(FontSet.FontCharSet, 1);
    EXPECT_EQ(MsgCaption1, "系统提示");
    EXPECT_EQ(MsgCaption2, "请确认...");
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));   // reading creates nothing
}

TEST_F(Settings, ClampsAndRules)
{
    struct { const char* section; const char* key; const char* value; std::function<qint64()> read; qint64 expected; } cases[] = {
        {"SYSCONTROL", "COM_RespTimeout", "0", [] { return qint64(SysParam.COM_RespTimeout); }, 1},
        {"SYSCONTROL", "COM_RespTimeout", "60", [] { return qint64(SysParam.COM_RespTimeout); }, 60},
        {"SYSCONTROL", "COM_RespTimeout", "-5", [] { return qint64(SysParam.COM_RespTimeout); }, 2},
        {"SYSCONTROL", "COM_RespTimeout", "x", [] { return qint64(SysParam.COM_RespTimeout); }, 2},
        {"SYSCONTROL", "NET_RespTimeout", "0", [] { return qint64(SysParam.NET_RespTimeout); }, 1},
        {"SYSCONTROL", "NET_RespTimeout", "25", [] { return qint64(SysParam.NET_RespTimeout); }, 20},
        {"SYSCONTROL", "NET_RespTimeout", "-3", [] { return qint64(SysParam.NET_RespTimeout); }, 20},
        {"SYSCONTROL", "NET_RespTimeout", "7", [] { return qint64(SysParam.NET_RespTimeout); }, 7},
        {"SYSCONTROL", "NETPort", "0x1393", [] { return qint64(SysParam.NETPort); }, 5011},
        {"SYSCONTROL", "NETPort", "65535", [] { return qint64(SysParam.NETPort); }, 65535},
        {"SYSCONTROL", "NETPort", "70000", [] { return qint64(SysParam.NETPort); }, 5010},
        {"SYSCONTROL", "NETPort", "0", [] { return qint64(SysParam.NETPort); }, 5010},
        {"SYSCONTROL", "NETPort", "-1", [] { return qint64(SysParam.NETPort); }, 5010},
        {"SYSCONTROL", "AutoDelRec", "True", [] { return qint64(SysParam.AutoDelRec); }, 0},
        {"SYSCONTROL", "AutoDelRec", "5", [] { return qint64(SysParam.AutoDelRec); }, 1},
        {"SYSCONTROL", "DelayTime", "50", [] { return qint64(DelayTime); }, 50},
        {"System", "DeviceType", "12", [] { return qint64(SysParam.DeviceType); }, 12},
        {"System", "Enable1N", "1", [] { return qint64(SysParam.Enable1N); }, 1},
        {"System", "FormWidth", "5000", [] { return qint64(LoadSettingsValues(Screen).FormWidth); }, 1024},
        {"System", "FormWidth", "100", [] { return qint64(LoadSettingsValues(Screen).FormWidth); }, 100},
        {"System", "FormHeight", "5000", [] { return qint64(LoadSettingsValues(Screen).FormHeight); }, 738},
    };
    for (const auto& c : cases) {
        SetUp();
        writeFile("RODedir.dat", QString("[%1]\n%2=%3\n").arg(c.section, c.key, c.value).toUtf8());
        LoadSettingsValues(Screen);
        EXPECT_EQ(c.read(), c.expected) << c.key << "=" << c.value;
    }
}

TEST_F(Settings, StyleIsComparedExactly)
{
    struct { const char* value; const char* scheme; } cases[] = {
        {"Black", "Black"}, {"Silver", "Silver"}, {"black", "Blue"}, {"SILVER", "Blue"}, {"", "Blue"}, {"Blue", "Blue"},
    };
    for (const auto& c : cases) {
        writeFile("RODedir.dat", QByteArray("[System]\nStyle=") + c.value + "\n");
        EXPECT_EQ(LoadSettingsValues(Screen).Style, c.scheme) << c.value;
    }
}

TEST_F(Settings, ConnectionStringAndLanguage)
{
    writeFile("RODedir.dat", "[System]\nLanguage=English\n[SYSCONTROL]\nDBConnection=\n");
    writeFile("English.ini", "[LanguageOptions]\nPageCode=0\n");
    const TWindowSettings w = LoadSettingsValues(Screen);
    EXPECT_EQ(DBConnStr, DefaultDBConnStr(AppPath));   // an empty value also gives the default
    EXPECT_EQ(w.Language, "English");
    EXPECT_TRUE(MsgCaption1.isEmpty());   // left to the language change

    writeFile("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=/srv/att.db\n");
    LoadSettingsValues(Screen);
    EXPECT_EQ(DBConnStr, "Provider=QSQLITE;Data Source=/srv/att.db");
}

TEST_F(Settings, FileUnderAnotherCaseIsUsed)
{
    writeFile("ROdedir.dat", "[SYSCONTROL]\nNETPort=6000\n");
    LoadSettingsValues(Screen);
    EXPECT_EQ(SysParam.NETPort, 6000);
    SysParam.NETPort = 6001;
    ASSERT_TRUE(SaveCommSettings());
    EXPECT_FALSE(QFile::exists(AppPath + "RODedir.dat"));
    EXPECT_TRUE(readFile("ROdedir.dat").contains("NETPort=6001"));
}

TEST_F(Settings, AdminPasswordIsHeldAsAVerifier)
{
    // An older scrambled value.
    writeFile("RODedir.dat", ("[SYSCONTROL]\nAdminPwd=" + EncryptPwd("secret") + "\n").toUtf8());
    LoadSettingsValues(Screen);
    EXPECT_TRUE(IsPasswordVerifier(AdminPwd));
    EXPECT_TRUE(CheckPassword(AdminPwd, "secret"));
    EXPECT_FALSE(CheckPassword(AdminPwd, "Secret"));

    // A stored value too short to hold a byte is the empty password: no login.
    writeFile("RODedir.dat", "[SYSCONTROL]\nAdminPwd=A\n");
    LoadSettingsValues(Screen);
    EXPECT_TRUE(AdminPwd.isEmpty());

    // Changing it writes a verifier, never the password.
    ASSERT_TRUE(SaveAdminPassword("新密码"));
    const QByteArray file = readFile("RODedir.dat");
    EXPECT_FALSE(file.contains(QString("新密码").toUtf8()));
    EXPECT_FALSE(file.contains(EncryptPwd("新密码").toUtf8()));
    LoadSettingsValues(Screen);
    EXPECT_TRUE(CheckPassword(AdminPwd, "新密码"));

    ASSERT_TRUE(SaveAdminPassword(""));   // cleared: no login
    EXPECT_TRUE(AdminPwd.isEmpty());
    EXPECT_TRUE(readFile("RODedir.dat").contains("AdminPwd=\n"));
}

TEST_F(Settings, FailedWritesChangeNothingInMemory)
{
    ASSERT_TRUE(SaveAdminPassword("old"));
    const QString before = AdminPwd;
    QFile::remove(SettingsFilePath());
    ASSERT_TRUE(QDir().mkdir(AppPath + "RODedir.dat"));   // the file cannot be written
    QString error;
    EXPECT_FALSE(SaveAdminPassword("new", &error));
    EXPECT_EQ(AdminPwd, before);
    EXPECT_TRUE(error.contains("RODedir.dat"));
    EXPECT_FALSE(SaveCommSettings(&error));
    EXPECT_FALSE(SaveDBConnection("x", &error));
}

TEST_F(Settings, WritersKeepTheirKeyOrder)
{
    TExitSettings exit;
    exit.LastRunTime = QDateTime(QDate(2012, 3, 5), QTime(17, 8, 9));
    exit.Language = "English";
    exit.FormWidth = 800;
    exit.FormHeight = 600;
    exit.Style = "Blue";
    exit.ViewAtTop = false;
    exit.ViewLength = 200;
    ASSERT_TRUE(SaveExitSettings(exit));
    EXPECT_EQ(readFile("RODedir.dat"),
              "[System]\nLastRunTime=2012-03-05 17:08:09\nLanguage=English\nFormWidth=800\nFormHeight=600\n"
              "Style=Blue\nViewAlign=alLeft\nViewLength=200\n[SYSCONTROL]\nLanguage=2\n");

    SysParam.COM_RespTimeout = 3;
    SysParam.NET_RespTimeout = 6;
    SysParam.AutoDisconnect = true;
    SysParam.NETPort = 5011;
    ASSERT_TRUE(SaveCommSettings());
    ASSERT_TRUE(SaveDBConnection("Provider=QSQLITE;Data Source=/x.db"));
    EXPECT_TRUE(readFile("RODedir.dat").endsWith(
        "[SYSCONTROL]\nLanguage=2\nCOM_RespTimeout=3\nNET_RespTimeout=6\nAutoDisconnect=1\nEnableTTS=0\n"
        "NETPort=5011\nAutoDelRec=0\nDBConnection=Provider=QSQLITE;Data Source=/x.db\n"));

    for (const char* chinese : {"Chinese", "CHINESE", "chinese"}) {
        exit.Language = chinese;
        ASSERT_TRUE(SaveExitSettings(exit));
        EXPECT_TRUE(readFile("RODedir.dat").contains("[SYSCONTROL]\nLanguage=1\n")) << chinese;
    }
}

// Each save reads and rewrites its file once, however many keys it writes, and keeps the
// keys it does not write: a settings file with a large value costs one reading per save.
TEST_F(Settings, EachSaveIsOneRewriteThatKeepsTheOtherKeys)
{
    const QByteArray large = QByteArray(1 << 20, 'x');
    const QByteArray others = "[System]\nNote=" + large + "\n[SYSCONTROL]\nAdminPwd=kept\n[KMParam]\nOther=kept\n";
    struct Case { const char* name; const char* file; std::function<bool()> save; } cases[] = {
        {"clean stop", "RODedir.dat", [] { return SaveExitSettings(TExitSettings{}); }},
        {"communication settings", "RODedir.dat", [] { return SaveCommSettings(); }},
        {"terminal parameters", "MachineInfo.dat", [] { return SaveKMParam(TKMParam{}); }},
        {"bell list", "MachineInfo.dat", [] { return SaveRingList({{"08:00", 2}}); }},
    };
    for (const Case& c : cases) {
        writeFile(c.file, others);
        TFileOpenCount opens(AppPath + c.file);
        ASSERT_TRUE(c.save()) << c.name;
        EXPECT_EQ(opens.Opens(), 1) << c.name;
        const QByteArray file = readFile(c.file);
        for (const QByteArray& kept : {"[System]\nNote=" + large + "\n", QByteArray("AdminPwd=kept\n"),
                                       QByteArray("[KMParam]\nOther=kept\n")})
            EXPECT_TRUE(file.contains(kept)) << c.name << ": " << kept.left(20).toStdString();
    }
}

TEST_F(Settings, CreateDataFoldersLeavesWhatExists)
{
    ASSERT_TRUE(QDir().mkdir(AppPath + "Log"));
    writeFile("AttPic", "a file, not a folder");
    QString error;
    ASSERT_TRUE(CreateDataFolders(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(AppPath + "Template").isDir());
    EXPECT_TRUE(QFileInfo(AppPath + "Log").isDir());
    EXPECT_TRUE(QFileInfo(AppPath + "AttPic").isFile());

    // A folder that cannot be made is named with the system's reason; one that this user
    // may not write gets the advice that fits: write access, or, on a read-only mount (as
    // root, whom modes do not stop), another place or the volume writable.
    const QString program = AppPath;
    const TUnwritableFolder unwritable;
    const QString advice = unwritable.Errno() == EROFS
                               ? QString::fromUtf8("\n程序所在的卷以只读方式挂载。请把本软件安装到可写的位置，"
                                                   "或把该卷重新挂载为可写后再试！")
                               : QString::fromUtf8("\n请让运行本软件的用户获得对程序所在文件夹的写入权限后再试！");
    struct Case {
        QString appPath;
        int reason;
        QString advice;
    };
    const Case cases[] = {
        {program + "missing/parent/", ENOENT, QString()},
        {unwritable.Path() + "/", unwritable.Errno(), advice},
    };
    for (const Case& c : cases) {
        if (c.appPath == "/") continue;   // no unwritable folder here (root without mount)
        SCOPED_TRACE(c.appPath.toStdString());
        if (c.reason != ENOENT) {
            ASSERT_TRUE(unwritable.MakeUnwritable());
        }
        AppPath = c.appPath;
        EXPECT_FALSE(CreateDataFolders(&error));
        EXPECT_EQ(error, QString::fromUtf8("无法创建文件夹：") + c.appPath + QString::fromUtf8("Template（") +
                             QString::fromLocal8Bit(std::strerror(c.reason)) + QString::fromUtf8("）") + c.advice);
    }
    AppPath = program;
}

// 8-bit text of older versions is read in the PC's code page: GBK on 936, Big5
// on 950 (a language file's own PageCode first); UTF-8 reads as UTF-8 on both.
TEST_F(Settings, LegacyTextIsReadInThePcCodePage)
{
    struct Case { int acp; const char* codec; QString password, language; };
    const Case cases[] = {
        {936, "GBK", "密码", "简体中文"},
        {950, "Big5", "密碼", "繁體中文"},
    };
    const int saved = AnsiCodePage;
    for (const Case& c : cases) {
        AnsiCodePage = c.acp;
        const QByteArray scrambled = EncryptPwdBytes(EncodeText(c.password, c.codec), PwdStartKey);
        writeFile("RODedir.dat", "[System]\nLanguage=" + EncodeText(c.language, c.codec) + "\nStyle=Black\n"
                                 "[SYSCONTROL]\nAdminPwd=" + scrambled + "\nDBConnection=" +
                                 QString("Data Source=考勤.db").toUtf8() + "\n");
        const TWindowSettings w = LoadSettingsValues(Screen);
        EXPECT_EQ(w.Language, c.language) << c.acp;
        EXPECT_TRUE(CheckPassword(AdminPwd, c.password)) << c.acp;

        // Written back, the value is the same text, now in UTF-8, and nothing else changes.
        TExitSettings exit;
        exit.Language = w.Language;
        exit.Style = "Black";
        ASSERT_TRUE(SaveExitSettings(exit));
        const QByteArray file = readFile("RODedir.dat");
        EXPECT_TRUE(file.contains("Language=" + c.language.toUtf8())) << c.acp;
        EXPECT_TRUE(file.contains(QString("Data Source=考勤.db").toUtf8())) << c.acp;

        // A language file without PageCode is in the PC's code page.
        writeFile(c.language + ".ini", "[Message]\nMsg1=" + EncodeText(c.language, c.codec) + "\n");
        CurrentLanguageName = c.language;
        LoadLanguageOptions();
        EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), c.language) << c.acp;
    }
    // A language file that names its code page is read in it on any PC.
    for (const Case& file : cases) {
        for (const Case& pc : cases) {
            AnsiCodePage = pc.acp;
            writeFile("Named.ini", "[LanguageOptions]\nPageCode=" + QByteArray::number(file.acp) + "\n[Message]\nMsg1=" +
                                       EncodeText(file.language, file.codec) + "\n");
            CurrentLanguageName = "Named";
            LoadLanguageOptions();
            EXPECT_EQ(ReadLangString("Message", "Msg1", "d"), file.language) << file.acp << " on " << pc.acp;
        }
    }
    AnsiCodePage = saved;
}

// A scrambled password can be turned back into the password: after the first
// successful login the file holds the verifier instead.
TEST_F(Settings, ScrambledPasswordIsReplacedAfterLogin)
{
    writeFile("RODedir.dat", ("[SYSCONTROL]\nAdminPwd=" + EncryptPwd("secret") + "\nNETPort=6001\n").toUtf8());
    LoadSettingsValues(Screen);
    ASSERT_TRUE(ReplaceScrambledAdminPwd());
    const QByteArray file = readFile("RODedir.dat");
    EXPECT_FALSE(file.contains(EncryptPwd("secret").toUtf8()));
    EXPECT_TRUE(file.contains("NETPort=6001"));
    LoadSettingsValues(Screen);
    EXPECT_TRUE(CheckPassword(AdminPwd, "secret"));
    const QByteArray again = readFile("RODedir.dat");
    ASSERT_TRUE(ReplaceScrambledAdminPwd());   // a verifier stays as it is
    EXPECT_EQ(readFile("RODedir.dat"), again);
}

// Whatever the umask, what the program creates is its user's alone; a settings
// file left open to everyone is closed at its next write.
TEST_F(Settings, CreatedFilesArePrivateWhateverTheUmask)
{
    const mode_t saved = ::umask(0);
    writeFile("RODedir.dat", "[System]\nStyle=Black\n");
    ASSERT_TRUE(QFile::setPermissions(AppPath + "RODedir.dat", QFileDevice::Permissions(0x6666)));
    MakeCreatedFilesPrivate();
    ASSERT_TRUE(SaveCommSettings());
    ASSERT_TRUE(CreateDataFolders());
    {
        TDM dm;
        dm.SchemaFile = QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql");
        ASSERT_TRUE(dm.Open("Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db"));
        for (const QString& name : {QString("RODedir.dat"), QString("Att2003.db"), QString("Att2003.db-wal")}) {
            struct stat st{};
            ASSERT_EQ(::stat(QFile::encodeName(AppPath + name).constData(), &st), 0) << name.toStdString();
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        }
    }
    for (const QString& name : {QString("Log"), QString("Template"), QString("AttPic")}) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(AppPath + name).constData(), &st), 0) << name.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << name.toStdString();
    }
    ::umask(saved);
}

// A server's password never reaches the settings file: it goes to the client library's
// password file beside it, private to the user, one line per server, database and user.
TEST_F(Settings, ServerPasswordGoesToThePasswordFileOnly)
{
    const QString withPassword = "Provider=QPSQL;Data Source=db1:5433/att;User ID=hr;Password=se:cr\\et";
    ASSERT_TRUE(SaveDBConnection(withPassword));
    EXPECT_EQ(IniFile(SettingsFilePath()).readString("SYSCONTROL", "DBConnection"),
              "Provider=QPSQL;Data Source=db1:5433/att;User ID=hr");
    EXPECT_FALSE(readFile("RODedir.dat").contains("se:cr"));
    EXPECT_EQ(readFile("RODedir.pgpass"), "db1:5433:att:hr:se\\:cr\\\\et\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(AppPath + "RODedir.pgpass").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new password replaces the line of that server; another database keeps its own.
    ASSERT_TRUE(SaveDBConnection("Provider=QPSQL;Data Source=db1:5433/other;User ID=hr;Password=x"));
    ASSERT_TRUE(SaveDBConnection("Provider=QPSQL;Data Source=db1:5433/att;User ID=hr;Password=new"));
    EXPECT_EQ(readFile("RODedir.pgpass"), "db1:5433:other:hr:x\ndb1:5433:att:hr:new\n");

    // One typed into the settings file by hand moves out at the next start.
    writeFile("RODedir.dat", "[SYSCONTROL]\nDBConnection=Provider=QPSQL;Host=db2;Database=att;User ID=hr;Pwd=typed\n");
    LoadSettingsValues(Screen);
    EXPECT_FALSE(readFile("RODedir.dat").contains("typed"));
    EXPECT_TRUE(readFile("RODedir.pgpass").endsWith("db2:*:att:hr:typed\n"));
    EXPECT_EQ(DBConnStr, "Provider=QPSQL;Host=db2;Database=att;User ID=hr;Pwd=typed");   // this run still has it

    // An SQLite string is written as it is, and no password file is made for it.
    QFile::remove(AppPath + "RODedir.pgpass");
    ASSERT_TRUE(SaveDBConnection("Provider=QSQLITE;Data Source=/x.db"));
    EXPECT_FALSE(QFileInfo::exists(AppPath + "RODedir.pgpass"));
}

// A settings file that its owner made read-only is closed to others at start and stays
// read-only: the saves that follow are refused with the reason and change nothing.
TEST_F(Settings, AReadOnlyFileStaysReadOnlyWhenMadePrivate)
{
    const QByteArray kept = "[System]\nStyle=Black\n";
    writeFile("RODedir.dat", kept);
    const QByteArray path = QFile::encodeName(AppPath + "RODedir.dat");
    ASSERT_EQ(::chmod(path.constData(), 0444), 0);
    MakeSettingsFilePrivate();
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    QString error;
    EXPECT_FALSE(SaveExitSettings({QDateTime::currentDateTime(), "English", 800, 600, "Blue", false, 100}, &error));
    EXPECT_EQ(error, WithSystemReason(AppPath + "RODedir.dat", SystemReason(EACCES)));
    EXPECT_EQ(readFile("RODedir.dat"), kept);
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
}
