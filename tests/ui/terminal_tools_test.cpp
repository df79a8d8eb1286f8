// The single-terminal tools of the terminal list's popup menu and their dialogs,
// against the simulated terminal on loopback: each dialog reads, changes, writes and
// reads back; the tools' refusals, locks, row marks and failure lines.
#include "ui/DownloadFixture.h"

#include "core/MemTable.h"
#include "core/UserCtrlLogTable.h"
#include "fakes/SimDeviceLog.h"
#include "fakes/SimMessages.h"
#include "fakes/SimStaff.h"
#include "fakes/SimPhotos.h"
#include "fakes/StandInResolver.h"
#include "fakes/SimTerminalInfo.h"
#include "terminal/Photos.h"
#include "terminal/formats/DeviceClock.h"
#include "ui/window/MainRecords.h"
#include "ui/window/MainStaff.h"
#include "ui/window/MainWindowLink.h"
#include "ui/window/MainTerminals.h"
#include "ui/dialogs/tools/UDownLoadLog.h"
#include "ui/dialogs/tools/USetMachineNumber.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include "ui/dialogs/tools/UnitMessage.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "ui/dialogs/tools/UnitUnitInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Text of the one box every tool shows instead of running while Busy or PortBusy is set; the
// refusal test compares each handler's single box against it, and the no-selection pass requires
// that it never appears.
const QString kBusy = U8("正在执行其他操作，请稍后再试！");
// Box text of a tool that could not read the terminal; the counter-failure test expects it as the
// first line, followed by a newline and the failed step's memo line.
const QString kNoInfo = U8("获取终端信息失败！");

// Reads a cell's display data through the grid's model; an index outside the model gives an empty
// QVariant and so an empty string.
QString Cell(QTableView* grid, int row, int column) { return grid->model()->index(row, column).data().toString(); }
// Builds an exact selection for the photo and message grids: the earlier selection is cleared
// first, then each listed row is added whole through its column-0 index, so {0, 2} leaves row 1
// unselected.
void SelectGridRows(QTableView* grid, std::initializer_list<int> rows)
{
    grid->clearSelection();
    for (int r : rows)
        grid->selectionModel()->select(grid->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Adds four simulated terminal services to the download fixture's sim, so one loopback terminal
// answers information, message, photo and device-log commands, and records what a tool's dialog
// saw through the hook that OnDialog installs.
struct ToolsFixture : DownloadFixture {
    SimTerminalInfo info;
    SimMessages messages;
    SimPhotos photos;
    SimDeviceLog deviceLog;
    // What the dialog hook saw while a tool's dialog was open.
    bool lockedDuringDialog = false;
    bool busyDuringDialog = false;
    bool linkOpenDuringDialog = false;
    // Counts every dialog the hook received across the whole test; it is never reset, so the tests
    // compare running totals.
    int dialogsShown = 0;

    // The services are installed before the terminal is added, and Reload fills the terminal list
    // so that row 0 exists before Select(0) makes it current for the tools.
    ToolsFixture()
    {
        info.Install(sim);
        messages.Install(sim);
        photos.Install(sim);
        deviceLog.Install(sim);
        AddSim("1", "Door");
        Reload();
        Select(0);
    }
    // The tools act on the current row of the terminal list; a test that clears this selection
    // sees them neither send a request nor open a dialog.
    void Select(int row) { w->findChild<QListView*>("cxListView1")->setCurrentIndex(Rows().index(row)); }
    // Runs a tool as the popup menu does: the tools are enabled for the selected row.
    void Run(QAction* TTerminalTools::*tool)
    {
        // The popup handler runs before the trigger, just as a right-click would, so the tool sees
        // the same enabled state that the menu gives it.
        w->Terminals().dxPopupMenu1Popup();
        (w->Terminals().Tools->*tool)->trigger();
    }
    // Every dialog is shown (so that it reads as it opens), driven by drive, then closed.
    template <class Dialog>
    void OnDialog(std::function<void(Dialog&)> drive)
    {
        // Stands in for the dialog's exec: the returned result is what the tool sees, so a drive
        // that calls accept or reject decides which path the tool takes.
        SetDialogExecHook([this, drive](QDialog& d) {
            ++dialogsShown;
            // True only when the ribbon, the terminal list and the tree are all disabled; the
            // snapshot is taken before the drive runs, so it shows the state while the dialog is
            // open.
            lockedDuringDialog = !w->findChild<QTabWidget*>("dxRibbon1")->isEnabled() && !w->findChild<QListView*>("cxListView1")->isEnabled() && !w->findChild<QTreeWidget*>("cxTreeView2")->isEnabled();
            busyDuringDialog = Busy;
            linkOpenDuringDialog = PortBusy;
            d.show();
            // A dialog of another type is still shown, counted and closed, just not driven;
            // OnDialog<QDialog> drives any dialog.
            if (auto* dialog = dynamic_cast<Dialog*>(&d)) drive(*dialog);
            // Read before close; a drive that neither accepts nor rejects leaves QDialog's initial
            // result, Rejected.
            const int result = d.result();
            d.close();
            return result;
        });
    }
    // Counts the sim's recorded requests that carry this command byte, from the last ClearRequests
    // onward.
    int Requests(quint8 command)
    {
        int n = 0;
        for (const TSimRequest& r : sim.Requests()) n += r.command == command;
        return n;
    }
};

// ---- the tools -------------------------------------------------------------------

TEST_F(ToolsFixture, DoorOpensOnAModelWithTheFeatureAndIsRefusedWithoutIt)
{
    // The terminal's default model has the door feature: one opening, one success line, and row 0
    // marked reachable and online.
    Run(&TTerminalTools::S_OpenDoor);
    EXPECT_EQ(sim.DoorOpenCount(), 1);
    EXPECT_EQ(MemoTexts(), QStringList{U8("1[Door]软件开门成功")});
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    ExpectIdle();

    // The model changes on the sim and the row's cached model is cleared, so the tool must read
    // the model again; the row is also set offline so that the mark checked afterwards proves the
    // tool reached the terminal.
    sim.SetModel("N3");
    ChangeRow(0, [](TTerminalRow& r) {
        r.Model.clear();
        r.Online = false;
        r.Image = RowImageOffline;
    });
    sim.ClearRequests();
    Run(&TTerminalTools::S_OpenDoor);
    // The refusal comes after the model is read and before any open-door command is sent.
    EXPECT_EQ(Requests(CmdOpenDoor), 0);
    EXPECT_EQ(MemoTexts().last(), U8("1[Door]该机型无此功能：N3"));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));   // reached: marked at once
    ExpectIdle();
}

