#pragma once
// Ribbon tab 3 (staff): its groups, the five staff transfers and the staff view. The
// view (TStaffView, ui/window/StaffView) makes and handles the department tree
// cxTreeView1 with its popup dxPopupMenu2, the staff grid cxGrid2 with dxPopupMenu3,
// the database commands on persons and the staff query; this tab places them in its
// groups and hands the view the person editor and the rights dialogs. The five staff
// transfers run through the batch template with the grid's selection taken once when
// they start; the terminals tab shows S_Backup and S_Restore.
#include "ui/window/MainController.h"
#include "ui/window/StaffBatches.h"

class QTableView;
class QTreeWidget;
struct TDeviceProfile;
class TStaffView;

class TMainStaff : public TMainController {
    Q_OBJECT
public:
    // departments: cxTreeView1; staff: cxGrid2 (the window owns both).
    TMainStaff(TMainShell& window, QTreeWidget* departments, QTableView* staff);

    // Group "人员通讯管理".
    QAction *S_DownFP, *S_UpFP, *S_DelU2;
    // Shown in the terminals tab's group "考勤机管理".
    QAction *S_Backup, *S_Restore;

    // The view with its commands.
    TStaffView* View = nullptr;

    // Shows the commands and the grid columns the terminal family has.
    void ApplyProfile(const TDeviceProfile& profile);
    // The window's first showing: the department tree and the staff of its selection.
    void FormShow();
    // The tab was shown: the staff grid is listed again.
    void TabShown();

    void S_BackupClick();
    void S_RestoreClick();
    void S_DownFPClick();
    void S_UpFPClick();
    void S_DelU2Click();

private:
    void BuildTab();
    void RunStaffBatch(TStaffCommand command);
    QTreeWidget* m_departments;
    QTableView* m_staff;
};
