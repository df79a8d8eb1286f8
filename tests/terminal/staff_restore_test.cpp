#include "StaffFixture.h"
#include "terminal/StaffDeletion.h"
#include "terminal/TemplateTransfer.h"
#include "terminal/formats/TemplateFile.h"
#include <QRegularExpression>
#include <functional>

namespace {
const QString Name = "7[Gate]";
}

class StaffRestore : public StaffTest {
protected:
    // The persons and fingers of a terminal backed up into the database (machine 7).
    void Stored(const TStaffCase& c, int persons)
    {
        Terminal(c);
        staff->Generate(persons);
        ASSERT_TRUE(Backup(c.format));
        form.memo.clear();
        sim.ClearRequests();
    }
};

TEST_F(StaffRestore, FortyPersonsInEachFormat)
{
    for (const TStaffCase& c : StaffCases) {
        SCOPED_TRACE(c.size);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Stored(c, 40);
        const auto records = staff->Records();
        const auto templates = staff->Templates();

        Terminal(c);
        ASSERT_TRUE(RestoreStaff(form, Job(), c.format));
        EXPECT_EQ(staff->Records(), records);
        EXPECT_EQ(staff->Templates(), templates);
        const int frame = c.format == TStaffFormat::C84 ? 6 : 12;
        EXPECT_EQ(Commands().count(QString::asprintf("%02X", c.size == 27 ? 0x43 : c.size == 30 ? 0x73 : 0x23)),
                  (40 + frame - 1) / frame);
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + "恢复人员完成"});
        EXPECT_EQ(form.statusText, Name + "恢复人员完成");
        EXPECT_EQ(form.progressMax, 40 + (c.format == TStaffFormat::C84 ? 3 : 6));
        EXPECT_EQ(form.progressPosition, form.progressMax);
    }
}

TEST_F(StaffRestore, PersonsTheTerminalRefusesGetALineAndNoTemplates)
{
    Stored(StaffCases[1], 14);   // 1001 and 1002 hold fingers, 1003 none
    Terminal(StaffCases[1]);
    staff->RefuseIds({1001, 1013});
    // The others went on; the restore is not complete, and its last line says how far it got.
    EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
    EXPECT_EQ(form.MemoTexts().mid(0, 2), (QStringList{Name + " 恢复人员资料失败(1001)", Name + " 恢复人员资料失败(1013)"}));
    EXPECT_EQ(form.MemoTexts().last(), Name + "未能全部完成，人员总数：14 ，成功：12 ，失败：2");
    EXPECT_EQ(form.statusText, "恢复人员资料...");
    EXPECT_EQ(staff->PersonCount(), 12);
    for (const auto& [key, bytes] : staff->Templates()) EXPECT_TRUE(key.first != 1001 && key.first != 1013);
    EXPECT_TRUE(staff->Templates().count({1002, 1}));
}