TEST_F(ToolsFixture, EveryToolRefusesWhileBusyOrALinkIsOpenAndNeedsASelectedRow)
{
    const std::vector<QAction* TTerminalTools::*> handlers = {
        &TTerminalTools::S_MachineNumber, &TTerminalTools::S_Setlan,   &TTerminalTools::S_UnitInfo,
        &TTerminalTools::S_OpenDoor,      &TTerminalTools::S_Message,  &TTerminalTools::S_AttPic,
        &TTerminalTools::S_ClearMG,       &TTerminalTools::S_DownLoadLog, &TTerminalTools::S_ListLog};
    // An empty drive, so a dialog that opened in spite of the refusal would still be counted in
    // dialogsShown.
    OnDialog<QDialog>([](QDialog&) {});
    // Each flag is set alone and reset before the next, so each pass shows the refusal caused by
    // one flag.
    for (bool* flag : {&Busy, &PortBusy}) {
        *flag = true;
        for (auto handler : handlers) {
            // Cleared for every handler, so the assertion below sees exactly the box of this run.
            boxes.boxes.clear();
            Run(handler);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, kBusy);
        }
        *flag = false;
    }
    w->findChild<QListView*>("cxListView1")->clearSelection();
    boxes.boxes.clear();
    for (auto handler : handlers) Run(handler);
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_EQ(dialogsShown, 0);
    // With no selected row a tool may show some box, but never the busy notice.
    EXPECT_TRUE(boxes.boxes.empty() || boxes.boxes[0].text != kBusy);
}

TEST_F(ToolsFixture, ClearAdministratorsAsksFirstAndCancelConnectsNothing)
{
    // The confirmation box is answered with cancel; the second run finds no queued answer and goes
    // on to clear, as the count checked below shows.
    boxes.answers = {IDCANCEL};
    Run(&TTerminalTools::S_ClearMG);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("确定要清除设备上的管理员吗？"));
    EXPECT_EQ(boxes.boxes[0].flags, 0x121u);
    EXPECT_EQ(sim.RequestCount(), 0);
    // Cancelling comes before any connection, so the row is not marked online.
    EXPECT_FALSE(Rows().Row(0).Online);

    Run(&TTerminalTools::S_ClearMG);
    EXPECT_EQ(sim.ClearAdminsCount(), 1);
    EXPECT_EQ(MemoTexts(), QStringList{U8("1[Door]清除管理员成功")});
    ExpectIdle();
}

TEST_F(ToolsFixture, AnUnreachableTerminalGetsTheLineAndNoDialog)
{
    // A second terminal added with false; the lines below show that the tools cannot reach it.
    AddSim("2", "Far", false);
    Reload();
    Select(1);
    OnDialog<QDialog>([](QDialog&) {});
    for (auto handler : {&TTerminalTools::S_UnitInfo, &TTerminalTools::S_Message,
                         &TTerminalTools::S_Setlan, &TTerminalTools::S_MachineNumber}) {
        Run(handler);
        // Checked for each handler: the memo's last line names the terminal as "2[Far]", and row 1
        // is marked offline.
        EXPECT_EQ(MemoTexts().last(), CannotReachLine("2[Far]"));
        EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));
        ExpectIdle();
    }
    EXPECT_EQ(dialogsShown, 0);
}

TEST_F(ToolsFixture, LinkDialogsHoldTheLinkAndBusyWhileOpenAndReleaseBothAfter)
{
    // Each dialog is rejected at once; the hook's snapshot was taken before that, while the dialog
    // was open.
    OnDialog<QDialog>([](QDialog& d) { d.reject(); });
    for (auto handler : {&TTerminalTools::S_UnitInfo, &TTerminalTools::S_Message,
                         &TTerminalTools::S_AttPic}) {
        // Reset before every tool so that a true left over from the previous tool cannot pass this
        // one.
        lockedDuringDialog = busyDuringDialog = linkOpenDuringDialog = false;
        Run(handler);
        EXPECT_TRUE(lockedDuringDialog);
        EXPECT_TRUE(busyDuringDialog);
        EXPECT_TRUE(linkOpenDuringDialog);
        ExpectIdle();
    }
    EXPECT_EQ(dialogsShown, 3);

    // The network and machine-number dialogs open their own link: none is held for them.
    Run(&TTerminalTools::S_Setlan);
    // The list and ribbon are still locked while the network dialog is open, even though PortBusy
    // is clear.
    EXPECT_TRUE(lockedDuringDialog);
    EXPECT_FALSE(linkOpenDuringDialog);
    ExpectIdle();
}

TEST_F(ToolsFixture, NetworkToolIsRefusedOnAModelWithoutNetworkSettings)
{
    // The row's model is unknown, so the tool reads it from the sim, then refuses before reading
    // network parameters and before any dialog opens.
    sim.SetModel("N3");
    OnDialog<QDialog>([](QDialog&) {});
    Run(&TTerminalTools::S_Setlan);
    EXPECT_EQ(MemoTexts().last(), U8("1[Door]该机型无此功能：N3"));
    EXPECT_EQ(Requests(CmdGetNetParams), 0);
    EXPECT_EQ(dialogsShown, 0);
    ExpectIdle();
}

TEST_F(ToolsFixture, OperationLogDownloadStoresTheEntriesAndLeavesBusyClear)
{
    // Ten entries on the terminal, which the download stores under Clientid 12345, the database id
    // of the fixture's terminal.
    deviceLog.Generate(10);
    Run(&TTerminalTools::S_DownLoadLog);
    EXPECT_EQ(Scalar("Select count(*) from UserCtrlLog where Clientid='12345'").toInt(), 10);
    EXPECT_TRUE(MemoTexts().last().startsWith(U8("1[Door]下载日志记录完成")));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    ExpectIdle();
}

