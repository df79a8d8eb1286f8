/*
 * Builds the staff ribbon tab around a TStaffView, which owns the department tree and staff grid
 * commands, and adds the commands that move persons and fingerprints between the database and the
 * checked terminals. Each terminal command goes through RunStaffBatch: it refuses while busy or
 * when no terminal is checked, takes the grid selection once, disables the grid and tree for the
 * run and reloads the view if the batch ran. The three dialog openers in the anonymous namespace
 * are passed to the view, which calls them for the person editor and the rights dialogs.
 * ApplyProfile shows or hides the fingerprint download command and grid columns from a device
 * profile.
 */
#include "ui/window/MainStaff.h"
#include "ui/window/StaffView.h"
#include "ui/window/MainShell.h"
#include "ui/widgets/GridSelection.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/widgets/TerminalList.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitEditUser.h"
#include "ui/dialogs/staff/UnitSetPower.h"

#include "core/DeviceProfile.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/gui/MessageBox.h"
#include "terminal/WindowLink.h"

#include <QAction>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <optional>

namespace {
// The person editor of S_AddU, S_ModifyU and the grid's double-click: a new person is
// assigned to the checked terminals; the window shows the template store's loading.
std::unique_ptr<QDialog> OpenEditUser(QWidget* owner, int editMode, const QString& userid, int deptId)
{
    auto dialog = std::make_unique<TFrmEditUser>(owner);
    dialog->EditMode = editMode;
    dialog->CurrentUserid = userid;
    dialog->SelectedDeptid = deptId;
    // Only when the owner is the main window are the checked terminals and the window link filled
    // in; any other owner gets a dialog without them.
    if (auto* window = dynamic_cast<TMainShell*>(owner)) {
        const TTerminalListModel& rows = window->Rows();
        // Client numbers are collected in row order, one per checked row.
        for (int r = 0; r < rows.Count(); ++r)
            if (rows.IsChecked(r)) dialog->CheckedTerminals << rows.Row(r).ClientNumber;
        dialog->Form = &window->Link();
    }
    return dialog;
}

// The rights of the selected persons (S_SetPower) and their copy (S_Copypower).
std::unique_ptr<QDialog> OpenSetPower(QWidget* owner, const QStringList& userids)
{
    // The rights of the selection are loaded before the dialog is returned to be shown.
    auto dialog = std::make_unique<TFrmSetPower>(*DM, userids, owner);
    dialog->LoadForSelection();
    return dialog;
}

std::unique_ptr<QDialog> OpenCopyPower(QWidget* owner, const QStringList& userids)
{
    return std::make_unique<TFrmCopyPower>(*DM, userids, owner);
}
}

TMainStaff::TMainStaff(TMainShell& window, QTreeWidget* departments, QTableView* staff)
    : TMainController(window), m_departments(departments), m_staff(staff)
{
    // The busy check, the window lock and the stop button all come from the shared batch runner,
    // so a view run and a window batch refuse each other.
    TStaffViewRun run{[this] { return Batches().RefuseWhileBusy(); }, Batches().WindowLock(), Batches().StopButton(),
                      &Link()};
    // View is made before BuildTab, because the tab places View's actions and search boxes.
    View = new TStaffView(Build, departments, staff, ProgressBar(), *DM, {OpenEditUser, OpenSetPower, OpenCopyPower},
                          std::move(run), this);
    BuildTab();
    // Wire comes after BuildTab, which creates these five actions.
    Wire(S_Backup, &TMainStaff::S_BackupClick);
    Wire(S_Restore, &TMainStaff::S_RestoreClick);
    Wire(S_DownFP, &TMainStaff::S_DownFPClick);
    Wire(S_UpFP, &TMainStaff::S_UpFPClick);
    Wire(S_DelU2, &TMainStaff::S_DelU2Click);
}

void TMainStaff::FormShow()
{
    // The tree click that fills the grid runs only when the department tree loaded.
    if (View->LoadDeptTree()) View->cxTreeView1Click();
}

void TMainStaff::TabShown()
{
    // The grid is refreshed on showing the tab only while the database is open.
    if (DM->IsOpen()) View->cxTreeView1Click();
}

