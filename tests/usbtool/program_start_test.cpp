// EB8222_U's program block in a process of its own (usbtool-probe runs the same steps
// as main): its start learns the PC's code page from the locale, and a stop signal
// ends it as closing its window does.
#include "UsbTestSupport.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "platform/LangFormat.h"
#include "usbtool/UnitMain.h"
#include "CharacterSetLocales.h"
#include "FileOpenCount.h"
#include "OtherUser.h"
#include "TestDatabases.h"
#include "platform/SystemReason.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringDecoder>
#include <csignal>

using namespace usbtool;

namespace {

// Runs the probe on the folder's program folder in the environment; its output.
QString RunProbe(const TUsbFolder& folder, const QProcessEnvironment& env, const QStringList& args, int* exitCode)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(USBTOOL_PROBE), QStringList{folder.Path("")} + args);
    EXPECT_TRUE(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    *exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    return out;
}

} // namespace

TEST(UsbToolStart, StickNamesAreReadInTheCodePageOfThePcsLocale)
{
    // 陳大文 in Big5, as a terminal on a Traditional-Chinese site writes it.
    const QByteArray big5 = QByteArray::fromHex("b3afa46aa4e5");
    QByteArray record = QByteArray::fromHex("0000000007" "ffffff" "ffffff") + big5.leftJustified(10, '\0')
                        + QByteArray::fromHex("0101000000" "40");
    ASSERT_EQ(record.size(), 27);
    for (const TLocaleCase& c : CharacterSetLocaleCases()) {
        const std::string where = c.variables.join(' ').toStdString();
        TUsbFolder folder;
        const QString file = folder.StickFolder("12345") + "A.YG";
        WriteBytes(file, StickFileBytes(1, record));
        int exitCode = 0;
        const QString out = RunProbe(folder, LocaleEnvironment(c), {file}, &exitCode);
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QString("code page %1\n").arg(c.codePage))) << where << out.toStdString();
        usbtool::TDM dm;
        ASSERT_TRUE(dm.Open(folder.ConnStr()));
        QSqlQuery q(dm.ADOConnection1);
        ASSERT_TRUE(q.exec("select Name from Userinfo where Userid='7'") && q.next()) << where;
        EXPECT_EQ(q.value(0).toString(), c.codePage == 950 ? QString::fromUtf8("陳大文") : QStringDecoder("GBK").decode(big5))
            << where;
    }
}

