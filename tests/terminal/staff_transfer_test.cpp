#include "StaffFixture.h"
#include "terminal/StaffDeletion.h"
#include "terminal/TemplateTransfer.h"
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>

namespace {
const QString Name = "7[Gate]";
QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }
}

TEST_F(StaffTest, BackupOfThirtyPersonsInEachFormatStoresPersonsAndTemplatesAndWritesThemBackByteForByte)
{
    for (const TStaffCase& c : StaffCases) {
        SCOPED_TRACE(c.size);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Terminal(c);
        staff->Generate(30);
        const auto records = staff->Records();
        const auto templates = staff->Templates();

        ASSERT_TRUE(Backup(c.format));
        const int batch = c.format == TStaffFormat::C84 ? 6 : 12;
        EXPECT_EQ(Commands().count(QString::asprintf("%02X", c.size == 27 ? 0x42 : c.size == 30 ? 0x72 : 0x22)),
                  (30 + batch - 1) / batch);
        EXPECT_EQ(Rows("Userinfo"), 30);
        EXPECT_EQ(Scalar("select count(*) from UserPower where ClientNumber='7'").toInt(), 30);
        EXPECT_EQ(TemplateFiles(), templates) << "exactly the enrolled fingers";
        EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "备份人员资料完成，记录总数：30 ，读取成功：30 ",
                                                 Name + "开始备份人员指纹...", Name + "保存到数据库：30 人，共 30 人",
                                                 Name + "备份人员完成"}));
        EXPECT_EQ(Scalar("select Name from Userinfo where Userid='1001'").toString(), "张三P0");
        EXPECT_EQ(Scalar("select Pwd from Userinfo where Userid='1002'").toString(), "0001");

        // The same persons written back to an empty terminal of the same kind.
        Terminal(c);
        ASSERT_TRUE(RestoreStaff(form, Job(), c.format));
        EXPECT_EQ(staff->Records(), records);
        EXPECT_EQ(staff->Templates(), templates);
    }
}

TEST_F(StaffTest, BackupReadsInBatchesAndResendsABrokenOne)
{
    staff->Generate(25);
    sim.Script(TSimFault::BadCrc(), 0x72);
    sim.Script(TSimFault::BadCrc(), 0x72);
    ASSERT_TRUE(Backup(TStaffFormat::B30));
    QStringList reads;
    for (const QString& s : Sent())
        if (s.startsWith("72")) reads << s;
    EXPECT_EQ(reads, (QStringList{"72 01 0C", "72 10 0C", "72 10 0C", "72 00 0C", "72 00 01"}));
    EXPECT_EQ(Rows("Userinfo"), 25);
}

TEST_F(StaffTest, BackupFailuresOfTheReadPhaseStoreNothing)
{
    staff->Generate(20);
    const struct { std::vector<TSimFault> faults; int sends; const char* line; } cases[] = {
        // Nothing came: no resend.
        {{TSimFault::Silent()}, 1, "备份人员失败（在答复时限内没有收到答复）"},
        {{TSimFault::BadCrc(), TSimFault::BadCrc(), TSimFault::BadCrc(), TSimFault::BadCrc()}, 4,
         "备份人员失败（收到的答复已损坏）"},
        {{TSimFault::ReturnCode(1)}, 1, "备份人员失败"},   // answered: a refusal has no link reason
    };
    for (const auto& c : cases) {
        sim.ClearRequests();
        form.memo.clear();
        memUser.Empty();
        // The second batch goes wrong, after the first was read.
        sim.SetAfterReply([&c](SimTerminal& t, const TSimRequest& r) {
            if (r.command == 0x72 && SimByte(r.data, 0) == 0x01)
                for (const TSimFault& f : c.faults) t.Script(f, 0x72);
        });
        EXPECT_FALSE(Backup(TStaffFormat::B30));
        sim.SetAfterReply(nullptr);
        EXPECT_EQ(Commands().count("72"), 1 + c.sends);
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + c.line});
        EXPECT_EQ(Rows("Userinfo"), 0);
    }
}

TEST_F(StaffTest, BackupOfAnEmptyTerminalAndOfOneThatSendsFewerThanItCounts)
{
    EXPECT_TRUE(Backup(TStaffFormat::B30));
    EXPECT_EQ(Commands(), QStringList{"3C"});
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "没有人员"});

    staff->Generate(15);
    staff->SetReadLimit(10);
    form.memo.clear();
    // Fewer than the count is a short read, whatever the batch sizes: what came is
    // stored, and the backup is no success.
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    // The count read is what arrived; the second batch asked for 3 and got them.
    const QStringList memo = form.MemoTexts();
    EXPECT_TRUE(memo.contains(Name + "未能完整读取终端的人员列表，终端声明的人数：15 ，收到的人数：13"))
        << memo.join('\n').toStdString();
    EXPECT_TRUE(memo.filter("备份人员资料完成").isEmpty()) << memo.join('\n').toStdString();
    EXPECT_EQ(memo.filter("终端发送的人员少于它声明的人数").size(), 1);
    EXPECT_FALSE(memo.contains(Name + "备份人员完成"));
    EXPECT_EQ(Rows("Userinfo"), 13);
}

