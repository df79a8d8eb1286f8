// The terminal list: loading, the area tree, deleting, checking, the hint, the popup
// rule and the editor launchers.
#include "ui/TermListFixture.h"
#include "ui/dialogs/terminal/UnitNew.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// The %1 slot takes the checked captions as one string that starts and ends with a newline, which
// puts each caption on its own line; the deletion test fills it with rows 1, 3 and 4.
const QString kMsg00 = QString::fromUtf8("本操作将处理所有选择的机器：%1确定要继续吗？");

TEST_F(TermListFixture, LoadMapsEveryColumnInNumberOrderAllCheckedAndOffline)
{
    AddTerminal("10", "Hall", 4242, 2, "3", 4, 2, 1);
    // Tracing both rows: a null serial shows as "0". Hall's last three arguments 4, 2, 1 land in
    // the ninth, eighth and seventh fields, in reverse order. For Gate, the nulls in the sixth and
    // seventh arguments show as "0", but the null in the eighth shows as "5".
    AddTerminal("9", "Gate", QVariant(), 1, "192.168.1.9", QVariant(), QVariant(), QVariant());
    Reload();
    ASSERT_EQ(Captions(), QStringList({"9[Gate]", "10[Hall]"}));   // machine numbers by value
    EXPECT_EQ(Fields(Rows().Row(1)),
              QStringList({"10", "Hall", "4242", "2", "3", "0", "1", "2", "4", "", "", ""}));
    EXPECT_EQ(Fields(Rows().Row(0)),
              QStringList({"9", "Gate", "0", "1", "192.168.1.9", "0", "5", "0", "0", "", "", ""}));
    // Loading marks every row checked and offline whatever the table holds, and the checked
    // counter agrees with 2.
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(Rows().IsChecked(r));
        EXPECT_EQ(Rows().Image(r), RowImageOffline);
    }
    EXPECT_EQ(w->CheckedTerminalCount(), 2);
    // The view shows the caption, the check box and the offline picture.
    const QModelIndex first = Rows().index(0);
    // The list model answers the view's display, check and decoration roles from the row, so these
    // are what a user actually sees.
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), "9[Gate]");
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(first.data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(TermListFixture, AreaNodeShowsOnlyItsGroupAndRefillResetsCachesAndChecks)
{
    // The sixth argument is the area group: A is in group 0 and B and C in group 2, the group that
    // the root's third child selects.
    AddTerminal("1", "A", 1, 1, "10.0.0.1", 0);
    AddTerminal("2", "B", 2, 1, "10.0.0.2", 2);
    AddTerminal("3", "C", 3, 1, "10.0.0.3", 2);
    Reload();
    // Row B is given a model and the online picture and is then unchecked, so the refill below can
    // show that all three are dropped.
    ChangeRow(1, [](TTerminalRow& r) {
        r.Model = "H7";
        r.Image = RowImageOnline;
    });
    Rows().SetChecked(1, false);

    QTreeWidgetItem* root = Find<QTreeWidget>(*w, "cxTreeView2")->topLevelItem(0);
    Find<QTreeWidget>(*w, "cxTreeView2")->setCurrentItem(root->child(2));   // "第3组": floor 2
    // Clicking a node reloads the rows of that group from the table. B comes back with an empty
    // model, offline and checked, because nothing set on the old rows survives the reload.
    w->Terminals().cxTreeView2Click();
    EXPECT_EQ(Captions(), QStringList({"2[B]", "3[C]"}));
    EXPECT_EQ(Rows().Row(0).Model, "");
    EXPECT_EQ(Rows().Image(0), RowImageOffline);
    EXPECT_TRUE(Rows().IsChecked(0));

    // A group with no terminals empties the list instead of keeping the previous rows.
    Find<QTreeWidget>(*w, "cxTreeView2")->setCurrentItem(root->child(4));   // nobody on floor 4
    w->Terminals().cxTreeView2Click();
    EXPECT_EQ(Rows().Count(), 0);
    // The root node brings back every group, in number order.
    Find<QTreeWidget>(*w, "cxTreeView2")->setCurrentItem(root);
    w->Terminals().cxTreeView2Click();
    EXPECT_EQ(Captions(), QStringList({"1[A]", "2[B]", "3[C]"}));
}

TEST_F(TermListFixture, AllAndInvertChecks)
{
    for (const char* n : {"1", "2", "3"}) AddTerminal(n, "T", QString(n).toInt(), 1, "x");
    Reload();
    Rows().SetChecked(1, false);
    // With only row 1 unchecked, inverting leaves it as the single checked row; All then checks
    // all three.
    w->Terminals().S_OtherClick();
    EXPECT_EQ(w->CheckedTerminalCount(), 1);
    EXPECT_TRUE(Rows().IsChecked(1));
    w->Terminals().S_AllClick();
    EXPECT_EQ(w->CheckedTerminalCount(), 3);
}

TEST_F(TermListFixture, DeleteAsksWithEachCaptionOnItsLineAndRemovesTerminalAndRightsNotRecords)
{
    // Each terminal gets one rights row and one attendance record for user 100, so the counts
    // afterwards separate what deletion removes from what it keeps.
    for (const char* n : {"1", "2", "3", "4"}) {
        AddTerminal(n, QString("T") + n, QString(n).toInt(), 1, "x");
        Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?,?,0)", {"100", n});
        Exec("Insert into Checkinout (Userid, CheckTime, Sensorid) values (?,?,?)",
             {"100", QString("2026-01-0%1 08:00:00").arg(n), n});
    }
    Reload();
    // T2 is unchecked, so only 1, 3 and 4 are named in the question and removed.
    Rows().SetChecked(1, false);

    // The first question is answered Cancel, so the four rows and the table entries stay, as the
    // counts right after it check.
    boxes.answers = {IDCANCEL};
    w->Terminals().S_DelCClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kMsg00.arg("\n1[T1]\n3[T3]\n4[T4]\n"));
    EXPECT_EQ(boxes.boxes[0].caption, MsgCaption2);
    // The confirmation carries flags 0x21, unlike the 0x20 of the plain notices in the
    // nothing-checked test.
    EXPECT_EQ(boxes.boxes[0].flags, 0x21u);
    EXPECT_EQ(Rows().Count(), 4);
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 4);

    // This second run deletes, so its question is accepted. T2 and its one rights row are all that
    // remain of the terminals and rights, while all four attendance records stay.
    w->Terminals().S_DelCClick();
    EXPECT_EQ(Captions(), QStringList({"2[T2]"}));
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 1);
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 1);
    EXPECT_EQ(Scalar("Select ClientNumber from UserPower").toString(), "2");
    EXPECT_EQ(Scalar("Select count(*) from Checkinout").toInt(), 4);
}