// A download that never began failed all the same, and the status line says so as it
// does for a download that broke off; an earlier command's text never stands there.
TEST_F(ToolsFixture, OperationLogDownloadThatCannotBeginLeavesItsFailureInTheStatusLine)
{
    deviceLog.Generate(10);
    AddSim("2", "Far", false);
    Reload();
    // Each case hinders the run in its own way before its row is selected; the expected memo line
    // differs, while the status line is the same failure for all.
    const struct {
        const char* name;
        int row;
        std::function<void()> hinder;
        QString line;
    } cases[] = {
        {"not reached", 1, [] {}, CannotReachLine("2[Far]")},
        {"model unknown", 0,
         [&] {
             ChangeRow(0, [](TTerminalRow& r) { r.Model.clear(); });
             // The row's cached model is cleared and the model request goes unanswered five times,
             // so the tool cannot learn the model.
             sim.ScriptTimes(5, TSimFault::Silent(), CmdGetModel);
         },
         U8("1[Door]获取终端型号失败")},
        {"model without a log", 0, [&] { sim.SetModel("N3"); ChangeRow(0, [](TTerminalRow& r) { r.Model.clear(); }); },
         U8("1[Door]该机型无此功能：N3")},
    };
    auto* status = Find<QLabel>(*w, "SB_Text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hinder();
        Select(c.row);
        // An earlier command's text is placed in the status line first, so the check below proves
        // the failed run replaced it.
        status->setText(U8("同步考勤机完成"));
        Run(&TTerminalTools::S_DownLoadLog);
        // Leftover scripted faults are dropped so that they cannot reach the next case.
        sim.ClearScript();
        EXPECT_EQ(MemoTexts().last(), c.line);
        EXPECT_EQ(status->text(), U8("下载日志失败"));
        ExpectIdle();
    }
    // No case stored anything, so the whole table is still empty, not just this terminal's part.
    EXPECT_EQ(Scalar("Select count(*) from UserCtrlLog").toInt(), 0);
}

// ---- the progress bar at a run's end -------------------------------------------------

// Every run leaves the bar as a finished run leaves it, full, also one that had nothing
// to count (a bar of maximum 0 is the bar's busy form, which reads as work going on) and
// one that failed midway.
TEST_F(ToolsFixture, EveryRunEndsWithTheBarFullWhateverItCountedAndHoweverItEnded)
{
    SimStaff staff{30};   // a terminal that holds no persons
    staff.Install(sim);
    AddSim("2", "Away", false);
    Reload();
    Select(0);
    // Checks exactly one row, so a run over the checked terminals touches only that row: row 0 is
    // reachable, and row 1 is not.
    auto only = [&](int row) {
        for (int r = 0; r < Rows().Count(); ++r) Rows().SetChecked(r, r == row);
    };
    const struct {
        const char* name;
        std::function<void()> run;
    } runs[] = {
        {"read new, no new records", [&] { only(0); w->Records().S_ReadNewRecClick(); }},
        {"read all, no terminal reached", [&] { only(1); w->Records().S_ReadRecClick(); }},
        {"backup, no persons", [&] { only(0); w->Staff().S_BackupClick(); }},
        {"log download refused midway", [&] {
             deviceLog.Generate(40);
             // Three log reads are answered normally, then the fourth returns code 1, so the
             // download breaks off after some entries were counted.
             for (int i = 0; i < 3; ++i) sim.Script(TSimFault(), CmdReadDeviceLog);
             sim.Script(TSimFault::ReturnCode(1), CmdReadDeviceLog);
             Run(&TTerminalTools::S_DownLoadLog);
         }},
    };
    auto* bar = Find<QProgressBar>(*w, "PB_");
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        // The bar is reset to a partly drawn state before each run, so a full bar afterwards can
        // only come from the run itself.
        bar->setRange(0, 100);
        bar->setValue(0);
        // The memo's size before the run; a larger memo afterwards shows that the run actually did
        // work and was not refused.
        const qsizetype lines = MemoLines().size();
        r.run();
        sim.ClearScript();
        EXPECT_GT(MemoLines().size(), lines) << "the run ran";
        // A maximum of at least 1 rules out the busy form of the bar, and the value equal to the
        // maximum means the bar is drawn full.
        EXPECT_GE(bar->maximum(), 1);
        EXPECT_EQ(bar->value(), bar->maximum());
        ExpectIdle();
    }
}

// ---- machine number ----------------------------------------------------------------