TEST_F(StaffRestore, ADamagedTemplateFileIsSkippedWithALineNamingThePersonAndFinger)
{
    const struct {
        const char* what;
        std::function<bool()> send;
        QString done;
    } cases[] = {
        {"restore", [this] { return RestoreStaff(form, Job(), TStaffFormat::B30); }, "恢复人员完成"},
        {"upload of the selected",
         [this] {
             const std::vector<TStaffRow> rows{StaffRowFromTexts("1002", "", "", "", "0", "1", "0")};
             return UploadSelectedStaff(form, Job(), TStaffFormat::B30, rows);
         },
         "上传人员和指纹完成"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Stored(StaffCases[1], 3);   // 1001 and 1002 hold fingers
        const auto held = staff->Templates();
        ASSERT_TRUE(held.count({1002, 1}));
        {
            QFile damaged(TemplateFilePath(AppPath, 1002, 1));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("not a template");
        }
        Terminal(StaffCases[1]);
        EXPECT_TRUE(c.send());
        EXPECT_EQ(form.MemoTexts(), QStringList({Name + QString::fromUtf8("人员 1002 的指纹 1：模板文件已损坏，未上传"),
                                                 Name + QString::fromUtf8(c.done.toUtf8())}));
        EXPECT_FALSE(staff->Templates().count({1002, 1}));
        for (const auto& [key, bytes] : held)
            if (key.first == 1002 && key.second != 1) {
                EXPECT_TRUE(staff->Templates().count(key)) << key.second;
            }
    }
}

TEST_F(StaffRestore, FailedFrameAndStopUnderAutoDisconnect)
{
    Stored(StaffCases[1], 13);
    for (bool autoDisconnect : {false, true}) {
        Terminal(StaffCases[1]);
        SysParam.AutoDisconnect = autoDisconnect;
        form.busy = true;
        sim.Script(TSimFault::ReturnCode(1), 0x73);
        EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
        EXPECT_EQ(form.MemoTexts().first(), Name + " 恢复人员资料失败");
        EXPECT_EQ(form.MemoTexts().last(), Name + QString("未能全部完成，人员总数：13 ，成功：%1 ，失败：12").arg(int(!autoDisconnect)) +
                                               (autoDisconnect ? "，运行结束前未处理：1" : ""));
        EXPECT_EQ(form.TakeEndedAtFailure(), autoDisconnect);
        // The refused frame's persons get no templates; without AutoDisconnect the second
        // frame (one person with two fingers) still goes out.
        EXPECT_EQ(Commands().count("73"), autoDisconnect ? 1 : 2);
        EXPECT_EQ(Commands().count("45"), autoDisconnect ? 0 : 2);
        EXPECT_EQ(form.busy, !autoDisconnect);
    }
}

// A write whose answer comes after the reply time-out may be done: it is told so, with its
// reason, and its late answer never stands for the next write's, which the terminal here
// refuses: a frame of persons, then a finger.
TEST_F(StaffRestore, ALateAnswerToAWriteIsNotTakenForTheNextWrite)
{
    const QString late = "在答复时限内没有收到答复";
    {
        SCOPED_TRACE("staff frames");
        Stored(StaffCases[1], 13);   // frames of 12 and 1; 1001, 1002 and 1013 hold fingers
        Terminal(StaffCases[1]);
        sim.Script(TSimFault::Late(), 0x73);
        sim.Script(TSimFault::ReturnCode(1), 0x73);
        EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
        EXPECT_EQ(form.MemoTexts(),
                  (QStringList{Name + "考勤机未确认发送给它的人员（" + late + "）：它可能已保存这些人员",
                               Name + " 恢复人员资料失败",
                               Name + "未能全部完成，人员总数：13 ，成功：0 ，失败：1，未得到考勤机确认（可能已完成）：12"}));
        EXPECT_EQ(Commands().count("45"), 0) << "no finger goes to a person the terminal may not hold";
    }
    {
        SCOPED_TRACE("fingers");
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Stored(StaffCases[1], 1);   // 1001 holds two fingers
        Terminal(StaffCases[1]);
        sim.Script(TSimFault::Late(), 0x45);
        sim.Script(TSimFault::ReturnCode(1), 0x45);
        EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
        EXPECT_EQ(form.MemoTexts(),
                  (QStringList{Name + "1001 的指纹 1：考勤机未确认（" + late + "），它可能已保存", Name + "1001 上传指纹 2 失败",
                               Name + "未能全部完成，人员总数：1 ，成功：0 ，失败：1"}));
    }
}

// Every counts line adds up to its total: the selected persons not assigned to the
// terminal have a part of their own, and so have those a run ended by AutoDisconnect did
// not reach. A person a run leaves on the terminal without the fingers the PC holds for
// them is named (the frame's persons after a failed finger under AutoDisconnect).
TEST_F(StaffRestore, CountsAddUpAndNoPersonIsLeftUnnamedWithoutTemplates)
{
    // 1001-1008 selected and assigned (1003 and 1006 have no fingers), 2001-2004 selected
    // and not assigned, interleaved.
    const QStringList selected{"1001", "2001", "1002", "2002", "1003", "2003", "1004", "2004", "1005", "1006", "1007", "1008"};
    std::vector<TStaffRow> rows;
    for (const QString& id : selected) rows.push_back(StaffRowFromTexts(id, "", "", "", "0", "1", "0"));
    const auto restore = [&] { return RestoreStaff(form, Job(), TStaffFormat::B30); };
    const auto upload = [&] { return UploadSelectedStaff(form, Job(), TStaffFormat::B30, rows); };
    const auto download = [&] { return DownloadSelectedTemplates(form, Job(), selected); };
    const auto refuseFinger = [&] { sim.Script(TSimFault::ReturnCode(1), 0x45); };
    const struct {
        const char* what;
        bool autoDisconnect;
        std::function<void()> fault;
        std::function<bool()> run;
        bool sends;       // to an empty terminal
        QString counts;   // the last line after the terminal's name
    } cases[] = {
        // 1001 fails at its first finger; the other eleven of the frame are on the terminal.
        {"restore, a finger under AutoDisconnect", true, refuseFinger, restore, true,
         "未能全部完成，人员总数：13 ，成功：4 ，失败：8，运行结束前未处理：1"},
        {"upload, a person refused", false, [&] { staff->RefuseIds({1004}); }, upload, true,
         "未能全部完成，人员总数：12 ，成功：7 ，失败：1，未分配到该终端：4"},
        {"upload, a finger under AutoDisconnect", true, refuseFinger, upload, true,
         "未能全部完成，人员总数：12 ，成功：2 ，失败：6，未分配到该终端：4"},
        {"fingerprint download, a finger refused", false, [&] { sim.Script(TSimFault::ReturnCode(1), 0x44); },
         download, false, "未能全部完成，人员总数：12 ，成功：7 ，失败：1，未分配到该终端：4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.busy = true;
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Stored(StaffCases[1], 13);
        for (const char* id : {"2001", "2002", "2003", "2004"})
            Exec(QStringLiteral("insert into Userinfo(Userid,Name) values('%1','Elsewhere')").arg(id));
        if (c.sends) Terminal(StaffCases[1]);
        SysParam.AutoDisconnect = c.autoDisconnect;
        c.fault();
        EXPECT_FALSE(c.run());
        staff->RefuseIds({});
        sim.ClearScript();
        const QStringList memo = form.MemoTexts();
        EXPECT_EQ(memo.last(), Name + c.counts) << memo.join('\n').toStdString();
        if (!c.sends) continue;
        const auto onTerminal = staff->Templates();
        for (const auto& [key, bytes] : TemplateFiles()) {
            if (staff->Record(key.first).isEmpty() || onTerminal.count(key)) continue;
            const QString id = QString::number(key.first);
            // The person's line, with its time and terminal, or a frame's line naming them.
            const QRegularExpression named("^" + QRegularExpression::escape(Name + id) + "|\\(" + id + "\\)");
            EXPECT_FALSE(memo.filter(named).isEmpty()) << id.toStdString();
        }
    }
    SysParam.AutoDisconnect = false;
}

TEST_F(StaffRestore, StopWhileGatheringSendsNothingGathered)
{
    Stored(StaffCases[1], 20);
    Terminal(StaffCases[1]);
    int rows = 0;
    form.onPump = [&](FakeWindow& f) {
        if (++rows == 16) f.busy = false;
    };
    EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
    form.onPump = nullptr;
    EXPECT_EQ(staff->PersonCount(), 12) << "only the first full frame";
    EXPECT_FALSE(form.MemoTexts().contains(Name + "恢复人员完成"));
}

TEST_F(StaffRestore, NoPersonsAndPersonsNoRecordCanCarry)
{
    EXPECT_TRUE(RestoreStaff(form, Job(), TStaffFormat::B30));
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + " 数据库中没有该机器的人员，无法恢复！"});
    EXPECT_EQ(sim.RequestCount(), 0);

    form.memo.clear();
    Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum) values('21','A','1234567','')");
    Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum) values('22','B','','99999999999')");
    Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag) values('0023','C','','',3)");
    for (const char* id : {"21", "22", "0023", "24"})
        Exec(QStringLiteral("insert into UserPower(Userid,ClientNumber,PowerFlag) values('%1','7',1)").arg(id));
    // The two persons not sent leave the restore incomplete.
    EXPECT_FALSE(RestoreStaff(form, Job(), TStaffFormat::B30));
    EXPECT_EQ(form.MemoTexts().last(), Name + "未能全部完成，人员总数：4 ，成功：2 ，失败：2");
    EXPECT_EQ(form.MemoTexts().mid(0, 2),
              (QStringList{Name + "21 密码不是最多 6 位的数字，未发送", Name + "22 卡号不是数字或超出终端的范围，未发送"}));
    // The leading zero goes; a person without a Userinfo row goes out with empty values.
    EXPECT_EQ(staff->Record(23).toHex().toUpper(),
              QByteArray("0000000017FFFFFFFFFFFFFF4300000000000000000000000000000000D0"));
    EXPECT_EQ(staff->Record(24).toHex().toUpper(),
              QByteArray("0000000018FFFFFFFFFFFFFF000000000000000000000000000000000050"));
}