TEST_F(TermListFixture, DeleteHoldsOffOtherRunsWhileItPumpsAndEndsAtAStop)
{
    AddTerminal("1", "A", 1, 1, "x");
    AddTerminal("2", "B", 2, 1, "x");
    Reload();
    QToolButton* stopButton = Find<QToolButton>(*w, "SP_Stop");
    bool heldWhilePumping = false;
    // A zero-delay timer can only fire while S_DelCClick pumps events, so it samples the window in
    // the middle of the deletion.
    QTimer::singleShot(0, [&] {
        heldWhilePumping = Busy && !Find<QTabWidget>(*w, "dxRibbon1")->isEnabled() &&
                           !Find<QListView>(*w, "cxListView1")->isEnabled() && stopButton->isEnabled();
    });
    w->Terminals().S_DelCClick();
    EXPECT_TRUE(heldWhilePumping);
    // Afterwards every hold is released and the stop button is disabled again; a run that is not
    // interrupted writes no memo line.
    EXPECT_FALSE(Busy);
    EXPECT_TRUE(Find<QTabWidget>(*w, "dxRibbon1")->isEnabled());
    EXPECT_FALSE(stopButton->isEnabled());
    EXPECT_EQ(Rows().Count(), 0);
    EXPECT_TRUE(MemoTexts().isEmpty());

    // The stop button (its question answered OK) and a stop signal both clear Busy: the
    // deletion ends before the next terminal (the last row goes first), which stays in
    // the list and the table with its rights.
    const struct {
        const char* how;
        std::function<void()> stop;
        bool asks;
    } stops[] = {
        {"stop button", [&] { stopButton->click(); }, true},
        {"stop signal", [] { Busy = false; }, false},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.how);
        Exec("Delete from FingerClient");
        Exec("Delete from UserPower");
        for (const char* n : {"1", "2", "3"}) {
            AddTerminal(n, QString("T") + n, QString(n).toInt(), 1, "x");
            Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values (?,?,0)", {"100", n});
        }
        Reload();
        boxes.boxes.clear();
        // The stopper fires on each pass of the event loop that the deletion pumps. Acting on its
        // second timeout leaves exactly one terminal deleted in both cases: the last row, terminal
        // 3.
        int pumps = 0;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (++pumps == 2) c.stop();
        });
        stopper.start(0);
        w->Terminals().S_DelCClick();
        stopper.stop();
        EXPECT_EQ(Captions(), QStringList({"1[T1]", "2[T2]"}));
        EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 2);
        EXPECT_EQ(Scalar("Select count(*) from UserPower where ClientNumber='3'").toInt(), 0);
        EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 2);
        EXPECT_FALSE(stopButton->isEnabled());
        EXPECT_FALSE(Busy);
        EXPECT_TRUE(Find<QTabWidget>(*w, "dxRibbon1")->isEnabled());
        // It says that it stopped, and how many terminals went before the stop.
        EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), QString::fromUtf8("结束当前操作"));
        ASSERT_FALSE(MemoTexts().isEmpty());
        EXPECT_EQ(MemoTexts().last(), QString::fromUtf8("删除终端已停止，已删除：1 台"));
        // The confirmation of the deletion, and the stop button's own question.
        ASSERT_EQ(boxes.boxes.size(), c.asks ? 2u : 1u);
        if (c.asks) {
            EXPECT_EQ(boxes.boxes.back().text, QString::fromUtf8("确定要结束当前的操作吗？"));
        }
    }
}

