// The download schedule: choosing the next time, the Timer3 tick with an injected
// clock, and the dialog TFrmAutoDown.
#include "ui/DownloadFixture.h"
#include "ui/window/DownloadSchedule.h"
#include "ui/dialogs/settings/UnitAutoDown.h"

#include "fakes/TestClock.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

const QString kMsg111 = U8("正在执行其他操作，本次定时下载被忽略！");

// The cases pin the rule: the result is the first time, in the order of the text, that is strictly
// later than now, or else the first time. Times are read one by one, so a bad entry only matters
// once the scan reaches it: "08:00;1x:00" gives 08:00 at 07:00 but "" at 09:00. A text whose
// length is not 5, 11, ... 29 gives "" without being read, so a sixth time (35 characters) empties
// the result.
TEST(DownloadSchedule, NextTimeIsTheFirstLaterOneInTextOrder)
{
    struct Case {
        const char* text;
        QTime now;
        const char* next;
    } cases[] = {
        {"08:00;12:00;18:00", QTime(10, 30), "12:00"},
        {"08:00;12:00;18:00", QTime(19, 0), "08:00"},            // wraps to the first (tomorrow)
        {"08:00;12:00;18:00", QTime(12, 0, 0, 0), "18:00"},      // strictly later
        {"08:00;12:00;18:00", QTime(11, 59, 59, 999), "12:00"},
        {"18:00;08:00", QTime(7, 0), "18:00"},                  // the order of the text, not of the day
        {"18:00;08:00", QTime(19, 0), "18:00"},
        {"12:00", QTime(13, 0), "12:00"},
        {"01:00;02:00;03:00;04:00;05:00", QTime(4, 30), "05:00"},
        {"08:00;1x:00", QTime(7, 0), "08:00"},                  // the bad time is never read
        {"08:00;1x:00", QTime(9, 0), ""},
        {"25:00", QTime(9, 0), ""},
        {"8:00", QTime(7, 0), ""},                              // lengths other than 5, 11, ... 29
        {"08:00;", QTime(7, 0), ""},
        {"", QTime(7, 0), ""},
        {"01:00;02:00;03:00;04:00;05:00;06:00", QTime(0, 0), ""},
    };
    // The failure message names the text and the clock time, since one loop covers every case.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseNextDownTime(U8(c.text), c.now), U8(c.next)) << c.text << " at " << c.now.toString().toStdString();
}

// Every tick uses the same day as this start time, 11:59:30, so only the time of day moves.
struct ScheduleFixture : DownloadFixture {
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(11, 59, 30))};

    void SetSchedule(bool on, const QString& times)
    {
        // Emptied first, so BasePara holds exactly the one row the schedule reads.
        Exec("Delete from BasePara");
        Exec("Insert into BasePara (Company, IsAutoDownRec, DownRecTime) values ('X', ?, ?)", {on ? 1 : 0, times});
    }
    // Timer3Timer is called directly after moving the injected clock, so no test waits for a real
    // timer.
    void TickAt(int h, int m, int s)
    {
        clock.Set(QDateTime(QDate(2026, 3, 2), QTime(h, m, s)));
        w->Records().Timer3Timer();
    }
};

// Timer3 runs exactly when a next time was found; "12:00;8:00 " passes the length check (11) and
// yields 12:00 before its second entry is read.
TEST_F(ScheduleFixture, ScheduleIsArmedOnlyForAReadableSwitchedOnRow)
{
    struct Case {
        bool on;
        const char* times;
        const char* next;
    } cases[] = {{true, "12:00;08:00", "12:00"}, {false, "12:00", ""}, {true, "8:00", ""}, {true, "12:00;8:00 ", "12:00"}};   // the bad second time is not read at 11:59:30
    for (const Case& c : cases) {
        SetSchedule(c.on, U8(c.times));
        w->Records().ScheduleAutoDownload();
        EXPECT_EQ(w->Records().NextDownTime, U8(c.next)) << c.times;
        EXPECT_EQ(w->Records().Timer3->isActive(), *c.next != 0) << c.times;
    }
    // With no BasePara row at all the schedule is disarmed too, not left as it was.
    Exec("Delete from BasePara");
    w->Records().ScheduleAutoDownload();
    EXPECT_TRUE(w->Records().NextDownTime.isEmpty());
    EXPECT_FALSE(w->Records().Timer3->isActive());
}