TEST_F(StaffRestore, UploadOfThreeSelectedOfTenPersons)
{
    Stored(StaffCases[2], 10);
    Exec("insert into Userinfo(Userid,Name) values('2000','Not here')");
    Terminal(StaffCases[2]);
    std::vector<TStaffRow> selection;
    for (const char* id : {"1002", "2000", "1005", "1009"}) {
        QSqlQuery q(DM->ADOConnection1);
        q.exec(QStringLiteral("select Userid,Cardnum,Name,Pwd,MgFlag,Groupid,UserFlag from Userinfo where Userid='%1'").arg(id));
        ASSERT_TRUE(q.next());
        selection.push_back(StaffRowFromTexts(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                              q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                                              q.value(6).toString()));
    }
    // The caller's list changing while the batch runs changes nothing.
    std::vector<TStaffRow> live = selection;
    form.onPump = [&](FakeWindow&) { live.clear(); };
    ASSERT_TRUE(UploadSelectedStaff(form, Job(), TStaffFormat::C84, live));
    form.onPump = nullptr;
    EXPECT_EQ(staff->PersonCount(), 3) << "2000 is not assigned to this terminal";
    for (quint64 id : {1002, 1005, 1009}) EXPECT_FALSE(staff->Record(id).isEmpty()) << id;
    EXPECT_EQ(Commands().count("23"), 1);
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "上传人员和指纹完成，未分配到该终端：1"});
    EXPECT_EQ(form.progressMax, 4 + 3);
    EXPECT_EQ(form.progressPosition, 7);
}