void TMainStaff::RunStaffBatch(TStaffCommand command)
{
    TMainShell& window = Window();
    if (Batches().RefuseWhileBusy() || !Batches().RequireCheckedTerminal()) return;
    // The persons are taken once: every terminal gets the same ones, whatever the grid
    // shows meanwhile.
    TStaffSelection selection = View->Selection();
    // Commands that do not use the grid selection skip the empty-selection check and the disabling
    // of the grid and tree.
    const bool gridCommand = UsesStaffSelection(command);
    if (gridCommand && selection.Rows.empty()) {
        AppMessageBox(Msg("NoSelected", "尚未选择人员！"), MsgCaption1, MbNotice, &window);
        return;
    }
    bool ran = false;
    {
        // The grid is painted meanwhile without the selection's pieces (see TSelectionHold).
        std::optional<TSelectionHold> held;
        // The selection hold exists only for grid commands and is destroyed at the end of the
        // block, after the widgets are enabled again.
        if (gridCommand) {
            held.emplace(m_staff);
            m_staff->setEnabled(false);
            m_departments->setEnabled(false);
        }
        // The selection is moved into the routine, so every terminal receives the same persons.
        ran = Batches().RunBatch(StaffBatchKind(command), StaffRowRoutine(command, std::move(selection)));
        // MemUser is closed after every run, whether or not the batch ran.
        DM->MemUser.Close();
        // Both widgets are enabled again even when a non-grid command never disabled them.
        m_staff->setEnabled(true);
        m_departments->setEnabled(true);
    }
    // The persons, assignments and fingers the run changed show at once.
    if (ran) View->Reload();
}

void TMainStaff::S_BackupClick() { RunStaffBatch(TStaffCommand::Backup); }
void TMainStaff::S_RestoreClick() { RunStaffBatch(TStaffCommand::Restore); }
void TMainStaff::S_DownFPClick() { RunStaffBatch(TStaffCommand::DownFP); }
void TMainStaff::S_UpFPClick() { RunStaffBatch(TStaffCommand::UpFP); }
void TMainStaff::S_DelU2Click() { RunStaffBatch(TStaffCommand::DelU2); }

void TMainStaff::BuildTab()
{
    TRibbonTab* tab = Build.Tab(TMainShell::TabStaff, "dxRibbon1Tab3", "人员管理");
    TRibbonGroup* bar7 = Build.Group(tab, "dxBarManager1Bar7", "数据库人员管理");
    for (QAction* a : {View->S_AddU, View->S_ModifyU, View->S_DelU}) bar7->AddLargeButton(a);
    bar7->AddSeparator();
    for (QAction* a : {View->S_Move, View->S_SetPower, View->S_Copypower}) bar7->AddLargeButton(a);
    TRibbonGroup* bar8 = Build.Group(tab, "dxBarManager1Bar8", "人员通讯管理");
    S_DownFP = Build.Large(bar8, "S_DownFP", "下载指纹");
    S_UpFP = Build.Large(bar8, "S_UpFP", "上传人员及指纹");
    S_DelU2 = Build.Large(bar8, "S_DelU2", "从设备删除人员");
    S_Backup = Build.Command("S_Backup", "备份人员", true);
    S_Restore = Build.Command("S_Restore", "恢复人员", true);
    TRibbonGroup* bar12 = Build.Group(tab, "dxBarManager1Bar12", "人员查询");
    bar12->AddItemColumn({View->E_Uid, View->E_Uname, View->E_Umachine});
    bar12->AddSeparator();
    bar12->AddLargeButton(View->S_SearchU);
}

void TMainStaff::ApplyProfile(const TDeviceProfile& p)
{
    S_DownFP->setVisible(p.FingerDownload);
    View->SetStaffIdDigits(p.StaffIdDigits);
    // Staff grid: card number (column 2), fingerprints 1-2 (16, 17) and 3-10 (18-25).
    m_staff->setColumnHidden(1, !p.CardColumn);
    for (int c = 15; c <= 16; ++c) m_staff->setColumnHidden(c, !p.Fingers1To2);
    for (int c = 17; c <= 24; ++c) m_staff->setColumnHidden(c, !p.Fingers3To10);
}