// A terminal off by one sends, in its second batch, a person it sent already: the list
// ends there with the new persons of that batch. The memo tells, in its order and in a
// list of persons' words, that the backup stored what came and is not complete; its
// last line says so.
TEST_F(StaffTest, ABackupWhoseListRepeatsAPersonSaysItIsNotComplete)
{
    staff->Generate(30);
    staff->SetStepBack(1);
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "未能完整读取终端的人员列表，终端声明的人数：30 ，收到的人数：23",
                                             Name + "终端再次发送了已发送过的人员编号，人员列表到此结束",
                                             Name + "开始备份人员指纹...",
                                             Name + "保存到数据库：23 人，共收到 23 人（终端声明 30 人）",
                                             Name + "备份人员未完成：未能完整读取终端的人员列表，只保存了收到的人员"}));
    EXPECT_EQ(Rows("Userinfo"), 23);
    EXPECT_TRUE(PersonsWithoutTheirTemplates().isEmpty());
}

// A terminal that announces 88 persons and sends 90 (its last batch full where 4 were
// asked for): every person is stored with their fingers, and the backup is not complete,
// with both counts and its reason.
TEST_F(StaffTest, ABackupOfAListWithMorePersonsThanAnnouncedStoresThemAllAndIsNotComplete)
{
    staff->Generate(90);
    staff->SetAnnounced(88);
    staff->SetReadFull(true);
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    QStringList reads;
    for (const QString& s : Sent())
        if (s.startsWith("72")) reads << s;
    EXPECT_EQ(reads.size(), 8);
    EXPECT_EQ(reads.last(), "72 00 04") << "never more than the count is asked for";
    EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "未能完整读取终端的人员列表，终端声明的人数：88 ，收到的人数：90",
                                             Name + "终端发送的人员多于它声明的人数，它声明的人数不可信",
                                             Name + "开始备份人员指纹...",
                                             Name + "保存到数据库：90 人，共收到 90 人（终端声明 88 人）",
                                             Name + "备份人员未完成：终端发送的人员多于它声明的人数，收到的人员均已保存"}));
    EXPECT_EQ(Rows("Userinfo"), 90);
    EXPECT_EQ(Scalar("select count(*) from UserPower where ClientNumber='7'").toInt(), 90);
    EXPECT_TRUE(PersonsWithoutTheirTemplates().isEmpty());
}

TEST_F(StaffTest, BackupKeepsWhatAStoredPersonHasBesideTheTerminalsValues)
{
    Exec("insert into Userinfo(Userid,Name,Deptid,Cardnum,Pwd,MgFlag) values('1001','Old name',4,'555','9',1)");
    staff->Generate(3);   // 1001: no password, card 100000, admin; 1002: no card
    Exec("insert into Userinfo(Userid,Name,Cardnum) values('1002',NULL,'777')");
    Exec("insert into Userinfo(Userid,Name) values('1003','')");
    Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','7',1)");
    ASSERT_TRUE(Backup(TStaffFormat::B30));
    EXPECT_EQ(Scalar("select Name||'|'||Deptid||'|'||Cardnum||'|'||Pwd||'|'||MgFlag from Userinfo where Userid='1001'")
                  .toString(),
              "Old name|4|100000||3");
    EXPECT_EQ(Scalar("select Cardnum from Userinfo where Userid='1002'").toString(), "777") << "the terminal has none";
    // A name stored empty (as a backup that could not read it left it) takes the terminal's.
    EXPECT_EQ(Scalar("select Name from Userinfo where Userid='1002'").toString(), "P1");
    EXPECT_EQ(Scalar("select Name from Userinfo where Userid='1003'").toString(), "P2");
    EXPECT_EQ(Scalar("select count(*)||'|'||max(PowerFlag) from UserPower where Userid='1001'").toString(), "1|3");
}

// A UTF-8 terminal (format B) holding names that other software wrote in GBK: the
// backup reads each of them in the PC's code page, as from a terminal without UTF-8,
// and counts them in one line; a UTF-8 name reads as before; a restore writes every
// name back in UTF-8, none of them blank.
TEST_F(StaffTest, BackupReadsNamesThatAreNotUtf8InThePcsCodePageAndCountsThem)
{
    const QByteArray onTerminal[] = {QByteArray::fromHex("D5C5C8FD"), QByteArray::fromHex("C0EECBC4"),
                                     QByteArray::fromHex("CDF5CEE5"), QByteArray::fromHex("D5D4C1F9"),
                                     QByteArray("温A")};
    const struct { int acp; const char* names[5]; } cases[] = {
        {936, {"张三", "李四", "王五", "赵六", "温A"}},
        {950, {"張三", "李四", "王五", "趙六", "温A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acp);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        Terminal({TStaffFormat::B30, 30, "H7"});
        for (int i = 0; i < 5; ++i) {
            TStaffPerson person;
            person.Userid = QString::number(2001 + i);
            person.Name = onTerminal[i];
            QByteArray record(30, '\0');
            ASSERT_EQ(BuildStaffRecord(TStaffRecord30, person, {}, reinterpret_cast<quint8*>(record.data())),
                      TStaffRefusal::None);
            staff->AddRecord(record);
        }
        AnsiCodePage = c.acp;
        ASSERT_TRUE(Backup(TStaffFormat::B30));
        EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "备份人员资料完成，记录总数：5 ，读取成功：5 ",
                                                 Name + "姓名不是 UTF-8 编码、已按本机代码页读取：4 人",
                                                 Name + "开始备份人员指纹...", Name + "保存到数据库：5 人，共 5 人",
                                                 Name + "备份人员完成"}));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Scalar(QString("select Name from Userinfo where Userid='%1'").arg(2001 + i)).toString(),
                      QString::fromUtf8(c.names[i]));

        Terminal({TStaffFormat::B30, 30, "H7"});
        ASSERT_TRUE(RestoreStaff(form, Job(), TStaffFormat::B30));
        for (int i = 0; i < 5; ++i) {
            const QByteArray name = staff->Record(quint64(2001 + i)).mid(TStaffRecord30.NameOffset, 10);
            EXPECT_EQ(name, QByteArray(c.names[i]).leftJustified(10, '\0')) << c.names[i];
        }
    }
}

