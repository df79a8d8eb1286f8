// The status switching dialog against two simulated terminals: an entry written to
// both and read back from the first checked one, the guards, and an unsound reply
// that changes nothing shown.
#include "ui/window/MainWindowLink.h"
#include "ui/SettingsFixture.h"
#include "ui/dialogs/terminal/UnitSetStatus.h"
#include "ui/window/MainTerminals.h"

#include "core/StatusTable.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Each Open replaces dlg, so the dialog from an earlier Open is destroyed before the new one is
// built.
struct StateSwitchFixture : SettingsFixture {
    std::unique_ptr<TFrmSetStatus> dlg;

    TFrmSetStatus& Open()
    {
        // The dialog gets the first checked row and a callback that runs each routine as a
        // bkStateSwitch batch, so results show up in MemoTexts and in the simulated terminals'
        // requests and settings.
        dlg = std::make_unique<TFrmSetStatus>(w->Link(), Rows().FirstChecked(),
                                              [this](const TBatchRoutine& r) { return RunWith(bkStateSwitch, r); });
        dlg->show();
        return *dlg;
    }
    // Counts the requests with command 0x20 that a terminal logged; these tests use it to count
    // reads.
    static int Reads(const SimTerminal& terminal)
    {
        int n = 0;
        for (const TSimRequest& r : terminal.Requests()) n += r.command == 0x20;
        return n;
    }
};

TEST_F(StateSwitchFixture, AnEntryWrittenToBothTerminalsReadsBack)
{
    // Editing StatusItems before Open shows that the combo takes its sixteen texts from that table
    // when the dialog is built.
    StatusItems[2].StatusText = U8("外出");
    TFrmSetStatus& d = Open();
    ASSERT_EQ(d.C_Status->count(), 16);
    EXPECT_EQ(d.C_Status->itemText(2), U8("外出"));
    EXPECT_EQ(d.C_Status->currentIndex(), -1);
    // Slot index 2 is stored as entry 3, as StateSwitch(3) below shows; the other tests pair index
    // 0 with entry 1 and 15 with 16.
    d.C_sn->setCurrentIndex(2);
    d.Week.Pickers[0]->setTime(QTime(7, 30));
    d.Week.Pickers[1]->setTime(QTime(17, 45, 59));   // written as 17:45
    d.Week.Pickers[12]->setTime(QTime(9, 0));
    d.Week.Pickers[13]->setTime(QTime(11, 0));
    d.C_Status->setCurrentIndex(2);
    Snapshot(d, "setstatus");
    d.S_Set->click();

    EXPECT_EQ(MemoTexts(), QStringList({U8("设置考勤状态切换..."), U8("1[Near]设置考勤状态切换成功"),
                                        U8("2[Hall]设置考勤状态切换成功")}));
    // Each picker takes two bytes, hour then minute, at twice its index. So 7:30 gives 07 1E, and
    // 17:45:59 gives 11 2D with the seconds dropped. Pickers 12 and 13 give 09 00 0B 00 at offset
    // 24, byte 28 holds status index 2, and untouched pickers stay zero.
    QByteArray expected(29, '\0');
    expected.replace(0, 4, QByteArray::fromHex("071E112D"));
    expected.replace(24, 4, QByteArray::fromHex("09000B00"));
    expected[28] = 2;
    EXPECT_EQ(settings.StateSwitch(3), expected);
    EXPECT_EQ(settings2.StateSwitch(3), expected);

    // Read back in a new dialog, from the first checked terminal only.
    settings2.SetStateSwitch(3, QByteArray(29, '\0'));
    // The second terminal's entry is cleared first, so a read from the wrong terminal would show
    // zeros.
    TFrmSetStatus& again = Open();
    again.C_sn->setCurrentIndex(2);
    again.S_Get->click();
    EXPECT_EQ(again.Week.Pickers[0]->time(), QTime(7, 30));
    EXPECT_EQ(again.Week.Pickers[1]->time(), QTime(17, 45));
    EXPECT_EQ(again.Week.Pickers[13]->time(), QTime(11, 0));
    EXPECT_EQ(again.C_Status->currentIndex(), 2);
    EXPECT_EQ(MemoTexts().last(), U8("1[Near]获取考勤状态切换设置成功"));
    // A single read reached sim and none reached sim2, so reading asks only the first checked
    // terminal, while writing went to both.
    EXPECT_EQ(Reads(sim), 1);
    EXPECT_EQ(Reads(sim2), 0);
    Snapshot(again, "setstatus-read");
}

TEST_F(StateSwitchFixture, ReadAndWriteNeedTheirPicksAndAnUnsoundReplyChangesNothing)
{
    TFrmSetStatus& d = Open();
    // With no slot picked, both buttons do nothing. With a slot but no status, S_Set still sends
    // nothing.
    d.S_Get->click();
    d.S_Set->click();
    d.C_sn->setCurrentIndex(0);
    d.S_Set->click();   // no status yet
    EXPECT_EQ(batches, 0);
    EXPECT_EQ(sim.RequestCount(), 0);

    // Status byte 16 is past the combo's items 0 to 15. The read is made and logged as failed, the
    // picker keeps 6:00 rather than showing hour 8, and no status gets selected.
    QByteArray reply(29, '\0');
    reply[0] = 8;
    reply[28] = 16;   // no such status
    settings.SetStateSwitch(1, reply);
    d.Week.Pickers[0]->setTime(QTime(6, 0));
    d.S_Get->click();
    EXPECT_EQ(Reads(sim), 1);
    EXPECT_EQ(MemoTexts().last(), U8("1[Near]获取考勤状态切换设置失败"));
    EXPECT_EQ(d.Week.Pickers[0]->time(), QTime(6, 0));
    EXPECT_EQ(d.C_Status->currentIndex(), -1);
}

TEST_F(StateSwitchFixture, TheRibbonCommandOpensTheDialogOverTheFirstCheckedTerminal)
{
    EXPECT_TRUE(w->Terminals().S_Status->isEnabled());
    // With row 0 unchecked, the second terminal is the first checked one, so only settings2 is
    // read and written.
    Rows().SetChecked(0, false);
    QByteArray entry(29, '\0');
    entry[0] = 7;
    entry[28] = 1;
    settings2.SetStateSwitch(16, entry);
    int shownStatus = -1;
    // The hook stands in for the modal exec and drives the dialog by hand. It returns Rejected, so
    // the write comes from S_Set alone.
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = dynamic_cast<TFrmSetStatus&>(dialog);
        d.show();
        d.C_sn->setCurrentIndex(15);
        d.S_Get->click();
        shownStatus = d.C_Status->currentIndex();
        d.C_Status->setCurrentIndex(3);
        d.S_Set->click();
        return int(QDialog::Rejected);
    });
    w->Terminals().S_StatusClick();
    EXPECT_EQ(shownStatus, 1);
    EXPECT_EQ(settings2.StateSwitch(16).at(28), 3);
    EXPECT_EQ(settings.StateSwitch(16), QByteArray(29, '\0'));
}

}   // namespace