TEST_F(ToolsFixture, MachineNumberReadFailureShowsTheDialogEmptyNeverAnEarlierNumber)
{
    // The first run shows 4711, read by the extended command; the second run scripts that read to
    // fail.
    info.SetMachineNumber(4711);
    QString shown;
    // Overwritten each time a dialog opens, so after the failed read it holds that dialog's empty
    // field, not 4711.
    OnDialog<TFrmSetMachineNumber>([&](TFrmSetMachineNumber& d) { shown = d.Edit1->text(); });
    Run(&TTerminalTools::S_MachineNumber);
    EXPECT_EQ(shown, "4711");
    EXPECT_EQ(Requests(CmdGetMachineNumberEx), 1);   // H7 has the extended number

    sim.Script(TSimFault::ReturnCode(1), CmdGetMachineNumberEx);
    boxes.boxes.clear();
    Run(&TTerminalTools::S_MachineNumber);
    EXPECT_EQ(dialogsShown, 2);
    EXPECT_EQ(shown, "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kNoInfo);
    // The failed read marks the row offline, yet the dialog is still shown, as dialogsShown being
    // 2 confirms.
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
    ExpectIdle();
}

TEST_F(ToolsFixture, MachineNumberDialogSendsTheFieldByTheModelsCommand)
{
    // An empty field sends 1, "0" sends 0, and the largest typed value goes through unchanged; the
    // H7 cases use the extended command and KM718 uses the plain one.
    const struct {
        const char* model;
        QString typed;
        quint32 sent;
        quint8 command;
    } cases[] = {{"H7", "", 1, CmdSetMachineNumberEx},
                 {"H7", "0", 0, CmdSetMachineNumberEx},
                 {"H7", "99999999", 99999999, CmdSetMachineNumberEx},
                 {"KM718", "12", 12, CmdSetMachineNumber}};
    for (const auto& c : cases) {
        sim.ClearRequests();
        // Built directly with the link, row 0, the current number "5" and the model, so the
        // current number shows in Edit1 without a read.
        TFrmSetMachineNumber dialog(w->Link(), 0, "5", c.model);
        dialog.show();
        EXPECT_EQ(dialog.Edit1->text(), "5");
        dialog.Edit1->setText(c.typed);
        // A successful write accepts the dialog and releases the link, as the checks below show.
        dialog.Button1Click();
        EXPECT_EQ(info.MachineNumber(), c.sent) << c.model << " " << c.typed.toStdString();
        EXPECT_EQ(Requests(c.command), 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(PortBusy);
    }
    // The list and the database keep the old number.
    EXPECT_EQ(Rows().Row(0).ClientNumber, "1");
    EXPECT_EQ(Scalar("Select count(*) from FingerClient where ClientNumber='1'").toInt(), 1);

    // Not reached: the line, the row offline, the dialog stays open.
    AddSim("2", "Far", false);
    Reload();
    // Row 1 is unreachable: the click logs the cannot-reach line, marks row 1 offline, does not
    // accept, and leaves PortBusy clear.
    TFrmSetMachineNumber far(w->Link(), 1, "2", "H7");
    far.show();
    far.Button1Click();
    EXPECT_EQ(MemoTexts().last(), CannotReachLine("2[Far]"));
    EXPECT_EQ(Mark(1), std::make_pair(QString("0"), int(RowImageOffline)));
    EXPECT_TRUE(far.isVisible());
    EXPECT_FALSE(PortBusy);
}

// ---- network settings ----------------------------------------------------------------

QByteArray WireRecord()
{
    // Every field gets its own value, and Byte22 and Byte26 get non-zero values, so that the
    // byte-wise comparison of the written record shows that untouched fields pass through
    // unchanged.
    TNetParams p;
    const quint8 ip[4] = {192, 168, 1, 20}, gw[4] = {192, 168, 1, 1}, mask[4] = {255, 255, 255, 0},
                 mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, server[4] = {192, 168, 1, 5};
    std::copy(ip, ip + 4, p.IpAddress);
    std::copy(gw, gw + 4, p.Gateway);
    std::copy(mask, mask + 4, p.SubnetMask);
    std::copy(mac, mac + 6, p.MacAddress);
    std::copy(server, server + 4, p.ServerIp);
    p.Byte22 = 0x22;
    // The read port differs from SysParam.NETPort, so the comparison can show that the write
    // replaces it.
    p.SetPortNumber(4370);
    p.Byte26 = 0x26;
    return NetParamsToWire(p);
}

TEST_F(ToolsFixture, NetworkDialogShowsTheRecordRefusesBadAddressesAndWritesTheTickedOnes)
{
    // The sim returns this record when the dialog reads the network parameters.
    info.SetNetRecord(WireRecord());
    QStringList shown;
    QList<unsigned> noticeCountAfterRefusals;
    OnDialog<TFrmNetinfo>([&](TFrmNetinfo& d) {
        shown = {d.Edit1->text(), d.Edit2->text(), d.Edit3->text(), d.Edit4->text(), d.Edit5->text(),
                 d.CB6_Flag->currentText()};
        // Each field stays disabled until its tick box is checked.
        EXPECT_FALSE(d.Edit1->isEnabled());
        EXPECT_FALSE(d.CB4->isEnabled());
        // Refused texts, the first ticked field winning; nothing reaches the terminal.
        const struct {
            QString ip, gateway;
            const char* notice;
        } refused[] = {{"192.168.1.300", "10.0.0.1", "输入的IP不合法！"},
                       {"10.1", "10.0.0.1", "输入的IP不合法！"},
                       {"0x0A.0.0.1", "x", "输入的IP不合法！"},
                       {"255.255.255.255", "10.0.0.1", "输入的IP不合法！"},
                       {"10.0.0.9", " 10.0.0.1", "输入的默认网关不合法！"}};
        // The address and gateway boxes are both ticked, so both fields are checked on OK, the
        // address first.
        d.CB1->setChecked(true);
        d.CB2->setChecked(true);
        EXPECT_TRUE(d.Edit1->isEnabled());
        // Each pair gives one box and no write: a bad address wins even when the gateway is also
        // bad ("x"), and a gateway with a leading space is refused only when the address is valid.
        for (const auto& r : refused) {
            boxes.boxes.clear();
            d.Edit1->setText(r.ip);
            d.Edit2->setText(r.gateway);
            d.S_OKClick();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, U8(r.notice)) << r.ip.toStdString();
        }
        EXPECT_EQ(Requests(CmdSetNetParams), 0);
        // Only the address and the working mode change.
        d.CB2->setChecked(false);
        d.Edit1->setText("10.0.0.7");
        d.CB6->setChecked(true);
        d.CB6_Flag->setCurrentIndex(1);
        boxes.boxes.clear();
        d.S_OKClick();
    });
    Run(&TTerminalTools::S_Setlan);
    EXPECT_EQ(shown, QStringList({"192.168.1.20", "192.168.1.1", "255.255.255.0", "00-1A-2B-3C-4D-5E", "192.168.1.5",
                                  U8("服务器")}));
    const TNetParams written = NetParamsFromWire(info.NetRecord());
    TNetParams expected = NetParamsFromWire(WireRecord());
    expected.IpAddress[0] = 10, expected.IpAddress[1] = 0, expected.IpAddress[2] = 0, expected.IpAddress[3] = 7;
    expected.WorkMode = 1;
    expected.SetPortNumber(quint16(SysParam.NETPort));   // the program's own port, not 5010 or what was read
    EXPECT_EQ(NetParamsToWire(written), NetParamsToWire(expected));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("设置网络参数成功，需要重新启动考勤机！"));
    // After a successful write, the database's FingerClient row and the list row both carry the
    // new address.
    EXPECT_EQ(Scalar("Select IPAddress from FingerClient where Clientid=12345").toString(), "10.0.0.7");
    EXPECT_EQ(Rows().Row(0).Address, "10.0.0.7");
    ExpectIdle();
}

TEST_F(ToolsFixture, NetworkDialogStaysOpenWhenTheTerminalRefusesAndClosesWithNothingTicked)
{
    info.SetNetRecord(WireRecord());
    TNetParams read = NetParamsFromWire(WireRecord());
    // Built directly from the read record, so no read request is needed.
    TFrmNetinfo dialog(w->Link(), 0, read);
    dialog.show();
    dialog.CB6->setChecked(true);
    // The terminal refuses the write: a failure box, the row marked offline, the dialog still
    // open, the database address unchanged and the link released.
    sim.Script(TSimFault::ReturnCode(1), CmdSetNetParams);
    dialog.S_OKClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("设置网络参数失败！"));
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Scalar("Select IPAddress from FingerClient where Clientid=12345").toString(), "127.0.0.1");
    EXPECT_FALSE(PortBusy);

    // With nothing ticked, OK sends no request and closes the dialog.
    dialog.CB6->setChecked(false);
    sim.ClearRequests();
    dialog.S_OKClick();
    EXPECT_EQ(sim.RequestCount(), 0);
    EXPECT_FALSE(dialog.isVisible());
}