TEST_F(StaffTest, BackupFetchesTheFingersOfTheMask)
{
    Terminal(StaffCases[0]);   // a two-finger model: the mask decides all the same
    staff->Generate(1);
    QByteArray t(338, '\x11');
    staff->SetTemplate(1001, 10, t);
    ASSERT_TRUE(Backup(TStaffFormat::A27));
    QStringList fingers;
    for (const QString& s : Sent())
        if (s.startsWith("44")) fingers << s;
    EXPECT_EQ(fingers, (QStringList{"44 00 00 00 03 E9 01", "44 00 00 00 03 E9 02", "44 00 00 00 03 E9 0A"}));
}

// A template answer that comes again, after the next finger's request went out (at once,
// or an older one later), would put every later finger one place on, onto the wrong
// person: the answer it displaced is a surplus, and the fingers asked since the link was
// last proven in step are asked again and written as the second answers give them.
TEST_F(StaffTest, ABackupTakesATemplateAnswerSentAgainForNoOtherFinger)
{
    staff->Generate(6);   // persons 1001, 1002, 1004 and 1005 have fingers 1 and 2: eight answers
    const auto templates = staff->Templates();
    const QByteArray second = SimReplyFrame(TerminalId, ReplyCodeOf(CmdReadTemplate), 0, templates.at({1001, 2}));
    const struct {
        const char* what;
        int at;   // the template request (1 = the first) whose answer carries the fault
        TSimFault fault;
    } cases[] = {
        {"the fifth answer comes again before the sixth", 5, TSimFault::Again()},
        {"the second answer comes again before the seventh", 7, TSimFault::Noise(second)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Userinfo");
        QDir(AppPath + "Template").removeRecursively();
        form.memo.clear();
        sim.ClearScript();
        for (int i = 1; i < c.at; ++i) sim.Script(TSimFault(), CmdReadTemplate);
        sim.Script(c.fault, CmdReadTemplate);
        EXPECT_TRUE(Backup(TStaffFormat::B30));
        EXPECT_EQ(TemplateFiles(), templates) << "every file holds its own finger";
        EXPECT_TRUE(form.MemoTexts().contains(Name + "备份人员完成")) << form.MemoTexts().join('\n').toStdString();
    }
}

// Two persons may hold equal templates (one's files written under a second number): each
// answer is its own finger's, and every file is stored.
TEST_F(StaffTest, ABackupStoresEqualTemplatesOfTwoPersons)
{
    staff->Generate(2);   // 1001 and 1002, fingers 1 and 2
    for (int finger : {1, 2}) staff->SetTemplate(1002, finger, staff->Templates().at({1001, finger}));
    EXPECT_TRUE(Backup(TStaffFormat::B30));
    EXPECT_EQ(TemplateFiles(), staff->Templates());
    EXPECT_TRUE(form.MemoTexts().filter("失败").isEmpty()) << form.MemoTexts().join('\n').toStdString();
    EXPECT_EQ(form.MemoTexts().last(), Name + "备份人员完成");
}

// A terminal that closes the connection in the middle of the templates ends the backup
// there: one line for the finger it was asked, not one for each finger left; the persons
// before are kept whole.
TEST_F(StaffTest, AConnectionClosedMidBackupEndsItWithOneLine)
{
    staff->Generate(30);   // twenty persons with two fingers
    for (int i = 0; i < 40; ++i) sim.Script(i == 35 ? TSimFault::CloseAfter(5) : TSimFault(), CmdReadTemplate);
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    sim.ClearScript();
    EXPECT_EQ(form.MemoTexts().filter("下载指纹").size(), 1) << form.MemoTexts().join('\n').toStdString();
    EXPECT_GT(Rows("Userinfo"), 0) << "the persons proven whole before stay";
    EXPECT_EQ(PersonsWithoutTheirTemplates().join(' ').toStdString(), "");
}

// The download of selected persons asks every finger, and a finger without a print is
// refused. A refusal sent twice would move every later template one finger on: the group
// is asked again once the link is in step, and every file holds its own finger. A
// terminal that sends every answer twice leaves every answer in doubt: nothing is written,
// and the run is not told done.
TEST_F(StaffTest, TheDownloadOfSelectedPersonsWritesNoAnswerInDoubt)
{
    Terminal(StaffCases[2]);   // ten fingers
    staff->Generate(3);        // 1001 holds fingers 1 and 2, 1002 fingers 1 and 3, 1003 none
    for (const char* id : {"1001", "1002", "1003"}) {
        Exec(QString("insert into Userinfo(Userid,Name) values('%1','p')").arg(id));
        Exec(QString("insert into UserPower(Userid,ClientNumber,PowerFlag) values('%1','7',1)").arg(id));
    }
    const struct {
        const char* what;
        bool everyAnswerTwice;
        bool done;
    } cases[] = {
        {"the refusal of 1001's third finger comes twice", false, true},
        {"every answer comes twice", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(AppPath + "Template").removeRecursively();
        form.memo.clear();
        sim.ClearScript();
        if (c.everyAnswerTwice) {
            sim.SetEveryAnswerTwice(true);
        } else {
            for (int i = 0; i < 2; ++i) sim.Script(TSimFault(), CmdReadTemplate);
            sim.Script(TSimFault::Again(), CmdReadTemplate);
        }
        EXPECT_EQ(DownloadSelectedTemplates(form, Job(), {"1001", "1002", "1003"}), c.done);
        sim.SetEveryAnswerTwice(false);
        const auto held = staff->Templates();
        for (const auto& [key, bytes] : TemplateFiles())
            EXPECT_TRUE(held.count(key) && held.at(key) == bytes) << key.first << " finger " << key.second;
        if (c.done) {
            EXPECT_EQ(TemplateFiles(), held);
        }
        EXPECT_EQ(form.MemoTexts().filter("下载指纹完成").isEmpty(), !c.done) << form.MemoTexts().join('\n').toStdString();
    }
}

// A finger given up says why its answer did not come, whatever the reason.
TEST_F(StaffTest, AFingerGivenUpNamesWhyItsAnswerDidNotCome)
{
    TSimFault busyThenSilent = TSimFault::Busy(1);
    busyThenSilent.silent = true;
    const struct {
        TSimFault fault;
        const char* reason;
    } cases[] = {
        {TSimFault::Silent(), "在答复时限内没有收到答复"},
        {TSimFault::Partial(12), "答复中途中断，未收完整"},
        {TSimFault::BadCrc(), "收到的答复已损坏"},
        {busyThenSilent, "考勤机一直只答复它正忙"},
        {TSimFault::CloseAfter(5), "终端关闭了连接"},   // last: the link is gone after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Terminal(StaffCases[1]);
        staff->Generate(1);
        sim.Script(c.fault, CmdReadTemplate);
        EXPECT_FALSE(Backup(TStaffFormat::B30));
        EXPECT_TRUE(form.MemoTexts().contains(Name + "1001下载指纹 1 失败（" + c.reason + "）"))
            << form.MemoTexts().join('\n').toStdString();
    }
}

// The stop button (a stop signal clears the same flag) anywhere in the database phase:
// the run ends between whole persons, keeps every person whose templates are saved,
// each with every template the terminal holds for them, and says how many it stored.
TEST_F(StaffTest, BackupStoppedAnywhereStoresOnlyWholePersons)
{
    constexpr int Persons = 3 * StaffPerCommit;
    const struct {
        const char* where;
        int whole;        // persons done when the stop comes
        int listed = 0;   // or persons listed, for a stop while the list is read
    } cases[] = {
        {"while the list is read", 0, 60},
        {"before the first person", 0},
        {"before the first commit", 20},
        {"inside a batch's templates", StaffPerCommit + 20},
        {"at a batch boundary", 2 * StaffPerCommit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Terminal(StaffCases[1]);
        staff->Generate(Persons);
        form.busy = true;
        // The progress bar moves to 0 when the database phase begins, then once a person is done.
        form.onProgress = [&](FakeWindow& f) {
            if (c.listed > 0 ? memUser.RecordCount() == c.listed
                             : memUser.RecordCount() == Persons && f.progressPosition == c.whole)
                f.busy = false;
        };
        EXPECT_FALSE(Backup(TStaffFormat::B30));
        form.onProgress = nullptr;
        EXPECT_EQ(Rows("Userinfo"), c.whole);
        EXPECT_EQ(Rows("UserPower"), c.whole);
        EXPECT_EQ(PersonsWithoutTheirTemplates().join(' ').toStdString(), "");
        EXPECT_EQ(form.MemoTexts().last().toStdString(),
                  (Name + QString::fromUtf8("保存到数据库：%1 人，共 %2 人").arg(c.whole).arg(Persons)).toStdString());
    }
}

// The program killed while it fetches the second batch's templates, in another process:
// the first batch stays, and no stored person lacks a template.
TEST_F(StaffTest, BackupKilledStoresOnlyWholePersons)
{
    constexpr int Persons = 3 * StaffPerCommit;
    staff->Generate(Persons);   // two of every three persons have two fingers
    DisconnectTerminal();       // the terminal serves one connection at a time
    QProcess child;
    std::atomic<qint64> childPid{0};
    int templates = 0;
    sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
        if (r.command != CmdReadTemplate || ++templates != 100) return;
        for (int i = 0; i < 500 && childPid == 0; ++i) QThread::msleep(10);
        ::kill(pid_t(childPid.load()), SIGKILL);
    });
    child.start(RECORD_DOWNLOAD_PROBE, {dir.filePath("Att2003.db"), QString::number(server.Port()),
                                        QString::number(MachineNumber), "staff"});
    ASSERT_TRUE(child.waitForStarted(10000));
    childPid = child.processId();
    ASSERT_TRUE(child.waitForFinished(30000));
    sim.SetAfterReply(nullptr);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    EXPECT_EQ(Rows("Userinfo"), StaffPerCommit);
    EXPECT_EQ(PersonsWithoutTheirTemplates(dir.filePath("probe") + "/").join(' ').toStdString(), "");
    size_t storedTemplates = 0;
    for (const auto& [key, bytes] : staff->Templates()) storedTemplates += key.first < 1001 + StaffPerCommit;
    EXPECT_GT(TemplateFiles(dir.filePath("probe") + "/").size(), storedTemplates) << "killed in the second batch";
}

// The backup of a terminal's 30 persons in another process, which a stop signal reaches
// as it reaches the program (Busy cleared, every wait given up). The reply to the nth
// template request is held until the process has ended, and the signal is sent as that
// request comes (none with n = 0). Returns the process's output (its memo).
static QString BackupInAProcess(SimTerminal& sim, int port, const QString& folder, int signal, int nth,
                                const QStringList& options = {})
{
    const auto gate = std::make_shared<std::atomic<bool>>(false);
    std::atomic<qint64> childPid{0};
    int seen = 0;
    if (nth > 0) {
        sim.ScriptTimes(nth - 1, TSimFault(), CmdReadTemplate);
        sim.Script(TSimFault::HeldUntil(gate), CmdReadTemplate);
        sim.SetAfterReply([&](SimTerminal&, const TSimRequest& r) {
            if (r.command != CmdReadTemplate || ++seen != nth) return;
            for (int i = 0; i < 500 && childPid == 0; ++i) QThread::msleep(10);
            ::kill(pid_t(childPid.load()), signal);
        });
    }
    QProcess child;
    child.start(RECORD_DOWNLOAD_PROBE,
                QStringList{folder + "/Att2003.db", QString::number(port), "7", "staff"} + options);
    EXPECT_TRUE(child.waitForStarted(10000));
    childPid = child.processId();
    EXPECT_TRUE(child.waitForFinished(30000));
    *gate = true;
    sim.SetAfterReply(nullptr);
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 1) << out.toStdString();
    return out;
}

