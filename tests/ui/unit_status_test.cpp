// The status list dialog: the table edited in its grid and sent to the terminals, the
// refusal of unsound marks, and the seeding and cache refill at every close.
#include "ui/DownloadFixture.h"
#include "ui/window/MainWindowLink.h"
#include "ui/Screenshot.h"
#include "ui/dialogs/terminal/UnitStatus.h"

#include "core/StatusTable.h"
#include "fakes/SimSettings.h"
#include "terminal/StatusSwitch.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

struct StatusFixture : DownloadFixture {
    SimSettings settings;
    std::unique_ptr<TFrmStatus> dlg;
    int batches = 0;

    StatusFixture() { settings.Install(sim); }

    TFrmStatus& Open()
    {
        dlg = std::make_unique<TFrmStatus>(*DM, [this](const TBatchRoutine& routine) {
            ++batches;
            w->Batches().RunBatch(bkStatusList, routine);
        });
        dlg->show();
        return *dlg;
    }
    void SetCell(int row, int column, const QString& text) { dlg->cxGrid1->item(row, column)->setText(text); }
};

TEST_F(StatusFixture, TheListIsWrittenToTheTerminalAndReadsBack)
{
    AddSim("1", "Near");
    Reload();
    TFrmStatus& d = Open();
    Snapshot(d, "status");
    ASSERT_EQ(d.cxGrid1->rowCount(), 16);
    EXPECT_FALSE(d.cxGrid1->item(0, 0)->flags() & Qt::ItemIsEditable);
    SetCell(0, 2, U8("上班"));
    SetCell(1, 2, U8("下班"));
    // The last cell is still being edited when the button is pressed.
    d.cxGrid1->setCurrentCell(2, 2);
    d.cxGrid1->editItem(d.cxGrid1->item(2, 2));
    auto* editor = d.cxGrid1->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(U8("外出"));
    d.S_Set->click();

    EXPECT_TRUE(d.isHidden());
    EXPECT_EQ(MemoTexts(), QStringList({U8("设置终端状态列表..."), U8("1[Near]设置终端状态列表成功")}));
    QByteArray list;
    WindowLink& form = w->Link();
    CurMachine.LinkMode = lmNetwork;
    CurMachine.Address = "127.0.0.1";
    ASSERT_TRUE(ConnectTerminal());
    ASSERT_TRUE(GetStatusList(form, "1[Near]", 12345, list));
    DisconnectTerminal();
    const auto texts = StatusTextsFromList(list, CurMachine.Model);
    EXPECT_EQ(texts[0], U8("上班"));
    EXPECT_EQ(texts[2], U8("外出"));
    EXPECT_EQ(texts[3], "3");   // the list ends at the first status left at its number
    EXPECT_EQ(StatusItems[2].StatusText, U8("外出"));
}

TEST_F(StatusFixture, EmptyLongOrDuplicateMarksAreRefusedBeforeAnythingIsSent)
{
    AddSim("1", "Near");
    Reload();
    const struct {
        const char* mark;
        bool fromAnotherProgram;   // already in the table when the dialog opens
    } cases[] = {{"i", false},   // status 0's "I" to the records' join
                 {"", false},
                 {"ABC", true}};   // a record keeps two characters of it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        Exec(QString("update Status set StatusChar='%1' where Statusid=1").arg(c.fromAnotherProgram ? c.mark : "1"));
        TFrmStatus& d = Open();
        boxes.boxes.clear();
        if (!c.fromAnotherProgram) SetCell(1, 1, c.mark);
        SetCell(1, 2, "changed");
        d.S_Set->click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, U8("状态值1的表示字符为空、超过两个字符或与其他状态重复！"));
        EXPECT_FALSE(d.isHidden());
        EXPECT_EQ(batches, 0);
        EXPECT_EQ(Scalar("Select StatusText from Status where Statusid=1").toString(), "1");
    }
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(StatusFixture, ClosingSeedsTheMissingStatusesAndRefillsTheCache)
{
    Exec("Delete from Status where Statusid>5");
    TFrmStatus& d = Open();
    EXPECT_EQ(d.cxGrid1->rowCount(), 6);
    SetCell(4, 2, U8("加班"));
    d.reject();   // the close box: nothing sent
    EXPECT_EQ(batches, 0);
    EXPECT_EQ(Scalar("Select count(*) from Status").toInt(), 16);
    EXPECT_EQ(Scalar("Select StatusChar from Status where Statusid=9").toString(), "9");
    EXPECT_EQ(StatusItems[4].StatusText, U8("加班"));
    EXPECT_EQ(StatusItems[15].StatusText, "15");

    // Nothing checked: the batch says so, and the dialog still closes and refills.
    Open();
    SetCell(5, 2, U8("出差"));
    dlg->S_Set->click();
    EXPECT_EQ(boxes.boxes.back().text, U8("尚未选择考勤机！"));
    EXPECT_TRUE(dlg->isHidden());
    EXPECT_EQ(StatusItems[5].StatusText, U8("出差"));
}

}   // namespace