// Every selected person with rights on the terminal goes out with their fingers, the
// number as the database keeps it deciding the rights: "0042" is not "42". A selected
// person who is not sent is counted in the last line, which never reads as all of them.
TEST_F(StaffRestore, EverySelectedPersonWithRightsIsUploadedAndOneNotSentIsCounted)
{
    const QString done = Name + "上传人员和指纹完成";
    const struct {
        const char* what;
        const char* rightsOn;   // the machine number of 0042's rights
        int sent;
        QString last;
    } cases[] = {
        {"0042 with rights on this terminal", "7", 31, done},
        {"0042 with rights on another terminal only", "8", 30, done + "，未分配到该终端：1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        QDir(AppPath + "Template").removeRecursively();
        Stored(StaffCases[1], 30);   // 1001-1030 with rights on terminal 7
        Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum) values('0042','Zero','','')");
        Exec(QStringLiteral("insert into UserPower(Userid,ClientNumber,PowerFlag) values('0042','%1',1)").arg(c.rightsOn));
        TFingerTemplate finger{};
        finger.fill(0x42);
        ASSERT_TRUE(JobTemplates(Job()).Write("0042", 1, finger));
        std::vector<TStaffRow> selection;
        for (int i = 1; i <= 30; ++i) {
            if (i == 16) selection.push_back(StaffRowFromTexts("0042", "", "Zero", "", "0", "1", "0"));
            selection.push_back(StaffRowFromTexts(QString::number(1000 + i), "", "", "", "0", "1", "0"));
        }
        Terminal(StaffCases[1]);
        EXPECT_TRUE(UploadSelectedStaff(form, Job(), TStaffFormat::B30, selection));
        EXPECT_EQ(staff->PersonCount(), c.sent);
        EXPECT_EQ(!staff->Record(42).isEmpty(), c.sent == 31);
        EXPECT_EQ(staff->Templates().count({42, 1}), size_t(c.sent == 31));
        EXPECT_EQ(form.MemoTexts(), QStringList{c.last});
        EXPECT_EQ(form.statusText, c.last);
        if (c.sent != 31) continue;
        // The fingerprint download and the deletion on the terminal judge 0042's rights alike.
        form.memo.clear();
        EXPECT_TRUE(DownloadSelectedTemplates(form, Job(), {"0042"}));
        EXPECT_EQ(form.MemoTexts(), QStringList{Name + "下载指纹完成"});
        EXPECT_TRUE(DeleteSelectedStaff(form, Job(), {"0042"}, memUser, [&] { return std::optional(format); }));
        EXPECT_TRUE(staff->Record(42).isEmpty());
        EXPECT_EQ(Scalar("select count(*) from UserPower where Userid='0042'").toInt(), 0);
    }
}

// A database that cannot say who is assigned to the terminal ends the upload: never
// with its completion line, whatever AutoDisconnect says, but with the counts.
TEST_F(StaffRestore, UploadWhoseAssignmentLookupFailsIsNotComplete)
{
    Stored(StaffCases[1], 3);
    Terminal(StaffCases[1]);
    Exec("alter table UserPower rename to UserPowerGone");
    const std::vector<TStaffRow> selection{StaffRowFromTexts("1001", "", "", "", "0", "1", "0"),
                                           StaffRowFromTexts("1002", "", "", "", "0", "1", "0")};
    for (bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect);
        SysParam.AutoDisconnect = autoDisconnect;
        form.memo.clear();
        form.statusText.clear();
        form.busy = true;
        EXPECT_FALSE(UploadSelectedStaff(form, Job(), TStaffFormat::B30, selection));
        EXPECT_EQ(staff->PersonCount(), 0);
        ASSERT_EQ(form.memo.size(), 2);
        EXPECT_TRUE(form.MemoTexts()[0].startsWith(Name + "1001 ")) << form.memo[0].toStdString();
        EXPECT_EQ(form.MemoTexts()[1], Name + "未能全部完成，人员总数：2 ，成功：0 ，失败：1，运行结束前未处理：1");
        EXPECT_TRUE(form.statusText.isEmpty());
    }
    SysParam.AutoDisconnect = false;
    Exec("alter table UserPowerGone rename to UserPower");
}

// "0042" and "042" are two persons in the database and one number, 42, on the terminal:
// whatever goes out under it is the terminal's 42 for both. A command that would send it
// for one of them while the other is assigned to the terminal too sends it for neither,
// names both once, and is not complete; the others go out as ever.
TEST_F(StaffRestore, ANumberThatIsTwoAssignedPersonsOnTheTerminalGoesOutForNeither)
{
    Stored(StaffCases[1], 3);   // 1001-1003 with rights on terminal 7
    for (const char* id : {"0042", "042"}) {
        Exec(QStringLiteral("insert into Userinfo(Userid,Name,Pwd,Cardnum) values('%1','Zero','','')").arg(id));
        Exec(QStringLiteral("insert into UserPower(Userid,ClientNumber,PowerFlag) values('%1','7',1)").arg(id));
    }
    TFingerTemplate finger{};
    finger.fill(0x42);
    ASSERT_TRUE(JobTemplates(Job()).Write("0042", 1, finger));
    const QString clash = Name + "0042, 042 在终端上是同一个编号 42，均未发送";
    const auto row = [](const char* id) { return StaffRowFromTexts(id, "", "Zero", "", "0", "1", "0"); };
    const struct {
        const char* what;
        std::function<bool()> run;
        QStringList memo;
    } cases[] = {
        {"restore", [&] { return RestoreStaff(form, Job(), TStaffFormat::B30); },
         {clash, Name + "未能全部完成，人员总数：5 ，成功：3 ，失败：2"}},
        {"upload of both",
         [&] { return UploadSelectedStaff(form, Job(), TStaffFormat::B30, {row("0042"), row("1001"), row("042")}); },
         {clash, Name + "未能全部完成，人员总数：3 ，成功：1 ，失败：2"}},
        {"upload of one of them", [&] { return UploadSelectedStaff(form, Job(), TStaffFormat::B30, {row("042")}); },
         {clash, Name + "未能全部完成，人员总数：1 ，成功：0 ，失败：1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal(StaffCases[1]);
        EXPECT_FALSE(c.run());
        EXPECT_TRUE(staff->Record(42).isEmpty());
        EXPECT_EQ(staff->Templates().count({42, 1}), 0u);
        EXPECT_EQ(form.MemoTexts(), c.memo);
        EXPECT_EQ(form.progressPosition, form.progressMax);
    }

    // The terminal's fingers of 42 may be either person's: they are taken for neither.
    Terminal(StaffCases[1]);
    staff->Generate(1, 42);
    EXPECT_FALSE(DownloadSelectedTemplates(form, Job(), {"0042", "1001"}));
    EXPECT_FALSE(Sent().contains(QStringLiteral("44 00 00 00 00 2A 01")));
    EXPECT_EQ(Commands().count("44"), 2) << "1001's fingers";
    TFingerTemplate kept{};
    EXPECT_EQ(JobTemplates(Job()).Read("0042", 1, kept), TTemplateFolder::TRead::Read);
    EXPECT_EQ(kept, finger);
    EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "0042, 042 在终端上是同一个编号 42，无法分辨其指纹属于谁，均未下载",
                                             Name + "未能全部完成，人员总数：2 ，成功：1 ，失败：1"}));
}

