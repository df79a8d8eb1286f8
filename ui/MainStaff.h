#pragma once
// Ribbon tab 3 (staff): the staff commands, the staff query, the department tree
// cxTreeView1 with its popup dxPopupMenu2 and the staff grid cxGrid2 with
// dxPopupMenu3. The commands are shown but stay disabled until their handlers are
// wired here (Wire); staff transfers to and from terminals run through RunBatch or
// take the checked rows from Rows().
#include "ui/MainController.h"

class QLineEdit;
class QTableView;
class QTreeWidget;
struct TDeviceProfile;

class TMainStaff : public TMainController {
    Q_OBJECT
public:
    // departments: cxTreeView1; staff: cxGrid2 (the window owns both).
    TMainStaff(TFrmMain& window, QTreeWidget* departments, QTableView* staff);

    // Group "数据库人员管理".
    QAction *S_AddU, *S_ModifyU, *S_DelU, *S_Move, *S_SetPower, *S_Copypower;
    // Group "人员通讯管理".
    QAction *S_DownFP, *S_UpFP, *S_DelU2;
    // Group "人员查询".
    QLineEdit *E_Uid, *E_Uname, *E_Umachine;
    QAction* S_SearchU;
    // dxPopupMenu2 of the department tree and dxPopupMenu3 of the staff grid.
    QMenu *dxPopupMenu2, *dxPopupMenu3;
    QAction *S_AddD, *S_ModifyD, *S_DelD, *S_AllU, *S_NoneU;

    // Shows the commands and the grid columns the terminal family has.
    void ApplyProfile(const TDeviceProfile& profile);
    // The tab was shown (the staff grid is due for a reload).
    void TabShown() {}

private:
    void BuildTab();
    void BuildPopupMenus();
    // The rights dialogs that the staff view opens (S_SetPower, S_Copypower).
    void UseRightsDialogs();
    QTreeWidget* m_departments;
    QTableView* m_staff;
};