TEST_F(TermListFixture, DeleteRefusedByTheDatabaseIsShownAndKeepsTheRow)
{
    AddTerminal("1", "A", 1, 1, "x");
    AddTerminal("2", "B", 2, 1, "x");
    Reload();
    // A trigger stands in for a database that refuses the rights of terminal 1.
    Exec("Create trigger NoDelete before delete on UserPower when old.ClientNumber = '1' "
         "begin select raise(abort, 'refused'); end");
    Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('7', '1', 0)");
    w->Terminals().S_DelCClick();
    // There are two boxes: the confirmation, then the database error, whose text carries the
    // trigger's message.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[1].text.contains("refused"));
    // Terminal 2 went first (last row first); terminal 1 stays whole, in the list and the table.
    EXPECT_EQ(Captions(), QStringList({"1[A]"}));
    EXPECT_EQ(Scalar("Select count(*) from FingerClient where ClientNumber='1'").toInt(), 1);
    // The one rights row left belongs to terminal 1, kept because its removal was refused.
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 1);
}

TEST_F(TermListFixture, NothingCheckedGivesMsg40AndModifyNeedsExactlyOne)
{
    AddTerminal("1", "A", 1, 1, "x");
    AddTerminal("2", "B", 2, 1, "x");
    Reload();
    int dialogs = 0;
    SetDialogExecHook([&](QDialog&) { ++dialogs; return 0; });
    // Modify with both rows checked gives the exactly-one notice. With none checked, Delete gives
    // the nothing-checked notice, and Modify still gives exactly-one.
    w->Terminals().S_ModifyCClick();
    Rows().SetChecked(0, false);
    Rows().SetChecked(1, false);
    w->Terminals().S_DelCClick();
    w->Terminals().S_ModifyCClick();
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("请只选择一个考勤机！"));
    EXPECT_EQ(boxes.boxes[1].text, QString::fromUtf8("尚未选择考勤机！"));
    EXPECT_EQ(boxes.boxes[2].text, QString::fromUtf8("请只选择一个考勤机！"));
    for (const TRecordedBox& b : boxes.boxes) EXPECT_EQ(b.flags, 0x20u);
    // The hook counts dialogs, and none opens in any of the three refusals.
    EXPECT_EQ(dialogs, 0);
}