// Deleting 42 on the terminal takes it from "0042" and "42" alike when both are assigned
// to it. It is sent only when both are selected, once, and its outcome is both persons';
// with one of them not selected nothing is sent, and the memo names both.
TEST_F(StaffRestore, DeletingANumberThatIsTwoAssignedPersonsOnTheTerminal)
{
    const QString deleting = Name + "0042, 42 在终端上是同一个编号 42，只发送一次删除，结果对他们全部适用";
    const QString delete42 = "4C 00 00 00 00 2A FF";
    const struct {
        const char* what;
        const char* rightsOf42;        // the machine number of 42's rights
        QStringList selection;
        bool terminalKeeps42;          // the terminal refuses the deletion
        QStringList deletions;         // the 0x4C requests
        QStringList assigned;          // of 0042 and 42, those still assigned to terminal 7
        QStringList lines;             // lines the memo holds
        QString last;
    } cases[] = {
        {"only one of them selected", "7", {"0042"}, false, {}, {"0042", "42"},
         {Name + "0042, 42 在终端上是同一个编号 42，删除它也会删除未选中的人员，因此未删除"},
         Name + "未能全部完成，人员总数：1 ，成功：0 ，失败：1"},
        {"both selected", "7", {"0042", "1001", "42"}, false, {delete42, "4C 00 00 00 03 E9 FF"}, {}, {deleting},
         Name + "从设备删除人员完成"},
        {"both selected, the terminal keeps it", "7", {"42", "0042"}, true, {delete42}, {"0042", "42"},
         {deleting, Name + "0042删除失败", Name + "42删除失败"}, Name + "未能全部完成，人员总数：2 ，成功：0 ，失败：2"},
        {"42 assigned to another terminal only", "8", {"0042"}, false, {delete42}, {}, {}, Name + "从设备删除人员完成"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.busy = true;
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        Stored(StaffCases[1], 3);
        staff->Generate(1, 42);
        sim.ClearRequests();
        for (const char* id : {"0042", "42"}) Exec(QStringLiteral("insert into Userinfo(Userid,Name) values('%1','Zero')").arg(id));
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('0042','7',1)");
        Exec(QStringLiteral("insert into UserPower(Userid,ClientNumber,PowerFlag) values('42','%1',1)").arg(c.rightsOf42));
        if (c.terminalKeeps42) staff->KeepOnDelete({42});
        const bool ok = DeleteSelected(c.selection);
        staff->KeepOnDelete({});

        EXPECT_EQ(ok, c.last.endsWith("完成"));
        EXPECT_EQ(Sent().filter(QRegularExpression("^4C ")), c.deletions);
        EXPECT_EQ(staff->Record(42).isEmpty(), !c.terminalKeeps42 && !c.deletions.isEmpty());
        QStringList assigned;
        QSqlQuery q(DM->ADOConnection1);
        ASSERT_TRUE(q.exec("select Userid from UserPower where ClientNumber='7' and Userid in ('0042','42') order by Userid"));
        while (q.next()) assigned << q.value(0).toString();
        EXPECT_EQ(assigned, c.assigned);
        const QStringList memo = form.MemoTexts();
        for (const QString& line : c.lines) EXPECT_EQ(memo.count(line), 1) << line.toStdString();
        EXPECT_EQ(memo.last(), c.last) << memo.join('\n').toStdString();
        EXPECT_EQ(form.progressPosition, c.selection.size());
    }
}

// Persons whose staff numbers are no terminal number (" 42", "+42", "42 ", a full-width
// "42", 2^40, 14 digits) were never sent to any terminal. Every staff command counts them
// as the upload does: on a terminal they have no rights on they are not assigned, never a
// failure; on the terminal of their rights each is not sent, with its line. Nothing is
// asked of either terminal about them: no deletion, no finger, no read of the staff list.
TEST_F(StaffRestore, PersonsWithNoTerminalNumberAreCountedAsTheUploadCountsThem)
{
    const QStringList odd{" 42", "+42", "42 ", QString::fromUtf8("４２"), "1099511627776", "12345678901234"};
    const QString refused = QString::fromUtf8(" 人员编号不是 1 到 13 位的数字或超出终端的范围，未发送");
    const struct {
        const char* command;
        std::function<bool(const QStringList& ids)> run;
        QString done;
    } commands[] = {
        {"deletion", [&](const QStringList& ids) { return DeleteSelected(ids); }, Name + "从设备删除人员完成"},
        {"fingerprint download", [&](const QStringList& ids) { return DownloadSelectedTemplates(form, Job(), ids); },
         Name + "下载指纹完成"},
        {"upload",
         [&](const QStringList& ids) {
             std::vector<TStaffRow> rows;
             for (const QString& id : ids) rows.push_back(StaffRowFromTexts(id, "", "Odd", "", "0", "1", "0"));
             return UploadSelectedStaff(form, Job(), TStaffFormat::B30, rows);
         },
         Name + "上传人员和指纹完成"},
    };
    for (const char* rightsOn : {"8", "7"}) {
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(c.command) + ", rights on terminal " + rightsOn);
            form.busy = true;
            Exec("delete from Userinfo");
            Exec("delete from UserPower");
            Stored(StaffCases[1], 1);   // 1001, on the terminal and assigned to it
            for (const QString& id : odd) {
                Exec(QStringLiteral("insert into Userinfo(Userid,Name) values('%1','Odd')").arg(id));
                Exec(QStringLiteral("insert into UserPower(Userid,ClientNumber,PowerFlag) values('%1','%2',1)").arg(id, rightsOn));
            }
            const QStringList ids = QStringList{"1001"} + odd;
            const bool here = QByteArray(rightsOn) == "7";
            EXPECT_EQ(c.run(ids), !here);
            QStringList expected;
            if (here) {
                for (const QString& id : odd) expected << Name + id + refused;
                expected << Name + "未能全部完成，人员总数：7 ，成功：1 ，失败：6";
            } else {
                expected << c.done + "，未分配到该终端：6";
            }
            EXPECT_EQ(form.MemoTexts(), expected);
            for (const QString& request : Sent()) {
                EXPECT_FALSE(request.startsWith("72")) << "no read of the staff list";
                EXPECT_FALSE(request.contains("00 00 00 00 2A")) << request.toStdString();
            }
            EXPECT_EQ(Scalar(QStringLiteral("select count(*) from UserPower where ClientNumber='%1' and Userid<>'1001'").arg(rightsOn)).toInt(),
                      6) << "their rights stay";
        }
    }
}