TEST(UsbToolStart, StopSignalDuringAnImportKeepsWhatWasCommittedAndClosesTheDatabase)
{
    TUsbDatabase t;
    t.Exec("insert into Userinfo(Userid,Name) values('1001','A')");
    t.dm.Connection.Close();
    constexpr int total = 100000;   // longer than the first pass of the window, whatever the PC
    QByteArray records;
    for (int i = 0; i < total; ++i) records += AttBytes(1001, 262861 + 60 * i, 1, 0);
    const QString file = t.StickFolder("12345") + "A.KQ";
    WriteBytes(file, StickFileBytes(total, records));

    // SIGTERM once the first records are committed: the import stops there, as Stop stops it.
    int exitCode = -1;
    const QString out = RunProbe(t, LocaleEnvironment({{"LC_ALL=C.UTF-8"}, 936}), {file, "--signal-at", "1"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_FALSE(QFile::exists(t.Path("Att2003.db-wal")));
    EXPECT_FALSE(QFile::exists(t.Path("Att2003.db-shm")));
    ASSERT_TRUE(t.dm.Open(t.ConnStr()));
    const int stored = t.Scalar("select count(*) from Checkinout").toInt();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, total);
    EXPECT_TRUE(out.contains(FormatLangText(QString::fromUtf8("读取已停止，已保存：%d"), {QString::number(stored)})))
        << out.toStdString();
}

// SIGTERM during a fingerprint import of fingers 1, then fingers 2: the stop's line names
// the numbers whose fingers did not all come, and each marker left names a value the
// database keeps.
TEST(UsbToolStart, StopSignalDuringAFingerprintImportNamesTheNumbersNotImportedWhole)
{
    TUsbDatabase t;
    t.dm.Connection.Close();
    // More than two runs' worth: the gauge moves at the end of the first at the latest,
    // and the stop is taken by the end of the second.
    constexpr quint64 numbers = 2050;
    QByteArray records;
    for (int finger = 1; finger <= 2; ++finger)
        for (quint64 id = 1; id <= numbers; ++id) records += FingerRecordBytes(id, finger, QByteArray(FingerTemplatesSize, 'a'));
    const QString file = t.StickFolder("12345") + "A.ZW";
    WriteBytes(file, StickFileBytes(int(2 * numbers), records));
    int exitCode = -1;
    const QString out = RunProbe(t, LocaleEnvironment({{"LC_ALL=C.UTF-8"}, 936}), {file, "--signal-at", "1"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    QList<quint64> notWhole;
    for (quint64 id = 1; id <= numbers; ++id)
        if (!QFile::exists(TemplateFilePath(id, 0)) || !QFile::exists(TemplateFilePath(id, 1))) notWhole << id;
    ASSERT_FALSE(notWhole.isEmpty()) << out.toStdString();
    QStringList first;
    for (quint64 id : notWhole.mid(0, 20)) first << QString::number(id);
    EXPECT_TRUE(out.contains(QString::fromUtf8("未完整导入的编号（共 %1 个）：%2").arg(notWhole.size()).arg(first.join(", "))))
        << out.toStdString();
    ASSERT_TRUE(t.dm.Open(t.ConnStr()));
    EXPECT_EQ(t.Scalar("select count(*) from TemplatePending").toInt(), int(QDir(AppPath + "Template").entryList({"*.key"}).size()));
}

// The two settings are taken from one reading of the file, as Horvane's start-up reads it.
TEST(UsbToolStart, SettingsFileIsReadOnce)
{
    TUsbFolder folder;
    WriteBytes(folder.Path("RODedir.dat"), "[SYSCONTROL]\nLanguage=2\nDBConnection=\n");
    TFileOpenCount settings(folder.Path("RODedir.dat"));
    usbtool::TDM dm;
    usbtool::TFrmMain form(dm);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_EQ(settings.Opens(), 1);
    EXPECT_EQ(usbtool::FLanguage, 2);
}

// A backup put in place of a database file that Horvane found damaged, while Horvane
// still holds that file's log: EB8222_U, started then, does not open the backup through
// the damaged file's log (it would take the writes the log holds, and its close would
// write them into the backup). It says which log is held and to close that program first.
TEST(UsbToolStart, ABackupIsNotOpenedThroughTheLogOfADamagedFileThatHorvaneHolds)
{
    TUsbFolder folder;
    const QString database = folder.Path("Att2003.db");
    const QString backup = folder.Path("backup.db");
    ASSERT_TRUE(QFile::copy(database, backup));
    ::TDM horvane;
    ASSERT_TRUE(horvane.Open(folder.ConnStr()));
    ASSERT_TRUE(QSqlQuery(horvane.ADOConnection1).exec("insert into Userinfo(Userid,Name) values('1001','A')"));
    horvane.SealDamaged();
    ASSERT_EQ(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(database).constData()), 0);

    QProcess probe;
    probe.start(QStringLiteral(USBTOOL_PROBE), {folder.Path("")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_NE(probe.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("损坏的数据库文件的日志 ") + database +
                             QString::fromUtf8("-wal 仍被其他程序打开，不能打开放在它位置上的文件。")))
        << out.toStdString();
    horvane.Close();
    QCoreApplication::processEvents();

    // Once Horvane let go of it, the log is set aside and the backup is taken as it is.
    usbtool::TDM dm;
    ASSERT_TRUE(dm.Open(folder.ConnStr()));
    QSqlQuery persons(dm.ADOConnection1);
    ASSERT_TRUE(persons.exec("select count(*) from Userinfo") && persons.next());
    EXPECT_EQ(persons.value(0).toInt(), 0);
}

// Each stop signal ends the idle tool as closing its window does: exit code 0, and the
// database closed, so SQLite has folded its log back into the file.
TEST(UsbToolStart, EachStopSignalEndsTheToolAsClosingItsWindowDoes)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TUsbFolder folder;
        QProcess probe;
        probe.start(QStringLiteral(USBTOOL_PROBE), {folder.Path("")});
        QByteArray out;
        while (!out.contains("started\n") && probe.waitForReadyRead(30000)) out += probe.readAllStandardOutput();
        ASSERT_TRUE(out.contains("started\n")) << out.toStdString();
        EXPECT_TRUE(QFile::exists(folder.Path("Att2003.db-wal")));   // the database is open
        ::kill(pid_t(probe.processId()), signal);
        ASSERT_TRUE(probe.waitForFinished(30000)) << signal;
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(probe.exitCode(), 0) << signal;
        EXPECT_FALSE(QFile::exists(folder.Path("Att2003.db-wal"))) << signal;
        EXPECT_FALSE(QFile::exists(folder.Path("Att2003.db-shm"))) << signal;
    }
}

// A start as a user who cannot write the database file names it, and leaves nothing
// beside it: once write access is given back, the next start imports. The tool runs in
// a process of its own, as that user (root, whom no file mode stops, runs it as another).
TEST(UsbToolStart, AStartThatCannotWriteTheDatabaseLeavesNothingThatOutlivesTheReason)
{
    TUsbFolder folder;
    const QString database = folder.Path("Att2003.db");
    const QString file = folder.StickFolder("12345") + "A.KQ";
    WriteBytes(file, StickFileBytes(1, AttBytes(1001, 262861, 1, 0)));
    {
        usbtool::TDM dm;
        ASSERT_TRUE(dm.Open(folder.ConnStr()));
        ASSERT_TRUE(QSqlQuery(dm.ADOConnection1).exec("insert into Userinfo(Userid,Name) values('1001','A')"));
    }
    TOtherUser user;
    if (QString whyNot; !user.Own(folder.Path(""), USBTOOL_PROBE, &whyNot)) GTEST_SKIP() << whyNot.toStdString();
    ASSERT_TRUE(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    int exitCode = -1;
    QString out = user.Run(USBTOOL_PROBE, {folder.Path(""), file}, &exitCode);
    EXPECT_NE(exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("无法写入数据库文件：") + database + QString::fromUtf8("（") +
                             SystemReason(EACCES) + QString::fromUtf8("）")))
        << out.toStdString();
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(QFile::exists(database + side)) << side;

    ASSERT_TRUE(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));
    out = user.Run(USBTOOL_PROBE, {folder.Path(""), file}, &exitCode);
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    usbtool::TDM dm;
    ASSERT_TRUE(dm.Open(folder.ConnStr()));
    QSqlQuery q(dm.ADOConnection1);
    ASSERT_TRUE(q.exec("select count(*) from Checkinout where Userid='1001'") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1) << out.toStdString();
}