// SIGINT while the first of a person's two templates is on its way: the exchange given up
// is a stop, not a failed finger. The person in hand is not stored; those before are,
// each with their templates; nothing goes out after it, and the memo counts the persons
// stored as at the stop button.
TEST_F(StaffTest, AStopSignalDuringATemplateStoresNoPersonByHalves)
{
    constexpr int Persons = 30;
    staff->Generate(Persons);
    const auto templates = staff->Templates();
    // The first person from the tenth on with two fingers, and the template requests
    // up to their first finger.
    quint64 held = 0;
    int nth = 0;
    for (quint64 id = 1010; held == 0; ++id)
        if (templates.count({id, 1}) && templates.count({id, 2})) held = id;
    for (const auto& [key, bytes] : templates) nth += key.first < held;
    ++nth;
    DisconnectTerminal();   // the terminal serves one connection at a time
    const QString out = BackupInAProcess(sim, server.Port(), dir.path(), SIGINT, nth);

    const QStringList requests = Commands();
    EXPECT_EQ(requests.count("44"), nth);
    EXPECT_EQ(requests.last(), "44");
    EXPECT_FALSE(out.contains(QStringLiteral("下载指纹"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("未能备份的指纹"))) << out.toStdString();
    // The persons before it are stored as far as their group was proven in step and written.
    const int stored = Rows("Userinfo");
    EXPECT_LE(stored, int(held - 1001));
    EXPECT_TRUE(out.contains(QStringLiteral("probe保存到数据库：%1 人，共 %2 人").arg(stored).arg(Persons)))
        << out.toStdString();
    EXPECT_EQ(Scalar(QString("select count(*) from Userinfo where Userid='%1'").arg(held)).toInt(), 0);
    EXPECT_EQ(PersonsWithoutTheirTemplates(dir.filePath("probe") + "/").join(' ').toStdString(), "");
}

// A stop signal that came while the window pumped between two batches of the staff list,
// before its message loop had handled it: no later batch is asked for, and nothing is stored.
TEST_F(StaffTest, NoBatchGoesOutAfterAStopSignal)
{
    staff->Generate(30);   // three batches of 12
    DisconnectTerminal();
    // The window pumps before each batch and while the terminal works on it: the third
    // pump comes before the second batch.
    const QString out = BackupInAProcess(sim, server.Port(), dir.path(), 0, 0, {"signal-at-pump=3"});
    EXPECT_EQ(Sent(), (QStringList{"3C", "72 01 0C"}));
    EXPECT_TRUE(out.contains(QStringLiteral("probe保存到数据库：0 人，共 30 人"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("备份人员失败"))) << out.toStdString();
    EXPECT_EQ(Rows("Userinfo"), 0);
}

// A finger the terminal refused: the backup goes on (what came stays stored) or stops
// under AutoDisconnect, and either way ends with its counts, never as complete.
TEST_F(StaffTest, BackupFingerFailuresGoOnOrStopUnderAutoDisconnect)
{
    staff->Generate(3);   // 1001 and 1002 have fingers 1 and 2
    for (bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect);
        Exec("delete from Userinfo");
        QDir(AppPath + "Template").removeRecursively();
        SysParam.AutoDisconnect = autoDisconnect;
        form.busy = true;
        form.memo.clear();
        sim.Script(TSimFault::ReturnCode(1), 0x44);
        EXPECT_FALSE(Backup(TStaffFormat::B30));
        EXPECT_EQ(form.busy, !autoDisconnect);
        EXPECT_TRUE(form.MemoTexts().contains(Name + "1001下载指纹 1 失败"));
        const QStringList memo = form.MemoTexts();
        EXPECT_EQ(memo.mid(memo.size() - 2),
                  (QStringList{Name + QString("保存到数据库：%1 人，共 3 人").arg(autoDisconnect ? 0 : 3),
                               Name + "未能备份的指纹：1 个"}));
        EXPECT_FALSE(memo.contains(Name + "备份人员完成"));
        // Without AutoDisconnect the person is kept with the finger that came.
        EXPECT_EQ(Rows("Userinfo"), autoDisconnect ? 0 : 3);
        EXPECT_EQ(TemplateFiles().count({1001, 2}), autoDisconnect ? 0u : 1u);
        EXPECT_EQ(TemplateFiles().count({1001, 1}), 0u);
    }
}

// A person the database refuses is that person's failure, and the backup is not
// complete; one that stored nobody ends with the failure line. The memo says how many
// were stored, and names each refused person in a line of the terminal.
TEST_F(StaffTest, BackupDatabaseFailureIsThePersonsFailure)
{
    const struct {
        const char* refuse;
        int failed;
        QStringList lastLines;
    } cases[] = {
        // A backup that lost a person is not complete: the count is its last line.
        {"create trigger refuse before insert on Userinfo when new.Userid='1002' "
         "begin select raise(abort, 'refused'); end",
         1, {Name + "保存到数据库：1 人，共 2 人"}},
        {"drop table UserPower", 2, {Name + "保存到数据库：0 人，共 2 人", Name + "备份人员失败"}},
    };
    staff->Generate(2);
    Exec("drop view V_UserClient");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        Exec("delete from Userinfo");
        form.memo.clear();
        Exec(c.refuse);
        EXPECT_FALSE(Backup(TStaffFormat::B30));
        // Each refused person's line has its time and terminal, as every memo line.
        const QStringList refused = form.MemoTexts().filter(" 保存到数据库失败：");
        EXPECT_EQ(refused.size(), c.failed);
        for (const QString& line : refused) EXPECT_TRUE(line.startsWith(Name + "100")) << line.toStdString();
        ASSERT_GE(form.MemoTexts().size(), c.lastLines.size());
        EXPECT_EQ(form.MemoTexts().mid(form.MemoTexts().size() - c.lastLines.size()), c.lastLines);
    }
}