TEST_F(ScheduleFixture, TheTickOfTheSetTimeReadsEveryRowWithoutAsking)
{
    sim.GenerateRecords(4);
    AddSim("1", "A");
    AddSim("2", "B");
    Reload();
    // Row 0 is unchecked, yet the scheduled run reads it as well: it covers every row, not the
    // checked ones.
    Rows().SetChecked(0, false);
    SetSchedule(true, "12:00");
    w->Records().ScheduleAutoDownload();
    ASSERT_EQ(w->Records().NextDownTime, "12:00");

    // One second early: nothing is logged.
    TickAt(11, 59, 59);
    EXPECT_TRUE(MemoTexts().isEmpty());
    TickAt(12, 0, 0);
    // No message box is recorded, so the run asks nothing.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(StoredRecords(), 4);
    EXPECT_EQ(MemoTexts(),
              QStringList({U8("读取考勤记录..."), U8("1[A]读取考勤记录..."),
                           U8("1[A]读取考勤记录完成，记录总数：4 ，读取成功：4 "), U8("2[B]读取考勤记录..."),
                           U8("2[B]没有新记录"), U8("读取考勤记录完成")}));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Mark(1), std::make_pair(QString("1"), int(RowImageOnline)));
    // The time chosen after the run is again 12:00, the next day's, and the timer stays armed.
    EXPECT_EQ(w->Records().NextDownTime, "12:00");   // tomorrow's
    EXPECT_TRUE(w->Records().Timer3->isActive());
    ExpectIdle();

    // A second tick within the same minute must not start another run: the memo gains no line.
    const int lines = int(MemoTexts().size());
    TickAt(12, 0, 1);
    EXPECT_EQ(MemoTexts().size(), lines);
}

// The scheduled download runs the same download as the ribbon: a terminal that sends an
// earlier batch again gets nothing deleted and only the batches before it marked read,
// and keeps every record.
TEST_F(ScheduleFixture, ATerminalThatRepeatsABatchKeepsEveryRecord)
{
    // Batch 2 repeats batch 0, and deleting read records is switched on, to show that the repeat
    // stops the deletion.
    sim.GenerateRecords(75);
    sim.SetRepeatedBatch(2, 0);
    SysParam.AutoDelRec = true;
    AddSim("1", "A");
    Reload();
    SetSchedule(true, "12:00");
    w->Records().ScheduleAutoDownload();
    TickAt(12, 0, 0);
    // Only the two batches before the repeat are stored.
    EXPECT_EQ(StoredRecords(), 50);
    EXPECT_TRUE(MemoTexts().contains(U8("1[A]终端重复发送了已读取过的记录，读取到此结束，已读取的记录均已保留")));
    for (const TSimRequest& r : sim.Requests()) {
        // Any clear request sent marks only those batches read; its last byte, 0x32, is 50, the
        // count stored.
        if (r.command == CmdClearRecords) {
            EXPECT_EQ(r.data.toHex(), "02000032");
        }
    }
    // The terminal keeps all 75 records, 25 of them still new.
    EXPECT_EQ(sim.RecordCount(), 75);
    EXPECT_EQ(sim.NewRecordCount(), 25);
    ExpectIdle();
}

// No one may be watching the status bar at a scheduled time: the memo keeps how the run
// ended, whether every terminal was read or not.
TEST_F(ScheduleFixture, TheEndOfARunIsLoggedWhetherItCompletedOrFailed)
{
    sim.GenerateRecords(75);
    AddSim("1", "A");
    Reload();
    const QString failed = U8("操作未能全部完成，请查看信息栏");
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString end;
    } cases[] = {
        {"a terminal that sends a batch again", [&] { sim.SetRepeatedBatch(2, 0); }, failed},
        {"a terminal that sends fewer records than it announced", [&] { sim.SetRecordReplyLimit(10); }, failed},
        {"every record read", [] {}, U8("读取考勤记录完成")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // The clock goes back before 12:00 each case, so the schedule has a later time to arm.
        clock.Set(QDateTime(QDate(2026, 3, 2), QTime(11, 59, 30)));
        SetSchedule(true, "12:00");
        w->Records().ScheduleAutoDownload();
        TickAt(12, 0, 0);
        // The faults are cleared after the tick, so the next case starts with a terminal that
        // answers normally.
        sim.SetRepeatedBatch(-1);
        sim.SetRecordReplyLimit(-1);
        EXPECT_EQ(MemoTexts().last(), c.end);
        // The status bar shows the same closing text as the memo's last line.
        EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), c.end);
        ExpectIdle();
    }
    // The last case reads everything the earlier ones left unread.
    EXPECT_EQ(sim.NewRecordCount(), 0);
}