// ---- terminal information ------------------------------------------------------------

TEST_F(ToolsFixture, InformationShowsTheCountersFirmwareAndSerialByTheVersionCode)
{
    // The four counters show in Edit1 to Edit4 in this order, whatever the version code.
    sim.SetCounters(12, 20, 3, 4);
    info.SetSerial("AB1234");
    info.SetMachineNumber(777);
    const struct {
        quint8 versionByte;
        bool paramsFail;
        const char* serial;
        quint8 serialCommand;
        size_t notices;
    } cases[] = {{0x01, false, "777", CmdGetMachineNumberEx, 0},
                 {0x02, false, "AB1234", CmdGetSerial, 0},
                 {0x02, true, "777", CmdGetMachineNumberEx, 1}};
    for (const auto& c : cases) {
        // An 18-byte parameter block: firmware text followed by zeros, with byte 17 set to the
        // version code; 0x01 takes the serial field from the machine number, while 0x02 takes it
        // from the serial command.
        QByteArray params("FW-1.2.3" + QByteArray(10, '\0'));
        params[17] = char(c.versionByte);
        sim.SetParamsBlock(params);
        // When the parameter read fails, the firmware field stays empty and the serial falls back
        // to the machine number, with one box.
        if (c.paramsFail) sim.Script(TSimFault::ReturnCode(1), CmdGetParams);
        sim.ClearRequests();
        boxes.boxes.clear();
        QStringList fields;
        OnDialog<TFrmUnitInfo>([&](TFrmUnitInfo& d) {
            for (QLineEdit* e : {d.Edit1, d.Edit2, d.Edit3, d.Edit4, d.Edit5, d.Edit6, d.Edit7, d.Edit8})
                fields << e->text();
        });
        Run(&TTerminalTools::S_UnitInfo);
        EXPECT_EQ(fields.mid(0, 4), QStringList({"12", "20", "3", "4"}));
        EXPECT_EQ(fields[6], c.paramsFail ? "" : "FW-1.2.3");
        EXPECT_EQ(fields[7], c.serial);
        EXPECT_EQ(Requests(c.serialCommand), 1);
        EXPECT_EQ(boxes.boxes.size(), c.notices);
        ExpectIdle();
    }
}

TEST_F(ToolsFixture, InformationCounterFailureEndsTheReadingAndFamiliesGreyTheirCounters)
{
    // The first step fails: the reading stops there, so neither the parameters nor the model are
    // requested, the fields stay empty and the row is marked offline.
    sim.Script(TSimFault::ReturnCode(1), CmdGetRecordCounts);
    QStringList fields;
    OnDialog<TFrmUnitInfo>([&](TFrmUnitInfo& d) {
        for (QLineEdit* e : {d.Edit1, d.Edit7, d.Edit8}) fields << e->text();
    });
    Run(&TTerminalTools::S_UnitInfo);
    EXPECT_EQ(fields, QStringList({"", "", ""}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kNoInfo + U8("\n读取考勤机上的记录数信息失败"));
    EXPECT_EQ(Requests(CmdGetParams) + Requests(CmdGetModel), 0);
    EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));

    // With this device type and counters 5, 9, 0, 0 the second counter's field and label are
    // greyed, while the field still shows its value 9 and Edit4 stays enabled.
    SysParam.DeviceType = 4;
    sim.SetCounters(5, 9, 0, 0);
    bool fingerprintsGreyed = false;
    QString fingerprints;
    OnDialog<TFrmUnitInfo>([&](TFrmUnitInfo& d) {
        fingerprintsGreyed = !d.Edit2->isEnabled() && !d.Label2->isEnabled() && d.Edit4->isEnabled();
        fingerprints = d.Edit2->text();
    });
    Run(&TTerminalTools::S_UnitInfo);
    EXPECT_TRUE(fingerprintsGreyed);
    EXPECT_EQ(fingerprints, "9");
}

// ---- messages ------------------------------------------------------------------------

struct MessagesFixture : ToolsFixture {
    // Department 3 with user 7, plus three messages in slots 0, 3 and 5; slot 0 with user 0 is the
    // public one, and dates are given as year within the century, month, day, so {24, 3, 5} is
    // shown as 2024-03-05.
    MessagesFixture()
    {
        Exec("insert into Dept(Deptid,DeptName) values(3,'Stores')");
        Exec("insert into Userinfo(Userid,Name,Deptid) values('7','Ann',3)");
        messages.Set(0, 0, {24, 1, 1}, {24, 12, 31}, "Welcome");
        messages.Set(3, 7, {24, 3, 5}, {24, 3, 6}, "See the office");
        messages.Set(5, 7, {24, 4, 1}, {24, 4, 2}, "Third");
    }
};

TEST_F(MessagesFixture, ReadAddAndReadBack)
{
    OnDialog<TFrmMessage>([&](TFrmMessage& d) {
        d.S_ReadClick();
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 3);
        EXPECT_EQ(Cell(d.cxGrid1, 0, 1), U8("公共消息"));
        EXPECT_EQ(Cell(d.cxGrid1, 0, 3), "");
        EXPECT_EQ(Cell(d.cxGrid1, 1, 0), "3");
        EXPECT_EQ(Cell(d.cxGrid1, 1, 3), "Ann");
        EXPECT_EQ(Cell(d.cxGrid1, 1, 4), "2024-03-05");
        EXPECT_EQ(Cell(d.cxGrid1, 1, 6), "See the office");
        // The department name comes from user 7's Deptid 3 in the database, not from the terminal.
        EXPECT_EQ(DM->MemMessage.Value(1, "Udept").toString(), "Stores");

        d.E_Userid->setText("007");   // the terminal keeps 7
        d.S_Date->setDate(QDate(2025, 2, 1));
        d.E_Date->setDate(QDate(2025, 2, 3));
        d.E_Text->setText(U8("开会"));
        // The new message takes slot 1; since the grid is ordered by slot (0, 1, 3, 5), it appears
        // at row 1 after the re-read.
        d.S_AddClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("增加消息成功！"));
        d.S_ReadClick();
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 4);
        EXPECT_EQ(Cell(d.cxGrid1, 1, 2), "7");   // the first free slot, 1
        EXPECT_EQ(Cell(d.cxGrid1, 1, 4), "2025-02-01");
        EXPECT_EQ(Cell(d.cxGrid1, 1, 6), U8("开会"));
    });
    Run(&TTerminalTools::S_Message);
    EXPECT_FALSE(DM->MemMessage.Active());   // emptied on close
    ExpectIdle();
}