// A disk that fills during a backup (a small file system of its own; root may mount
// one): the program's full-disk words with the system's reason, not SQLite's.
TEST_F(StaffTest, BackupOnAFullDiskSaysSoInTheProgramsWords)
{
    staff->Generate(30);
    if (!DatabaseOnAFullDisk()) GTEST_SKIP() << "no small file system can be mounted here (not root)";
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    const QStringList memo = form.MemoTexts();
    ASSERT_GE(memo.size(), 4);
    EXPECT_TRUE(memo.contains(Name + "磁盘已满，无法写入数据库文件：" + fullDisk->FilePath("Att2003.db") + "（No space left on device）"));
    // No person is kept; their fingerprints wait for them in the folder, bound to no one.
    EXPECT_EQ(memo.mid(memo.size() - 2), (QStringList{Name + "保存到数据库：0 人，共 30 人", Name + "备份人员失败"}));
    const auto fingers = TTemplateFolder(AppPath, TemplateOwnersOf(DM->Database())).Fingers();
    EXPECT_TRUE(fingers && fingers->isEmpty());
}

// A backup into a database file removed meanwhile stored its persons where no one looks:
// its commit says so with the advice to start again, and it is no backup.
TEST_F(StaffTest, ABackupIntoARemovedDatabaseFileIsNoBackup)
{
    staff->Generate(2);
    const QString file = DM->Database().databaseName();
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(Backup(TStaffFormat::B30));
    const QStringList memo = form.MemoTexts();
    ASSERT_GE(memo.size(), 3);
    EXPECT_EQ(memo.mid(memo.size() - 3),
              (QStringList{Name + "数据库文件 " + file + " 在本软件运行时被移走或替换，本软件保存的数据写不进它。请重新启动本软件后再试。",
                           Name + "保存到数据库：0 人，共 2 人", Name + "备份人员失败"}));
}