TEST_F(ScheduleFixture, ALateTickWithinTheMinuteStillDownloads)
{
    sim.GenerateRecords(2);
    AddSim("1", "A");
    Reload();
    SetSchedule(true, "12:00");
    // Armed two seconds before the time, so the first tick the code sees is already past 12:00:00.
    clock.Set(QDateTime(QDate(2026, 3, 2), QTime(11, 59, 58)));
    w->Records().ScheduleAutoDownload();
    TickAt(12, 0, 1);   // the tick of 12:00:00 never came
    EXPECT_EQ(StoredRecords(), 2);
    EXPECT_EQ(MemoTexts().last(), U8("读取考勤记录完成"));
    const int lines = int(MemoTexts().size());
    TickAt(12, 0, 2);
    // Neither a later tick in the same minute nor one in the next minute repeats the run.
    TickAt(12, 1, 0);   // past the minute: not again
    EXPECT_EQ(MemoTexts().size(), lines);
}

TEST_F(ScheduleFixture, ATimeThatFindsARunOrMonitoringIsSkippedWithOneLine)
{
    sim.GenerateRecords(2);
    AddSim("1", "A");
    Reload();
    SetSchedule(true, "12:00;12:01");
    w->Records().ScheduleAutoDownload();
    // Busy stands for another command running; both ticks of 12:00 find it set.
    Busy = true;
    TickAt(12, 0, 0);
    TickAt(12, 0, 1);
    Busy = false;
    // Two ticks, one line: the skipped time is logged once, and the schedule moves on to 12:01.
    EXPECT_EQ(MemoTexts(), QStringList({kMsg111}));
    EXPECT_EQ(w->Records().NextDownTime, "12:01");
    EXPECT_EQ(sim.RequestCount(), 0);

    // Monitoring is started from its ribbon tab, so the 12:01 tick finds it running and is
    // skipped; the next time wraps to 12:00.
    Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(1);
    w->Monitoring().S_StartClick();
    TickAt(12, 1, 0);
    w->Monitoring().S_EndClick();
    EXPECT_EQ(MemoTexts(), QStringList({kMsg111, kMsg111}));
    EXPECT_EQ(w->Records().NextDownTime, "12:00");
    EXPECT_EQ(sim.RequestCount(), 0);
}

// ---- the dialog ------------------------------------------------------------------------

struct AutoDownFixture : TermListFixture {
    // Shows the dialog through S_AutoDownClick; act works on it while it is open.
    int Run(const std::function<void(TFrmAutoDown&)>& act)
    {
        // Stays -1 if S_AutoDownClick never executes the dialog.
        int result = -1;
        // FormShow is called by hand, as showing the dialog would, so act sees the fields loaded
        // from BasePara.
        SetDialogExecHook([&](QDialog& d) {
            auto& dialog = static_cast<TFrmAutoDown&>(d);
            dialog.FormShow();
            act(dialog);
            result = d.result();
            return result;
        });
        w->Records().S_AutoDownClick();
        // The hook is removed, so later dialogs of the test are not caught by this act.
        SetDialogExecHook({});
        return result;
    }
    void Add(TFrmAutoDown& d, int h, int m)
    {
        d.S_Time->setTime(QTime(h, m));
        d.S_AddClick();
    }
    QStringList BoxTexts()
    {
        QStringList out;
        for (const TRecordedBox& b : boxes.boxes) out << b.text;
        return out;
    }
};