// A right whose person is gone (another program deleted 1005 and left its UserPower row)
// is no one: it shares the terminal's 1005 with no person, so the new person "01005" goes
// out, has their fingers taken and is deleted as anyone else. The restore sends that right
// under no present person's number.
TEST_F(StaffRestore, ARightWithoutItsPersonSharesNoNumber)
{
    const auto leftRight = [&] {
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        Stored(StaffCases[1], 1);   // 1001
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('1005','7',1)");
        Exec("insert into Userinfo(Userid,Name,Pwd,Cardnum) values('01005','New','','')");
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('01005','7',1)");
        Terminal(StaffCases[1]);
    };
    leftRight();
    ASSERT_TRUE(UploadSelectedStaff(form, Job(), TStaffFormat::B30, {StaffRowFromTexts("01005", "", "New", "", "0", "1", "0")}));
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "上传人员和指纹完成"});
    EXPECT_FALSE(staff->Record(1005).isEmpty());
    EXPECT_TRUE(DownloadSelectedTemplates(form, Job(), {"01005"}));
    EXPECT_TRUE(DeleteSelected({"01005"}));
    EXPECT_TRUE(staff->Record(1005).isEmpty());

    leftRight();
    ASSERT_TRUE(RestoreStaff(form, Job(), TStaffFormat::B30));
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "恢复人员完成"});
    EXPECT_EQ(staff->PersonCount(), 2) << "1001 and 01005";
    EXPECT_TRUE(staff->Record(1005).contains("New")) << "the right without a person did not overwrite 01005";
}

TEST_F(StaffRestore, DeletionOfSelectedPersons)
{
    Stored(StaffCases[1], 5);
    Exec("insert into Userinfo(Userid,Name) values('2000','Not here')");
    EXPECT_TRUE(DeleteSelected({"1001", "2000", "1003"}));
    EXPECT_EQ(Sent(), (QStringList{"4C 00 00 00 03 E9 FF", "4C 00 00 00 03 EB FF"}));
    EXPECT_TRUE(staff->Record(1001).isEmpty());
    EXPECT_EQ(staff->PersonCount(), 3);
    EXPECT_EQ(Rows("Userinfo"), 6) << "the persons stay in the database";
    EXPECT_EQ(Scalar("select count(*) from UserPower where Userid in ('1001','1003')").toInt(), 0);
    EXPECT_EQ(form.progressPosition, 3);
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "从设备删除人员完成，未分配到该终端：1"});
}

// A database file removed while the program runs would not keep the un-assignment of a
// person deleted on the terminal: nothing is deleted there, and the memo names the file.
TEST_F(StaffRestore, NoPersonIsDeletedOnTheTerminalOnceTheDatabaseFileWasRemoved)
{
    Stored(StaffCases[1], 2);
    ASSERT_TRUE(QFile::remove(dir.filePath("Att2003.db")));
    EXPECT_FALSE(DeleteSelected({"1001", "1002"}));
    EXPECT_EQ(Sent(), QStringList{});
    EXPECT_EQ(staff->PersonCount(), 2);
    EXPECT_EQ(form.MemoTexts(), QStringList{Name + "数据库文件 " + dir.filePath("Att2003.db") +
                                            " 在本软件运行时被移走或替换，本软件保存的数据写不进它，"
                                            "因此考勤机上的记录和人员保持不动。请重新启动本软件后再试。"});
}

