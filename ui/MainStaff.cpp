/*
 * Builds the staff tab of the ribbon and the context menus of the department tree and the staff
 * grid. It also installs the factories that TStaffView calls to open the person editor and the two
 * rights dialogs. The constructor runs its steps in a fixed order. BuildTab creates S_Move,
 * S_Copypower, S_AddU, S_ModifyU and S_DelU, and BuildPopupMenus then places those same actions in
 * dxPopupMenu3, so the menus cannot be built first. The factories are static members of
 * TStaffView, so installing them here affects every staff view. ApplyProfile later shows or hides
 * the fingerprint command and the grid columns for the current terminal family.
 */
#include "ui/MainStaff.h"
#include "ui/RibbonBar.h"
#include "ui/StaffView.h"
#include "ui/UnitCopyPower.h"
#include "ui/UnitSetPower.h"
#include "ui/UnitMain.h"

#include "core/DeviceProfile.h"
#include "core/UnitDM.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTreeWidget>

#include "ui/MainWindowLink.h"
#include "ui/StaffView.h"
#include "ui/TerminalList.h"
#include "ui/UnitEditUser.h"

namespace {
// The person editor of S_AddU, S_ModifyU and the grid's double-click: a new person is
// assigned to the checked terminals; the window shows the template store's loading.
std::unique_ptr<QDialog> OpenEditUser(QWidget* owner, int editMode, const QString& userid, int deptId)
{
    // The dialog is returned as a plain QDialog so the staff view never needs the editor's type;
    // the caller owns it.
    auto dialog = std::make_unique<TFrmEditUser>(owner);
    dialog->EditMode = editMode;
    dialog->CurrentUserid = userid;
    dialog->SelectedDeptid = deptId;
    // Only a main-window owner supplies terminals and the window link. With any other owner,
    // CheckedTerminals stays empty and Form is not set here.
    if (auto* window = qobject_cast<TFrmMain*>(owner)) {
        const TTerminalListModel& rows = *window->TerminalRows;
        // Collects the machine-number sub-item of every checked terminal row, in list order. For
        // example, with rows 0 and 2 checked the dialog gets two numbers, row 0's first.
        for (int r = 0; r < rows.Count(); ++r)
            if (rows.IsChecked(r)) dialog->CheckedTerminals << rows.SubItem(r, RowMachineNumber);
        dialog->Form = &window->Link();
    }
    return dialog;
}
}

TMainStaff::TMainStaff(TFrmMain& window, QTreeWidget* departments, QTableView* staff)
    : TMainController(window), m_departments(departments), m_staff(staff)
{
    TStaffView::EditUserDialog = OpenEditUser;
    BuildTab();
    BuildPopupMenus();
    UseRightsDialogs();
}

void TMainStaff::UseRightsDialogs()
{
    TStaffView::SetPowerDialog = [](QWidget* owner, const QStringList& userids) -> std::unique_ptr<QDialog> {
        // The set-rights dialog gets the data module and the selected ids and loads that
        // selection's rights before it is returned. The copy dialog below is returned without such
        // a step.
        auto dialog = std::make_unique<TFrmSetPower>(*DM, userids, owner);
        dialog->LoadForSelection();
        return dialog;
    };
    TStaffView::CopyPowerDialog = [](QWidget* owner, const QStringList& userids) -> std::unique_ptr<QDialog> {
        return std::make_unique<TFrmCopyPower>(*DM, userids, owner);
    };
}

void TMainStaff::BuildTab()
{
    TRibbonTab* tab = Build.Tab("dxRibbon1Tab3", "人员管理");
    TRibbonGroup* bar7 = Build.Group(tab, "dxBarManager1Bar7", "数据库人员管理");
    S_AddU = Build.Large(bar7, "S_AddU", "增加人员");
    S_ModifyU = Build.Large(bar7, "S_ModifyU", "修改人员");
    S_DelU = Build.Large(bar7, "S_DelU", "删除人员");
    bar7->AddSeparator();
    S_Move = Build.Large(bar7, "S_Move", "调动部门");
    S_SetPower = Build.Large(bar7, "S_SetPower", "设置权限");
    S_Copypower = Build.Large(bar7, "S_Copypower", "复制权限");
    TRibbonGroup* bar8 = Build.Group(tab, "dxBarManager1Bar8", "人员通讯管理");
    S_DownFP = Build.Large(bar8, "S_DownFP", "下载指纹");
    S_UpFP = Build.Large(bar8, "S_UpFP", "上传人员及指纹");
    S_DelU2 = Build.Large(bar8, "S_DelU2", "从设备删除人员");
    TRibbonGroup* bar12 = Build.Group(tab, "dxBarManager1Bar12", "人员查询");
    E_Uid = Build.Edit("E_Uid", "人员编号", 120);
    TMainRibbonBuilder::Digits(E_Uid, 8);
    E_Uname = Build.Edit("E_Uname", "人员姓名", 120);
    E_Umachine = Build.Edit("E_Umachine", "所在机器", 120);
    TMainRibbonBuilder::Digits(E_Umachine, 10);
    bar12->AddItemColumn({E_Uid, E_Uname, E_Umachine});
    bar12->AddSeparator();
    S_SearchU = Build.Large(bar12, "S_SearchU", "查询人员");
}

void TMainStaff::BuildPopupMenus()
{
    S_AddD = Build.Command("S_AddD", "增加部门");
    S_ModifyD = Build.Command("S_ModifyD", "修改部门");
    S_DelD = Build.Command("S_DelD", "删除部门");
    dxPopupMenu2 = Build.Menu("dxPopupMenu2");
    dxPopupMenu2->addActions({S_AddD, S_ModifyD, S_DelD});
    S_AllU = Build.Command("S_AllU", "全选");
    S_NoneU = Build.Command("S_NoneU", "全不选");
    dxPopupMenu3 = Build.Menu("dxPopupMenu3");
    dxPopupMenu3->addActions({S_AllU, S_NoneU});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_Move, S_Copypower});
    dxPopupMenu3->addSeparator();
    dxPopupMenu3->addActions({S_AddU, S_ModifyU, S_DelU});

    m_departments->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area, customContextMenuRequested reports the click in viewport coordinates, so
    // the viewport maps it to the screen point where the menu opens.
    connect(m_departments, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu2->popup(m_departments->viewport()->mapToGlobal(pos)); });
    m_staff->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_staff, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu3->popup(m_staff->viewport()->mapToGlobal(pos)); });
}

void TMainStaff::ApplyProfile(const TDeviceProfile& p)
{
    S_DownFP->setVisible(p.FingerDownload);
    // Staff grid: card number (column 2), fingerprints 1-2 (16, 17) and 3-10 (18-25).
    m_staff->setColumnHidden(1, !p.CardColumn);
    for (int c = 15; c <= 16; ++c) m_staff->setColumnHidden(c, !p.Fingers1To2);
    for (int c = 17; c <= 24; ++c) m_staff->setColumnHidden(c, !p.Fingers3To10);
}