TEST_F(TermListFixture, HintLinesByLinkModeAndState)
{
    // middle holds the lines that depend on the link mode. ADDR appears only for modes 1 and 2,
    // and an unknown mode such as 9 adds no link line at all.
    struct Case { int mode; bool online; QStringList middle; QString last; };
    const QString bad = QString::fromUtf8("连接状态：异常"), good = QString::fromUtf8("连接状态：正常");
    const Case cases[] = {
        {0, false, {QString::fromUtf8("连接方式：串口")}, bad},
        {1, true, {QString::fromUtf8("连接方式：网络"), QString::fromUtf8("IP地址：ADDR")}, good},
        {2, false, {QString::fromUtf8("连接方式：RS485"), QString::fromUtf8("串口号：ADDR")}, bad},
        {3, true, {QString::fromUtf8("连接方式：USB")}, good},
        {4, true, {QString::fromUtf8("连接方式：网络（客户端）")}, good},
        {9, false, {}, bad},
    };
    AddTerminal("5", "Gate", 77, 0, "ADDR");
    Reload();
    Find<QListView>(*w, "cxListView1")->setCurrentIndex(Rows().index(0));
    for (const Case& c : cases) {
        ChangeRow(0, [&](TTerminalRow& r) {
            r.LinkMode = c.mode;
            r.Online = c.online;
        });
        // The hint is rebuilt from the current row on each click, after ChangeRow has set its link
        // mode and online state.
        w->Terminals().cxListView1Click();
        QStringList expected{QString::fromUtf8("机器编号：5"), QString::fromUtf8("机器名称：Gate"),
                             QString::fromUtf8("机器序列号：77")};
        expected << c.middle << c.last;
        EXPECT_EQ(Find<QListView>(*w, "cxListView1")->toolTip(), expected.join('\n')) << c.mode;
    }
    // With no current row, the click clears the tooltip.
    Find<QListView>(*w, "cxListView1")->clearSelection();
    w->Terminals().cxListView1Click();
    EXPECT_TRUE(Find<QListView>(*w, "cxListView1")->toolTip().isEmpty());
}

TEST_F(TermListFixture, PopupToolsNeedASelectedRowAndDoubleClickOpensTheDoorByFamily)
{
    AddTerminal("1", "A", 1, 1, "x");
    Reload();
    const QList<QAction*> tools{w->Terminals().Tools->S_Setlan, w->Terminals().Tools->S_UnitInfo, w->Terminals().Tools->S_OpenDoor, w->Terminals().Tools->S_Message, w->Terminals().Tools->S_ClearMG,
                                w->Terminals().Tools->S_AttPic, w->Terminals().Tools->S_DownLoadLog, w->Terminals().Tools->S_ListLog, w->Terminals().Tools->S_MachineNumber};
    // The nine actions listed here make up all of RowTools, so the enable checks below cover every
    // row tool.
    EXPECT_EQ(w->Terminals().Tools->RowTools.size(), tools.size());
    Find<QListView>(*w, "cxListView1")->clearSelection();
    // With no selected row, the popup disables every row tool; with a row selected they are all
    // enabled, and S_All is enabled as well.
    w->Terminals().dxPopupMenu1Popup();
    for (QAction* a : tools) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    Find<QListView>(*w, "cxListView1")->setCurrentIndex(Rows().index(0));
    w->Terminals().dxPopupMenu1Popup();
    for (QAction* a : tools) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->Terminals().S_All->isEnabled());

    int opened = 0;
    QObject::connect(w->Terminals().Tools->S_OpenDoor, &QAction::triggered, [&] { ++opened; });
    w->Terminals().Tools->S_OpenDoor->setEnabled(false);   // as before any popup
    Busy = true;   // the door tool itself then refuses: only the triggers count here
    // Of the four families tried, exactly two emit the door action from a double click, so the
    // count ends at 2.
    for (int type : {0, 1, 2, 9}) {
        SysParam.DeviceType = type;
        w->Terminals().cxListView1DblClick();
    }
    Busy = false;
    EXPECT_EQ(opened, 2);
}