TEST_F(AutoDownFixture, TimesAreAddedInOrderAndRefusedWhenRepeatedOrASixth)
{
    Exec("Delete from BasePara");
    QString shown;
    bool groupEnabled = true;
    Run([&](TFrmAutoDown& d) {
        groupEnabled = d.GroupBox1->isEnabled();
        // With no BasePara row the box starts unchecked and the group disabled; the click enables
        // it.
        d.CB1->click();
        Add(d, 18, 0);
        Add(d, 8, 0);
        // The repeated 08:00 is refused with a box; later times are kept in the order they were
        // added, not sorted.
        Add(d, 8, 0);
        Add(d, 12, 30);
        Add(d, 7, 5);
        Add(d, 23, 59);
        // 23:59 was the fifth time, so 06:00 is refused.
        Add(d, 6, 0);
        shown = d.E_Time->text();
        d.S_OKClick();
    });
    EXPECT_FALSE(groupEnabled);
    EXPECT_EQ(shown, "18:00;08:00;12:30;07:05;23:59");
    EXPECT_EQ(BoxTexts(), QStringList({U8("该时间已经存在！"), U8("最多只能设置5个时间！"), U8("定时下载设置完成！")}));
    // All three boxes carry the same flags.
    for (const TRecordedBox& b : boxes.boxes) EXPECT_EQ(b.flags, 0x20u);
    // A new row carries the top department's name.
    EXPECT_EQ(Scalar("Select count(*) from BasePara").toInt(), 1);
    EXPECT_EQ(Scalar("Select Company from BasePara").toString(), U8("总公司"));
    EXPECT_EQ(Scalar("Select DownRecTime from BasePara").toString(), shown);
    EXPECT_EQ(Scalar("Select IsAutoDownRec from BasePara").toInt(), 1);
    EXPECT_FALSE(w->Records().NextDownTime.isEmpty());
    EXPECT_TRUE(w->Records().Timer3->isActive());
}

TEST_F(AutoDownFixture, CheckedWithoutATimeSavesNothingAndOffKeepsTheTimes)
{
    Exec("Delete from BasePara");
    Exec("Insert into BasePara (Company, IsAutoDownRec, DownRecTime) values ('Head office', 1, '09:00')");
    w->Records().ScheduleAutoDownload();
    bool stillOpen = false;
    Run([&](TFrmAutoDown& d) {
        EXPECT_TRUE(d.CB1->isChecked());
        EXPECT_TRUE(d.GroupBox1->isEnabled());
        EXPECT_EQ(d.E_Time->text(), "09:00");
        // Clearing leaves the box checked with no time, so OK refuses with a box and the dialog
        // stays open.
        d.S_ClearClick();
        d.S_OKClick();
        stillOpen = d.result() != QDialog::Accepted;
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(BoxTexts(), QStringList({U8("需要输入定时下载的时间！")}));
    // The refused OK leaves the stored times untouched.
    EXPECT_EQ(Scalar("Select DownRecTime from BasePara").toString(), "09:00");

    boxes.boxes.clear();
    Run([&](TFrmAutoDown& d) {
        Add(d, 10, 0);
        // Unchecking disables the group, yet OK still saves the times, adding 10:00, while
        // switching the schedule off.
        d.CB1->click();
        EXPECT_FALSE(d.GroupBox1->isEnabled());
        d.S_OKClick();
    });
    EXPECT_EQ(BoxTexts(), QStringList({U8("定时下载设置完成！")}));
    EXPECT_EQ(Scalar("Select count(*) from BasePara").toInt(), 1);
    // The existing row is updated in place, keeping its Company.
    EXPECT_EQ(Scalar("Select Company from BasePara").toString(), "Head office");
    EXPECT_EQ(Scalar("Select DownRecTime from BasePara").toString(), "09:00;10:00");
    EXPECT_EQ(Scalar("Select IsAutoDownRec from BasePara").toInt(), 0);
    EXPECT_TRUE(w->Records().NextDownTime.isEmpty());
    EXPECT_FALSE(w->Records().Timer3->isActive());

    // Cancel saves nothing.
    Run([&](TFrmAutoDown& d) {
        // Checking and then cancelling leaves the switch off.
        d.CB1->click();
        d.S_ExitClick();
    });
    EXPECT_EQ(Scalar("Select IsAutoDownRec from BasePara").toInt(), 0);
}

} // namespace