TEST_F(StaffTest, StaffWriteResults)
{
    const struct { TSimFault fault; bool taken; bool hasMask; quint16 mask; } cases[] = {
        {TSimFault(), true, false, 0},
        {TSimFault::ReturnCode(1), false, false, 0},
        {TSimFault::WrongCode(0xF4), false, false, 0},
        {TSimFault::Silent(), false, false, 0},
        {TSimFault::ReturnCode(2), true, false, 0},   // no data: nothing said against any record
    };
    QByteArray records(3 * 30, '\0');
    for (int i = 0; i < 3; ++i) records[i * 30 + 4] = char(i + 1);
    for (const auto& c : cases) {
        sim.Script(c.fault, 0x73);
        TStaffWriteResult result;
        EXPECT_EQ(UploadStaffBatch(form, TStaffFormat::B30, records, 3, TerminalId, result), c.taken);
        EXPECT_EQ(result.Taken, c.taken);
        EXPECT_EQ(result.HasMask, c.hasMask);
        EXPECT_EQ(result.Stored(0), c.taken);
    }
    // A mask reply: the terminal refused the second person.
    staff->RefuseIds({2});
    TStaffWriteResult result;
    ASSERT_TRUE(UploadStaffBatch(form, TStaffFormat::B30, records, 3, TerminalId, result));
    EXPECT_TRUE(result.HasMask);
    EXPECT_EQ(result.Mask, 0x0005);
    EXPECT_TRUE(result.Stored(0));
    EXPECT_FALSE(result.Stored(1));
    EXPECT_TRUE(result.Stored(2));
    // The frame as sent: 3 x 30 + 11 bytes, count first.
    const TSimRequest last = sim.Requests().back();
    EXPECT_EQ(last.data.size(), 91);
    EXPECT_EQ(SimByte(last.data, 0), 3);
    // More records than a frame holds are not sent.
    sim.ClearRequests();
    EXPECT_FALSE(UploadStaffBatch(form, TStaffFormat::C84, QByteArray(84 * 8, '\0'), 8, TerminalId, result));
    EXPECT_EQ(sim.RequestCount(), 0);
}