TEST_F(TermListFixture, AddProposesTheNumberAfterTheHighest)
{
    // The hook copies the editor's fields at the moment the dialog would run and returns 0 in its
    // place, so each call below can be checked after it returns.
    QString id, name, serial;
    int group = -1, status = -1;
    SetDialogExecHook([&](QDialog&) {
        id = FrmNew->E_ID->text();
        name = FrmNew->E_Name->text();
        serial = FrmNew->E_SID->text();
        group = FrmNew->E_Group->currentIndex();
        status = FrmNew->E_ZT->currentIndex();
        EXPECT_TRUE(FrmNew->E_ID->isEnabled());
        return 0;
    });
    w->Terminals().S_AddCClick();   // empty table
    // On an empty table the number, name and serial all start at 1, and group and status sit at
    // their first items.
    EXPECT_EQ(QStringList({id, name, serial}), QStringList({"1", "1", "1"}));
    EXPECT_EQ(group, 0);
    EXPECT_EQ(status, 0);

    AddTerminal("9", "A", 9, 1, "x", 3);
    AddTerminal("10", "B", 10, 1, "x", 1);
    w->Terminals().S_AddCClick();   // the highest number by value (in text order "9" is last, and 10 is taken)
    EXPECT_EQ(QStringList({id, name, serial}), QStringList({"11", "11", "11"}));
    // Group 1 belongs to terminal 10, the highest by value; adding X1 in group 2 below leaves it
    // unchanged.
    EXPECT_EQ(group, 1);

    AddTerminal("X1", "C", 11, 1, "x", 2);
    w->Terminals().S_AddCClick();   // a machine number that is no number is passed over
    EXPECT_EQ(id, "11");
    EXPECT_EQ(group, 1);

    // Only X1 stays, so no numeric machine number exists and the proposal falls back to 1 and
    // group 0.
    Exec("Delete from FingerClient where ClientNumber<>'X1'");
    w->Terminals().S_AddCClick();   // no number at all: the defaults
    EXPECT_EQ(id, "1");
    EXPECT_EQ(group, 0);
}

TEST_F(TermListFixture, ModifyFillsTheEditorFromTheCheckedRow)
{
    // The editor must show row 2 even though row 1 is the current selection, because row 2 is the
    // only checked row. Its fourth argument 2 checks RB3, and its address "3" selects item 2 of
    // E_Com2.
    AddTerminal("1", "A", 11, 1, "10.0.0.1", 2, 1);
    AddTerminal("2", "B", 22, 2, "3", 4, 2);
    Reload();
    Rows().SetChecked(0, false);
    Find<QListView>(*w, "cxListView1")->setCurrentIndex(Rows().index(0));   // the selection does not count
    SetDialogExecHook([&](QDialog&) {
        EXPECT_FALSE(FrmNew->E_ID->isEnabled());
        EXPECT_EQ(FrmNew->E_ID->text(), "2");
        EXPECT_EQ(FrmNew->E_Name->text(), "B");
        EXPECT_EQ(FrmNew->E_SID->text(), "22");
        EXPECT_EQ(FrmNew->E_Group->currentIndex(), 4);
        EXPECT_EQ(FrmNew->E_ZT->currentIndex(), 2);
        EXPECT_TRUE(FrmNew->RB3->isChecked());
        EXPECT_EQ(FrmNew->E_Com2->currentIndex(), 2);
        return 0;
    });
    w->Terminals().S_ModifyCClick();
}

TEST_F(TermListFixture, EditorListsComeFromTheLanguageFile)
{
    // The \r\n escapes in each Items.Text value split it into list items, five groups and three
    // statuses, and the editor's lists show exactly these.
    folder.write("Test.ini", "[FrmNew]\nE_Group.Items.Text=G1\\r\\nG2\\r\\nG3\\r\\nG4\\r\\nG5\nE_ZT.Items.Text=Own\\r\\nIn\\r\\nOut\n");
    CurrentLanguageName = "Test";
    QStringList groups, statuses;
    SetDialogExecHook([&](QDialog&) {
        for (int i = 0; i < FrmNew->E_Group->count(); ++i) groups << FrmNew->E_Group->itemText(i);
        for (int i = 0; i < FrmNew->E_ZT->count(); ++i) statuses << FrmNew->E_ZT->itemText(i);
        return 0;
    });
    w->Terminals().S_AddCClick();
    EXPECT_EQ(groups, QStringList({"G1", "G2", "G3", "G4", "G5"}));
    EXPECT_EQ(statuses, QStringList({"Own", "In", "Out"}));
}

} // namespace