TEST_F(MessagesFixture, AddIsRefusedBeforeAnythingIsSent)
{
    OnDialog<TFrmMessage>([&](TFrmMessage& d) {
        EXPECT_EQ(d.TextLimit(), 48);   // UTF-8 model, language not Chinese
        const struct {
            QString userid, text;
            const char* notice;
        } refused[] = {{"", "x", "消息资料输入不完整！"},
                       {"7", "", "消息资料输入不完整！"},
                       {"8", "x", "输入的人员编号不存在，请检查！"},
                       {"7", QString(17, QChar(0x4E2D)), "消息内容超过允许的范围！"}};   // 51 bytes in UTF-8
        for (const auto& r : refused) {
            boxes.boxes.clear();
            d.E_Userid->setText(r.userid);
            d.E_Text->setText(r.text);
            d.S_AddClick();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, U8(r.notice)) << r.userid.toStdString();
        }
        EXPECT_EQ(Requests(CmdAddMessage), 0);
        // The public type sends staff number 0 whatever the field held.
        d.E_Flag->setCurrentIndex(1);
        // The change handler is called directly after the index is set; it fills 0 into the staff
        // field and disables it.
        d.E_FlagChange();
        EXPECT_EQ(d.E_Userid->text(), "0");
        EXPECT_FALSE(d.E_Userid->isEnabled());
        d.E_Text->setText(QString(16, QChar(0x4E2D)));   // 48 bytes in UTF-8
        // Exactly 48 bytes are accepted, so the limit is inclusive.
        d.S_AddClick();
        EXPECT_EQ(Requests(CmdAddMessage), 1);
    });
    Run(&TTerminalTools::S_Message);
    // The fixture's three messages plus the one added.
    EXPECT_EQ(messages.Count(), 4);
}

TEST_F(MessagesFixture, AFailedDeletionListsWhatTheTerminalStillHolds)
{
    OnDialog<TFrmMessage>([&](TFrmMessage& d) {
        d.S_ReadClick();
        // All three messages, in slots 0, 3 and 5, are selected for deletion.
        SelectGridRows(d.cxGrid1, {0, 1, 2});
        // The second deletion is carried out but reported as failed; the third is not sent.
        sim.Script(TSimFault(), CmdDeleteMessage);
        sim.Script(TSimFault::ReturnCode(1), CmdDeleteMessage);
        d.S_DelselClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("删除消息失败！"));
        EXPECT_EQ(Requests(CmdDeleteMessage), 2);
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 1);   // what the terminal still holds
        // After the failure the grid is re-read from the terminal: slots 0 and 3 are gone and slot
        // 5 remains.
        EXPECT_EQ(Cell(d.cxGrid1, 0, 0), "5");

        // A terminal that refuses to delete anything keeps its list.
        sim.SetHandler(CmdDeleteMessage, [](const QByteArray&, quint8& rc) {
            rc = 1;
            return QByteArray();
        });
        d.S_DelallClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("删除消息失败！"));
        EXPECT_EQ(d.cxGrid1->model()->rowCount(), 1);
        // Installing the message service again replaces this handler, so the next delete-all
        // succeeds.
        messages.Install(sim);
        d.S_DelallClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("删除消息完成！"));
        EXPECT_EQ(d.cxGrid1->model()->rowCount(), 0);
    });
    Run(&TTerminalTools::S_Message);
    EXPECT_EQ(messages.Count(), 0);
}

// A tool whose dialog does not open, or opens on nothing, says why where the user looks,
// as the photo tool does: its failure text in the status line and a box with the memo's
// reason.
TEST_F(ToolsFixture, ToolsThatCannotReadTheTerminalTellWhyInABox)
{
    // Gives the test control over name lookups; OnNextHeld advances the test clock by the connect
    // timeout while the lookup is held, so the lookup does not finish in time.
    TStandInResolver names;
    const QString port = QString::number(SysParam.NETPort);
    const QString ended = U8("与机器的连接中断：127.0.0.1:%1（终端关闭了连接）").arg(port);
    const struct {
        const char* name;
        std::function<void()> hinder;
        QString why;
    } hindrances[] = {
        {"its connect is refused", [&] { ChangeRow(0, [](TTerminalRow& r) { r.Address = "127.0.0.2"; }); },
         CannotReachLine("")},
        {"its name is not looked up in time",
         [&] {
             ChangeRow(0, [](TTerminalRow& r) { r.Address = "slow-terminal"; });
             names.OnNextHeld([] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
         },
         U8("连接不到机器：slow-terminal:%1（主机名未能及时解析）").arg(port)},
        {"it ends the connection at once", [&] { sim.Script(TSimFault::CloseAfter(0)); }, {}},
    };
    const struct {
        const char* name;
        QAction* TTerminalTools::*tool;
        QString failure;
        QString firstLineOfTheEnd;   // the failed step's line when the terminal ends the connection
    } tools[] = {
        {"messages", &TTerminalTools::S_Message, U8("读取消息索引失败"), U8("获取终端型号失败")},
        {"information", &TTerminalTools::S_UnitInfo, kNoInfo, U8("读取考勤机上的记录数信息失败")},
        {"machine number", &TTerminalTools::S_MachineNumber, kNoInfo, U8("获取终端型号失败")},
        {"network", &TTerminalTools::S_Setlan, U8("获取网络参数失败"), U8("获取终端型号失败")},
    };
    OnDialog<QDialog>([](QDialog&) {});
    auto* status = Find<QLabel>(*w, "SB_Text");
    for (const auto& tool : tools) {
        for (const auto& h : hindrances) {
            SCOPED_TRACE(std::string(tool.name) + ": " + h.name);
            // Each run starts from a known row: model cleared, so every tool first asks for the
            // model, and the address restored after an earlier hindrance changed it.
            ChangeRow(0, [](TTerminalRow& r) {
                r.Model.clear();
                r.Address = "127.0.0.1";
            });
            h.hinder();
            // For the messages tool with the connection closed, the reason is the model-failure
            // line, a newline, then the ended line; the box is the tool's failure text, a newline
            // and that reason.
            const QString why = h.why.isEmpty() ? tool.firstLineOfTheEnd + '\n' + ended : h.why;
            boxes.boxes.clear();
            status->clear();
            Run(tool.tool);
            sim.ClearScript();
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, tool.failure + '\n' + why);
            EXPECT_EQ(boxes.boxes[0].flags, unsigned(MbNotice));
            EXPECT_EQ(status->text(), tool.failure);
            // Each line of the reason must also stand in the memo, prefixed with the terminal's
            // "1[Door]".
            for (const QString& line : why.split('\n')) EXPECT_TRUE(MemoTexts().contains("1[Door]" + line)) << line.toStdString();
            EXPECT_EQ(Mark(0).second, int(RowImageOffline));
            ExpectIdle();
        }
    }
}

