#pragma once
// Ribbon tab 3 (staff): the staff commands, the staff query, the department tree
// cxTreeView1 with its popup dxPopupMenu2 and the staff grid cxGrid2 with
// dxPopupMenu3. The view and its database commands are TStaffView (ui/StaffView);
// the five staff transfers run through the batch
// template with the grid's selection taken once when they start; the terminals tab
// shows S_Backup and S_Restore. The person editor
// and the rights dialogs are handed to TStaffView when it is made.
#include "ui/window/MainController.h"
#include "ui/window/StaffBatches.h"

class QLineEdit;
class QTableView;
class QTreeWidget;
struct TDeviceProfile;
class TStaffView;

class TMainStaff : public TMainController {
    Q_OBJECT
public:
    // departments: cxTreeView1; staff: cxGrid2 (the window owns both).
    TMainStaff(TFrmMain& window, QTreeWidget* departments, QTableView* staff);

    // Group "数据库人员管理".
    QAction *S_AddU, *S_ModifyU, *S_DelU, *S_Move, *S_SetPower, *S_Copypower;
    // Group "人员通讯管理".
    QAction *S_DownFP, *S_UpFP, *S_DelU2;
    // Shown in the terminals tab's group "考勤机管理".
    QAction *S_Backup, *S_Restore;
    // Group "人员查询".
    QLineEdit *E_Uid, *E_Uname, *E_Umachine;
    QAction* S_SearchU;
    // dxPopupMenu2 of the department tree and dxPopupMenu3 of the staff grid.
    QMenu *dxPopupMenu2, *dxPopupMenu3;
    QAction *S_AddD, *S_ModifyD, *S_DelD, *S_AllU, *S_NoneU;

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
    void BuildPopupMenus();
    void RunStaffBatch(TStaffCommand command);
    QTreeWidget* m_departments;
    QTableView* m_staff;
};