// The tool judges a database as the main program does, by what SQLite writes for it in
// its journal mode: in rollback-journal mode in a folder this user cannot write (the file
// the user's own), the start names the folder; a WAL database with an empty read-only
// journal beside it, left by an older tool, imports.
TEST(UsbToolStart, ADatabaseIsJudgedByWhatSQLiteWritesInItsJournalMode)
{
    TUsbFolder folder;
    const QString kept = folder.Path("kept");
    const QString database = kept + "/Att2003.db";
    const QString file = folder.StickFolder("12345") + "A.KQ";
    WriteBytes(file, StickFileBytes(1, AttBytes(1001, 262861, 1, 0)));
    IniFile(folder.Path("RODedir.dat")).writeString("SYSCONTROL", "DBConnection", "Provider=QSQLITE;Data Source=" + database);
    TOtherUser user;
    if (QString whyNot; !user.Own(folder.Path(""), USBTOOL_PROBE, &whyNot)) GTEST_SKIP() << whyNot.toStdString();
    struct Case {
        const char* name;
        const char* journalMode;
        bool folderWritable;
        bool readOnlyJournal;   // an empty one beside the database, as an older tool leaves it
    };
    const Case cases[] = {
        {"rollback journal, folder not writable", "DELETE", false, false},
        {"WAL, a read-only journal beside it", "WAL", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(kept).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kept));
        ASSERT_TRUE(QFile::copy(folder.Path("Att2003.db"), database));
        {
            ::TDM maker;
            ASSERT_TRUE(maker.Open("Provider=QSQLITE;Data Source=" + database));
            ASSERT_TRUE(RunSql(maker.Database(), "insert into Userinfo(Userid,Name) values('1001','A')").Ok);
        }
        ASSERT_TRUE(SetJournalMode(database, c.journalMode));
        if (c.readOnlyJournal) {
            QFile journal(database + "-journal");
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(user.Give(kept));
        ASSERT_TRUE(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (c.readOnlyJournal) {
            ASSERT_TRUE(QFile::setPermissions(database + "-journal", QFileDevice::ReadOwner));
        }
        if (!c.folderWritable) {
            ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
        }
        int exitCode = -1;
        const QString out = user.Run(USBTOOL_PROBE, {folder.Path(""), file}, &exitCode);
        if (!c.folderWritable) {
            EXPECT_NE(exitCode, 0) << out.toStdString();
            EXPECT_TRUE(out.contains(QString::fromUtf8("box: 数据库连接失败，请让运行本软件的用户获得写入权限后再试！\n"
                                                       "无法写入数据库所在的文件夹：") +
                                     kept + QString::fromUtf8("（") + SystemReason(EACCES) + QString::fromUtf8("）")))
                << out.toStdString();
            continue;
        }
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_FALSE(out.contains("box: ")) << out.toStdString();
        ::TDM dm;
        ASSERT_TRUE(dm.Open("Provider=QSQLITE;Data Source=" + database + ";Mode=Read"));
        EXPECT_EQ(RunSql(dm.Database(), "select count(*) from Checkinout where Userid='1001'").Value().toInt(), 1);
    }
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