TEST_F(StaffTest, TemplateDownloadAndUpload)
{
    const TStaffJob job = Job();
    const QString path = TemplateFilePath(AppPath, 1001, 1);
    QByteArray t(338, '\0');
    for (int i = 0; i < 338; ++i) t[i] = char(i);
    staff->SetTemplate(1001, 1, t);
    Exec("insert into Userinfo(Userid,Name) values('1001','A')");

    EXPECT_TRUE(DownloadTemplates(form, job, "1001", 1));
    TFingerTemplate data{};
    ASSERT_TRUE(ReadTemplateFile(path, data));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), 338), t);

    // Nothing enrolled (return code 2): true, the file stays; refused (1): false.
    EXPECT_TRUE(DownloadTemplates(form, job, "1001", 3));
    sim.Script(TSimFault::ReturnCode(1), 0x44);
    EXPECT_FALSE(DownloadTemplates(form, job, "1001", 1));
    // A template shorter than it must be fails the finger and keeps the file.
    staff->SetTemplate(1001, 1, QByteArray(338, '\x22'));
    sim.Script(TSimFault::AnnounceLength(200), 0x44);
    EXPECT_FALSE(DownloadTemplates(form, job, "1001", 1));
    ASSERT_TRUE(ReadTemplateFile(path, data));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), 338), t);

    // A file that cannot be replaced (a folder stands in its way) fails the finger with a line.
    const QString blocked = TemplateFilePath(AppPath, 1001, 2);
    ASSERT_TRUE(QDir().mkpath(blocked));
    QByteArray t2 = t;
    t2[0] = '\x7F';   // another finger: never read the same as the first
    staff->SetTemplate(1001, 2, t2);
    form.memo.clear();
    EXPECT_FALSE(DownloadTemplates(form, job, "1001", 2));
    ASSERT_EQ(form.memo.size(), 1);
    EXPECT_TRUE(form.memo[0].contains(blocked));
    QDir().rmdir(blocked);

    // Upload: a finger without a file sends nothing and succeeds.
    sim.ClearRequests();
    EXPECT_TRUE(UploadTemplates(form, job, "1001", 2));
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_TRUE(UploadTemplates(form, job, "1001", 1));
    ASSERT_EQ(sim.RequestCount(), 1);
    EXPECT_EQ(sim.Requests()[0].data, QByteArray::fromHex("00000003E901") + t);
    EXPECT_EQ(staff->Templates().at({1001, 1}), t);
    sim.Script(TSimFault::ReturnCode(2), 0x45);
    EXPECT_TRUE(UploadTemplates(form, job, "1001", 1));
    sim.Script(TSimFault::ReturnCode(1), 0x45);
    EXPECT_FALSE(UploadTemplates(form, job, "1001", 1));
}

TEST_F(StaffTest, RemoteEnrollSendsTheSecondStepOnlyAfterTheFirst)
{
    EXPECT_TRUE(RemoteEnroll(form, TerminalId));
    EXPECT_EQ(Sent(), (QStringList{"5C 00 00 00 00 01 01 00", "5C 00 00 00 00 01 01 01"}));
    sim.ClearRequests();
    sim.Script(TSimFault::ReturnCode(3), 0x5C);
    EXPECT_FALSE(RemoteEnroll(form, TerminalId));
    EXPECT_EQ(sim.RequestCount(), 1);
}