// The list of an open photo or message dialog that could not be read: the box gives the
// reason, and the status line the failure.
TEST_F(ToolsFixture, ListsThatCannotBeReadInTheirOpenDialogTellWhy)
{
    // The same ended line as in the previous test; here the connection closes only after the
    // dialog is open and its read button is clicked.
    const QString ended = U8("与机器的连接中断：127.0.0.1:%1（终端关闭了连接）").arg(SysParam.NETPort);
    auto* status = Find<QLabel>(*w, "SB_Text");
    const struct {
        const char* name;
        std::function<void()> open;
        QString failure;
        QString why;
    } dialogs[] = {
        {"photos",
         [&] {
             OnDialog<TFrmAttPic>([&](TFrmAttPic& d) {
                 sim.Script(TSimFault::CloseAfter(0));
                 d.S_ReadInfoClick();
             });
             Run(&TTerminalTools::S_AttPic);
         },
         U8("获取比对图像信息失败"), U8("读取考勤机上的图像记录数失败\n") + ended},
        {"messages",
         [&] {
             OnDialog<TFrmMessage>([&](TFrmMessage& d) {
                 sim.Script(TSimFault::CloseAfter(0));
                 d.S_ReadClick();
             });
             Run(&TTerminalTools::S_Message);
         },
         U8("读取消息索引失败"), ended},
    };
    for (const auto& c : dialogs) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        status->clear();
        c.open();
        sim.ClearScript();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.failure + '\n' + c.why);
        EXPECT_EQ(status->text(), c.failure);
        for (const QString& line : c.why.split('\n')) EXPECT_TRUE(MemoTexts().contains("1[Door]" + line)) << line.toStdString();
        ExpectIdle();
    }
}

// ---- attendance photos ---------------------------------------------------------------

// A photo list that the stop button (or a stop signal) ended was not a failure: the status
// line says the read ended, and no box stands in the user's way.
TEST_F(ToolsFixture, APhotoListThatWasStoppedSaysTheReadEnded)
{
    photos.Generate(3);
    auto* status = Find<QLabel>(*w, "SB_Text");
    OnDialog<TFrmAttPic>([&](TFrmAttPic& d) {
        // The stop comes while the terminal counts its photos.
        QTimer::singleShot(0, [] { Busy = false; });
        d.S_ReadInfoClick();
    });
    boxes.boxes.clear();
    status->clear();
    Run(&TTerminalTools::S_AttPic);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(status->text(), U8("读取比对图像信息在完成前停止，已列出收到的图像信息"));
    EXPECT_FALSE(MemoTexts().contains(U8("1[Door]获取比对图像信息失败")));
    ExpectIdle();
}

// A photo tool that opens nothing says why where the user looks, not only in the memo:
// the status line and a box give its failure with the memo's reason.
TEST_F(ToolsFixture, PhotoToolThatOpensNothingTellsWhyInABox)
{
    TStandInResolver names;
    const QString port = QString::number(SysParam.NETPort);
    const struct {
        const char* name;
        std::function<void()> hinder;
        QString why;
    } cases[] = {
        {"the terminal ends the connection at once",
         [&] { sim.Script(TSimFault::CloseAfter(0), CmdGetModel); },
         U8("获取终端型号失败\n与机器的连接中断：127.0.0.1:%1（终端关闭了连接）").arg(port)},
        {"its name is not looked up in time",
         [&] {
             ChangeRow(0, [](TTerminalRow& r) { r.Address = "slow-terminal"; });
             names.OnNextHeld([] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
         },
         U8("连接不到机器：slow-terminal:%1（主机名未能及时解析）").arg(port)},
        {"its model has no photos", [&] { sim.SetModel("KM-A"); }, U8("该机型无此功能：KM-A")},
    };
    OnDialog<QDialog>([](QDialog&) {});
    auto* status = Find<QLabel>(*w, "SB_Text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeRow(0, [](TTerminalRow& r) {
            r.Model.clear();
            r.Address = "127.0.0.1";
        });
        c.hinder();
        boxes.boxes.clear();
        status->clear();
        Run(&TTerminalTools::S_AttPic);
        sim.ClearScript();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, U8("获取比对图像信息失败\n") + c.why);
        EXPECT_EQ(boxes.boxes[0].flags, unsigned(MbNotice));
        EXPECT_EQ(status->text(), U8("获取比对图像信息失败"));
        // The box says what the memo says.
        for (const QString& line : c.why.split('\n')) EXPECT_TRUE(MemoTexts().contains("1[Door]" + line)) << line.toStdString();
        ExpectIdle();
    }
    // None of the three cases opened a dialog.
    EXPECT_EQ(dialogsShown, 0);
}