// A deletion is done when the terminal confirms it (0xCC, return code 0) or when its staff
// list, read after the person's own request, no longer holds the person: once after the
// run's last request, or under AutoDisconnect at each person not confirmed, before the run
// ends there. Each case: persons 1001-1005 on the terminal and assigned to it, 3000
// assigned but no longer on the terminal (a run killed before the database took the
// assignment away), 2000 assigned to no terminal.
TEST_F(StaffRestore, ARefusedDeletionIsNoDeletion)
{
    const QString done = Name + "从设备删除人员完成";
    const QStringList five{"1001", "1002", "1003", "1004", "1005"};
    const auto answers = [&](std::initializer_list<TSimFault> faults) {
        for (const TSimFault& f : faults) sim.Script(f, 0x4C);
    };
    const TSimFault normal, lost = TSimFault::Silent();
    const struct {
        const char* what;
        bool autoDisconnect;
        std::function<void()> fault;
        QStringList selection;
        QStringList stillAssigned;   // of the selection
        QString last;                // the memo's last line
        QStringList lines;           // lines the memo holds besides
        int listReads;
    } cases[] = {
        {"refused for persons the terminal holds", false, [&] { staff->KeepOnDelete({1002, 1004}); },
         {"1001", "1002", "2000", "1003", "1004"}, {"1002", "1004"},
         Name + "未能全部完成，人员总数：5 ，成功：2 ，失败：2，未分配到该终端：1", {Name + "1002删除失败", Name + "1004删除失败"}, 1},
        {"refused for persons it no longer holds", false, [&] { sim.Script(TSimFault::ReturnCode(1), 0x4C); },
         {"1001", "3000", "2000"}, {}, done + "，未分配到该终端：1", {}, 1},
        {"deleted, but the answer was lost", false, [&] { answers({lost}); }, {"1001"}, {}, done, {}, 1},
        // The list judges each person after their own request, never before it.
        {"deletes everyone but answers return code 1", false,
         [&] { sim.ScriptTimes(5, TSimFault::ReturnCode(1), 0x4C); }, five, {}, done, {}, 1},
        {"refused for one person, the answer lost for a later one", false,
         [&] {
             staff->KeepOnDelete({1002});
             answers({normal, normal, normal, lost});
         },
         five, {"1002"}, Name + "未能全部完成，人员总数：5 ，成功：4 ，失败：1", {Name + "1002删除失败"}, 1},
        {"a list that cannot be read", false,
         [&] {
             staff->KeepOnDelete({1002});
             sim.Script(TSimFault::ReturnCode(1), 0x72);
         },
         {"1001", "1002", "3000"}, {"1002", "3000"}, Name + "未能全部完成，人员总数：3 ，成功：1 ，失败：2",
         {Name + "1002删除失败", Name + "3000删除失败", Name + "读取终端的人员列表失败",
          Name + "未能完整读取终端的人员列表，因此终端未确认删除的人员仍保留其分配"},
         1},
        // A list that is not whole proves no one gone, and says so in a list's words.
        {"a list the terminal sends short", false,
         [&] {
             staff->KeepOnDelete({1002});
             staff->SetReadLimit(1);
         },
         {"1002", "3000"}, {"1002", "3000"}, Name + "未能全部完成，人员总数：2 ，成功：0 ，失败：2",
         {Name + "未能完整读取终端的人员列表，终端声明的人数：5 ，收到的人数：1", Name + "终端发送的人员少于它声明的人数",
          Name + "未能完整读取终端的人员列表，因此终端未确认删除的人员仍保留其分配"},
         1},
        // Under AutoDisconnect the list decides before a refusal ends the run.
        {"AutoDisconnect, refused for a person it no longer holds", true, [] {}, {"3000", "1001"}, {}, done, {}, 1},
        {"AutoDisconnect, refused for a person it holds", true, [&] { staff->KeepOnDelete({1002}); },
         {"1001", "1002", "1003", "2000"}, {"1002", "1003"},
         Name + "未能全部完成，人员总数：4 ，成功：1 ，失败：1，运行结束前未处理：2", {Name + "1002删除失败"}, 1},
        {"AutoDisconnect, deletes everyone but answers return code 1", true,
         [&] { sim.ScriptTimes(5, TSimFault::ReturnCode(1), 0x4C); }, five, {}, done, {}, 5},
        {"AutoDisconnect, two answers lost", true, [&] { answers({lost, normal, lost}); },
         {"1001", "1002", "1003"}, {}, done, {}, 2},
        // A deletion done and answered after the reply time-out, then one refused: the late
        // answer is not taken for the refusal, and the list finds the late one gone.
        {"deleted and answered late, the next one refused", false,
         [&] {
             staff->KeepOnDelete({1003});
             answers({normal, TSimFault::Late()});
         },
         {"1001", "1002", "1003"}, {"1003"}, Name + "未能全部完成，人员总数：3 ，成功：2 ，失败：1",
         {Name + "1003删除失败"}, 1},
        // Every answer late, and a list that cannot be read: each deletion may be done, and
        // each person keeps the assignment until a list tells.
        {"every answer late, no list", false,
         [&] {
             sim.ScriptTimes(2, TSimFault::Late(), 0x4C);
             sim.Script(TSimFault::ReturnCode(1), 0x72);
         },
         {"1001", "1002"}, {"1001", "1002"},
         Name + "未能全部完成，人员总数：2 ，成功：0 ，失败：0，未得到考勤机确认（可能已完成）：2",
         {Name + "1001：考勤机未确认删除（在答复时限内没有收到答复），它可能已删除该人员；在考勤机的人员列表显示其已删除之前，该人员保留分配"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.busy = true;
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        Stored(StaffCases[1], 5);
        Exec("insert into Userinfo(Userid,Name) values('2000','Not here')");
        Exec("insert into UserPower(Userid,ClientNumber,PowerFlag) values('3000','7',1)");
        SysParam.AutoDisconnect = c.autoDisconnect;
        c.fault();
        const bool ok = DeleteSelected(c.selection);
        sim.ClearScript();
        staff->KeepOnDelete({});
        staff->SetReadLimit(-1);

        EXPECT_EQ(ok, c.last.startsWith(done));
        const QStringList memo = form.MemoTexts();
        EXPECT_EQ(memo.last(), c.last) << memo.join('\n').toStdString();
        for (const QString& line : c.lines) EXPECT_TRUE(memo.contains(line)) << line.toStdString();
        // A check keeps nothing: no line speaks of records kept.
        EXPECT_TRUE(memo.filter("保留").filter("记录").isEmpty()) << memo.join('\n').toStdString();
        QStringList assigned;
        for (const QString& id : c.selection)
            if (Scalar(QString("select count(*) from UserPower where Userid='%1'").arg(id)).toInt() > 0) assigned << id;
        EXPECT_EQ(assigned, c.stillAssigned);
        // The list is read only where a verdict waits on it.
        EXPECT_EQ(Commands().count("3C"), c.listReads);
        EXPECT_EQ(memo.filter("正在读取终端的人员列表").size(), c.listReads);
        EXPECT_EQ(form.TakeEndedAtFailure(), c.autoDisconnect && !ok);
        // The progress is the deletion's, whatever the list's read did to it.
        if (!c.autoDisconnect || ok) {
            EXPECT_EQ(form.progressPosition, c.selection.size());
        }
        EXPECT_EQ(Rows("Userinfo"), 6) << "the persons stay in the database";
    }
    SysParam.AutoDisconnect = false;
}

// The stop button while the check reads the list, with and without AutoDisconnect: the
// run ends as stopped (false, no summary, not at a failure), nothing more is asked of the
// terminal, and the persons not confirmed keep their assignment with their lines.
TEST_F(StaffRestore, AStopDuringTheDeletionCheckIsAStop)
{
    for (bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect);
        form.busy = true;
        Exec("delete from Userinfo");
        Exec("delete from UserPower");
        Stored(StaffCases[1], 5);
        SysParam.AutoDisconnect = autoDisconnect;
        staff->KeepOnDelete({1002});
        const bool ok = DeleteSelectedStaff(form, Job(), {"1001", "1002"}, memUser, [&] {
            // The check asks the format as its read begins: the stop comes now.
            form.busy = false;
            return std::optional(format);
        });
        staff->KeepOnDelete({});

        EXPECT_FALSE(ok);
        EXPECT_FALSE(form.TakeEndedAtFailure());
        EXPECT_EQ(form.MemoTexts(), (QStringList{Name + "终端未确认删除，正在读取终端的人员列表，查看它是否仍保存这些人员",
                                                 Name + "1002删除失败"}));
        EXPECT_FALSE(Commands().contains("72"));
        EXPECT_EQ(Scalar("select count(*) from UserPower where Userid='1002'").toInt(), 1);
        EXPECT_EQ(Scalar("select count(*) from UserPower where Userid='1001'").toInt(), 0);
    }
    SysParam.AutoDisconnect = false;
}

TEST_F(StaffRestore, BackupRestoreIntoASecondTerminalAndBackupAgainGiveTheSamePersonsAndTemplates)
{
    Stored(StaffCases[2], 25);
    const auto firstFiles = TemplateFiles();
    const QString persons = Scalar("select group_concat(Userid||Name||Pwd||Cardnum||MgFlag||Groupid||UserFlag,';') "
                                   "from (select * from Userinfo order by Userid)").toString();

    Terminal(StaffCases[2]);   // the second terminal, empty
    ASSERT_TRUE(RestoreStaff(form, Job(), TStaffFormat::C84));
    Exec("delete from Userinfo");
    Exec("delete from UserPower");
    QDir(AppPath + "Template").removeRecursively();
    memUser.Empty();
    ASSERT_TRUE(Backup(TStaffFormat::C84));
    EXPECT_EQ(Scalar("select group_concat(Userid||Name||Pwd||Cardnum||MgFlag||Groupid||UserFlag,';') "
                     "from (select * from Userinfo order by Userid)").toString(),
              persons);
    EXPECT_EQ(TemplateFiles(), firstFiles);
}