// A run killed while it wrote a template left the file's temporary: the next backup or
// fingerprint download clears it before it writes.
TEST_F(StaffTest, BackupAndFingerprintDownloadClearWhatAKilledWriteLeft)
{
    Terminal(StaffCases[2]);
    staff->Generate(1);
    Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','7',1)");
    const QString leftover = AppPath + "Template/1033_2.fqt.horvane-4cwcZm";
    const struct { const char* what; std::function<bool()> run; } cases[] = {
        {"backup", [&] { return Backup(TStaffFormat::C84); }},
        {"fingerprint download", [&] { return DownloadSelectedTemplates(form, Job(), {"1001"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(AppPath + "Template");
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(c.run());
        EXPECT_FALSE(QFile::exists(leftover));
    }
}

TEST_F(StaffTest, DownloadOfTheSelectedPersonsFingers)
{
    Terminal(StaffCases[2]);   // ten fingers
    staff->Generate(3);
    for (const char* id : {"1001", "1003"}) Exec(QString("insert into Userinfo(Userid,Name) values('%1','p')").arg(id));
    Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','7',1)");
    Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1003','8',1)");
    EXPECT_TRUE(DownloadSelectedTemplates(form, Job(), {"1001", "1003"}));
    EXPECT_EQ(Commands(), QStringList(10, "44") << "30") << "only the assigned person, fingers 1-10, then the proof";
    EXPECT_EQ(form.progressPosition, 2);
    EXPECT_EQ(TemplateFiles().size(), 2u);
    // The person not assigned is no failure, but is counted.
    EXPECT_EQ(form.MemoTexts().last(), Name + "下载指纹完成，未分配到该终端：1");
    EXPECT_EQ(form.statusText, Name + "下载指纹完成，未分配到该终端：1");

    // A staff number no terminal can hold, of a person with rights here, is not asked for,
    // and the download is not complete.
    Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('x1','7',1)");
    form.statusText.clear();
    EXPECT_FALSE(DownloadSelectedTemplates(form, Job(), {"1001", "x1"}));
    EXPECT_EQ(form.MemoTexts().last(), Name + "未能全部完成，人员总数：2 ，成功：1 ，失败：1");
    EXPECT_TRUE(form.statusText.isEmpty());
}

// 0042 has rights here beside a present 42 who owns the files of number 42: the terminal
// is asked for none of 0042's fingers, one line says why, and 42's files stay. The run
// goes on to the next person, or ends there under AutoDisconnect.
TEST_F(StaffTest, TheDownloadAsksNothingForAPersonWhoseFilesCannotBeWritten)
{
    Terminal(StaffCases[2]);   // ten fingers
    const QByteArray theirs(338, '\x42'), terminals(338, '\x24');
    for (const char* id : {"42", "0042", "1001"}) Exec(QString("insert into Userinfo(Userid,Name) values('%1','p')").arg(id));
    TFingerTemplate data{};
    std::copy(theirs.begin(), theirs.end(), data.begin());
    ASSERT_TRUE(JobTemplates(Job()).Write("42", 1, data));
    for (int finger = 1; finger <= 10; ++finger) staff->SetTemplate(42, finger, terminals);
    staff->SetTemplate(1001, 1, terminals);
    for (const char* id : {"0042", "1001"})
        Exec(QString("insert into UserPower(Userid,ClientNumber,PowerFlag) values('%1','7',1)").arg(id));
    const QString refusal = QString::fromUtf8("编号 42 的指纹模板文件属于人员 42，没有为人员 0042 写入");
    for (const bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect ? "AutoDisconnect" : "going on");
        SysParam.AutoDisconnect = autoDisconnect;
        sim.ClearRequests();
        form.memo.clear();
        form.busy = true;
        EXPECT_FALSE(DownloadSelectedTemplates(form, Job(), {"0042", "1001"}));
        QStringList askedFor;
        for (const TSimRequest& r : sim.Requests())
            if (r.command == CmdReadTemplate) askedFor << QString::number(ReadBigEndian(reinterpret_cast<const quint8*>(r.data.constData()), 5));
        EXPECT_EQ(askedFor, autoDisconnect ? QStringList() : QStringList(10, "1001"));
        EXPECT_EQ(form.MemoTexts().filter(QString::fromUtf8("没有为人员")), QStringList{Name + refusal});
        EXPECT_EQ(form.busy, !autoDisconnect);
        EXPECT_EQ(TemplateFiles().at({42, 1}), theirs);
    }
}

// A run whose database step or file write failed goes on to the next person, but
// never ends with its completion line or status text.
TEST_F(StaffTest, AFailedDatabaseStepOrWriteLeavesTheRunIncomplete)
{
    staff->Generate(2);   // 1001 and 1002 have fingers 1 and 2
    const struct {
        const char* what;
        std::function<void()> fault;
        std::function<bool()> run;
        const char* line;   // the failure's memo line
        const char* done;   // the completion text that must not show
    } cases[] = {
        {"writing a template file", [&] { ASSERT_TRUE(QDir().mkpath(TemplateFilePath(AppPath, 1001, 1))); },
         [&] { return DownloadSelectedTemplates(form, Job(), {"1001", "1002"}); }, "指纹模板文件无法写入", "下载指纹完成"},
        {"un-assigning in the database",
         [&] { Exec("create trigger refuse before delete on UserPower begin select raise(abort, 'refused'); end"); },
         [&] { return DeleteSelected({"1001", "1002"}); }, "1001 refused", "从设备删除人员完成"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from UserPower");
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1001','7',1)");
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1002','7',1)");
        form.memo.clear();
        form.statusText.clear();
        c.fault();
        EXPECT_FALSE(c.run());
        EXPECT_EQ(form.progressPosition, 2) << "the run went on to the next person";
        EXPECT_GE(form.memo.filter(QString::fromUtf8(c.line)).size(), 1) << form.memo.join('\n').toStdString();
        EXPECT_TRUE(form.memo.filter(QString::fromUtf8(c.done)).isEmpty()) << form.memo.join('\n').toStdString();
        EXPECT_FALSE(form.statusText.contains(QString::fromUtf8(c.done)));
    }
}

TEST_F(StaffTest, TheFormatOfATerminal)
{
    EXPECT_EQ(StaffFormatFor("X5", QByteArray("V1.52   00")), TStaffFormat::A27);
    EXPECT_EQ(StaffFormatFor("X5", QByteArray("V1.53   00")), TStaffFormat::B30);
    EXPECT_EQ(StaffFormatFor("H7", QByteArray("V1.00   01")), TStaffFormat::C84);
    EXPECT_EQ(StaffFormatFor("H7", QByteArray("V1.00   00")), TStaffFormat::B30);
    EXPECT_EQ(StaffFormatFor("KM-A", QByteArray("V1.00   05")), TStaffFormat::B30);
}

TEST_F(StaffTest, PersonRecordsByTheTerminalsTextRule)
{
    // Twelve Chinese characters: 24 GBK bytes, or 36 UTF-8 bytes; cut whole.
    const QString name = QString::fromUtf8("张三李四王五赵六钱七孙八");
    const struct { const char* model; TStaffFormat format; const char* nameField; int mode; } cases[] = {
        {"KM-A", TStaffFormat::B30, "D5C5C8FDC0EECBC4CDF5", 0},
        {"H7", TStaffFormat::B30, "E5BCA0E4B889E69D8E00", 6},
        {"H7", TStaffFormat::C84, "E5BCA0E4B889E69D8EE59B9BE78E8BE4BA94E8B5B5E585ADE992B1E4B883E5AD99E585AB", 6},
        {"X5", TStaffFormat::A27, "D5C5C8FDC0EECBC4CDF5", 0},
    };
    for (const auto& c : cases) {
        TStaffJob job = Job();
        job.Model = c.model;
        const TStaffRow row = StaffRowFromTexts("12", "", name, "", "1", "", "0");
        QByteArray record(StaffLayoutOf(c.format).Size, '\0');
        ASSERT_EQ(BuildStaffRowRecord(c.format, row, job, reinterpret_cast<quint8*>(record.data())),
                  TStaffRefusal::None);
        const TStaffLayout& layout = StaffLayoutOf(c.format);
        EXPECT_EQ(Hex(record.mid(layout.NameOffset, layout.NameWidth)).remove(' '),
                  QString(c.nameField).leftJustified(layout.NameWidth * 2, '0'))
            << c.model;
        EXPECT_EQ(quint8(record[layout.VerifyModeOffset()]), c.mode) << c.model;
    }
}