TEST_F(ToolsFixture, PhotosListDownloadTwoUnderTheirNamesAndDeleteOne)
{
    Exec("insert into Userinfo(Userid,Name) values('1','Ann')");
    // Three photos, for users 1, 2 and 3, taken 60 device-seconds apart from 760000000, so user
    // 3's photo is at 760000120.
    photos.Generate(3);
    OnDialog<TFrmAttPic>([&](TFrmAttPic& d) {
        d.S_ReadInfoClick();
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 3);
        EXPECT_EQ(Cell(d.cxGrid1, 0, 1), "1");
        EXPECT_EQ(Cell(d.cxGrid1, 0, 2), "Ann");
        // The time column shows the first photo's device time through DeviceSecondsText.
        EXPECT_EQ(Cell(d.cxGrid1, 0, 3), DeviceSecondsText(760000000));
        EXPECT_FALSE(d.ShownAsDownloaded(0));

        SelectGridRows(d.cxGrid1, {0, 2});
        // Downloads rows 0 and 2 only, and then marks just those rows as downloaded.
        d.S_ReadFileClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("读取图像完成！"));
        EXPECT_TRUE(d.ShownAsDownloaded(0));
        EXPECT_FALSE(d.ShownAsDownloaded(1));
        EXPECT_TRUE(d.ShownAsDownloaded(2));

        SelectGridRows(d.cxGrid1, {0});
        // A single selected row that was downloaded shows its picture; two selected rows, or a row
        // not downloaded, leave the picture empty.
        d.cxGrid1DBTableView1CellClick();
        EXPECT_FALSE(d.Image1->pixmap().isNull());
        SelectGridRows(d.cxGrid1, {0, 2});
        d.cxGrid1DBTableView1CellClick();
        EXPECT_TRUE(d.Image1->pixmap().isNull());
        SelectGridRows(d.cxGrid1, {1});
        d.cxGrid1DBTableView1CellClick();
        EXPECT_TRUE(d.Image1->pixmap().isNull());

        SelectGridRows(d.cxGrid1, {1});
        // Deleting row 1, user 2, leaves users 1 and 3, so user 3 moves to row 1.
        d.S_DelselClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("删除图像完成！"));
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 2);
        EXPECT_EQ(Cell(d.cxGrid1, 1, 1), "3");
    });
    Run(&TTerminalTools::S_AttPic);
    for (int user : {1, 3}) {
        // Each downloaded file is named user_yyyyMMddHHmmss.jpg from the photo's time, for example
        // user 3 at device second 760000120, under AttPic in the fixture's folder.
        const QString name = QString("%1_%2.jpg")
                                 .arg(user)
                                 .arg(DeviceSecondsToDateTime(760000000 + (user - 1) * 60).toString("yyyyMMddHHmmss"));
        EXPECT_TRUE(QFileInfo::exists(folder.file("AttPic/" + name))) << name.toStdString();
    }
    EXPECT_EQ(photos.Count(), 2);
    // The dialog's memory table is emptied once the dialog closes.
    EXPECT_FALSE(DM->MemAttPic.Active());
    ExpectIdle();
}

TEST_F(ToolsFixture, PhotosAfterAFailedDeletionListWhatTheTerminalStillHolds)
{
    photos.Generate(3);
    OnDialog<TFrmAttPic>([&](TFrmAttPic& d) {
        d.S_ReadInfoClick();
        SelectGridRows(d.cxGrid1, {0, 1});
        // The first deletion succeeds and the second, as the existing note says, is carried out
        // but reported as failed; the re-read leaves only user 3's photo.
        sim.Script(TSimFault(), CmdDeletePhoto);
        sim.Script(TSimFault::ReturnCode(1), CmdDeletePhoto);   // deleted, but reported as failed
        d.S_DelselClick();
        EXPECT_EQ(boxes.boxes.back().text, U8("删除图像失败！"));
        ASSERT_EQ(d.cxGrid1->model()->rowCount(), 1);
        EXPECT_EQ(Cell(d.cxGrid1, 0, 1), "3");

        // Every deletion is now refused, so delete-all keeps the list; installing the photo
        // service again restores normal deletion.
        sim.SetHandler(CmdDeletePhoto, [](const QByteArray&, quint8& rc) {
            rc = 1;
            return QByteArray();
        });
        d.S_DelallClick();
        EXPECT_EQ(d.cxGrid1->model()->rowCount(), 1);
        photos.Install(sim);
        d.S_DelallClick();
        EXPECT_EQ(d.cxGrid1->model()->rowCount(), 0);
    });
    Run(&TTerminalTools::S_AttPic);
    EXPECT_EQ(photos.Count(), 0);
}

// ---- operation-log viewer ------------------------------------------------------------

TEST_F(ToolsFixture, LogViewerListsTheTerminalsEntriesOnTheBoundsOfTheChosenDays)
{
    Exec("insert into Userinfo(Userid,Name) values('5','Eve')");
    const QDate day(2025, 6, 10);
    // The test clock is set to the day's morning, so the dialog's date edits start on that day.
    tick.Set(QDateTime(day, QTime(10, 0)));
    const QString today = day.toString("yyyy-MM-dd");
    const QString yesterday = day.addDays(-1).toString("yyyy-MM-dd");
    auto add = [&](const QString& client, const QString& user, const QString& time, const QString& text) {
        Exec("insert into UserCtrlLog(Clientid,Userid,CheckTime,ULog) values(?,?,?,?)", {client, user, time, text});
    };
    // The first three entries are on the day's first and last seconds plus noon, so both bounds
    // are inclusive; yesterday's last second and another terminal's entry must not be listed.
    add("12345", "5", today + " 00:00:00", "first second");
    add("12345", "0", today + " 12:00:00", "admin");
    add("12345", "1099511627774", today + " 23:59:59", "pc");
    add("12345", "5", yesterday + " 23:59:59", "yesterday");
    add("99", "5", today + " 12:00:00", "other terminal");
    QList<QStringList> listed;
    OnDialog<TFrmDownLoadLog>([&](TFrmDownLoadLog& d) {
        EXPECT_EQ(d.cxGrid3->model()->rowCount(), 0);
        // The end time starts at 23:59:59, which keeps the day's last second inside the range.
        EXPECT_EQ(d.cxTimeEdit2->time(), QTime(23, 59, 59));
        d.cxButton1Click();
        for (int r = 0; r < d.cxGrid3->model()->rowCount(); ++r)
            listed << QStringList{Cell(d.cxGrid3, r, 1), Cell(d.cxGrid3, r, 2), Cell(d.cxGrid3, r, 5)};
        // With the start after the end, the list comes out empty instead of reversed.
        d.cxDateEdit1->setDate(day.addDays(1));   // a start after the end
        d.cxButton1Click();
        EXPECT_EQ(d.cxGrid3->model()->rowCount(), 0);
    });
    // Every tool refuses while PortBusy is set, so it is cleared before the viewer is run.
    PortBusy = false;
    sim.ClearRequests();
    Run(&TTerminalTools::S_ListLog);
    // Entries are listed newest first: the 23:59:59 entry of the large user number under the
    // communication label with no name, then user 0 under the administrator label, then user 5 as
    // Eve.
    EXPECT_EQ(listed, QList<QStringList>({{U8("通讯"), "", "pc"}, {"0", U8("系统管理员"), "admin"},
                                          {"5", "Eve", "first second"}}));
    EXPECT_EQ(sim.RequestCount(), 0);   // no link
    ExpectIdle();
}

}   // namespace
