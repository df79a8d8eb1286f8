#pragma once
// Ribbon tab 1 (terminals): the terminal list cxListView1 with its area tree
// cxTreeView2 and popup menu dxPopupMenu1, the terminal editor, the batches over the
// checked terminals (clock, initialisation, clearing) and the launchers of the
// parameter dialogs. The record downloads of this tab belong to TMainRecords.
//
// The single-terminal tools of the popup menu are TTerminalTools (ui/TerminalTools);
// their actions are in RowTools, so that the popup enables them while a row is selected.
#include "ui/MainController.h"

#include <QList>
#include <functional>
#include <memory>

class QDialog;
class QListView;
class QTreeWidget;
class QWidget;
struct TDeviceProfile;

class TMainTerminals : public TMainController {
    Q_OBJECT
public:
    // list: cxListView1; areas: cxTreeView2 (the window owns both).
    TMainTerminals(TFrmMain& window, QListView* list, QTreeWidget* areas);

    // Group "终端管理".
    QAction *S_AddC, *S_ModifyC, *S_DelC;
    // Group "考勤机管理" (S_ReadNewRec and S_ReadRec are TMainRecords' commands).
    QAction *S_SyncTime, *S_Init, *S_Set, *S_SetRing, *S_SetGroup, *S_Status, *S_DelRec, *S_Backup, *S_Restore;
    // dxPopupMenu1 of the terminal list.
    QMenu* dxPopupMenu1;
    QAction *S_All, *S_Other, *S_MachineNumber, *S_Setlan, *S_UnitInfo, *S_OpenDoor, *S_Message, *S_AttPic,
        *S_ClearMG, *S_DownLoadLog, *S_ListLog;
    // The single-terminal tools of dxPopupMenu1: the popup enables them while a row is
    // selected.
    QList<QAction*> RowTools;

    // The selected row of cxListView1, -1 when none.
    int SelectedTerminalRow() const;
    // Appends one row per FingerClient record, in the text order of machine numbers.
    void LoadTerminalList();
    // Shows the commands the terminal family has.
    void ApplyProfile(const TDeviceProfile& profile);

    void S_AddCClick();
    void S_ModifyCClick();
    void S_DelCClick();
    void S_AllClick();
    void S_OtherClick();
    void cxListView1Click();      // the hint of the selected row
    void cxListView1DblClick();
    void cxTreeView2Click();
    void dxPopupMenu1Popup();

    void S_SyncTimeClick() { RunBatch(bkSyncTime); }
    void S_InitClick() { RunBatch(bkInit); }
    void S_DelRecClick() { RunBatch(bkDelRec); }

    // Launchers of the parameter dialogs: refused while busy, Msg40 without a checked
    // row, else the dialog from the factory (none: the command stays disabled).
    using DialogFactory = std::function<std::unique_ptr<QDialog>(QWidget* owner)>;
    static DialogFactory SetDialog, SetRingDialog, SetGroupDialog, StatusDialog;
    void S_SetClick() { LaunchTerminalDialog(SetDialog); }
    void S_SetRingClick() { LaunchTerminalDialog(SetRingDialog); }
    void S_SetGroupClick() { LaunchTerminalDialog(SetGroupDialog); }
    void S_StatusClick() { LaunchTerminalDialog(StatusDialog); }
    // Run by the parameter dialogs while they stay open.
    void BatchSetParams() { RunBatch(bkParams); }
    void BatchSetBells() { RunBatch(bkBells); }
    void BatchSetDoorTimeZones() { RunBatch(bkDoorTimeZones); }
    void BatchSetAccessGroups() { RunBatch(bkAccessGroups); }
    void BatchSetStateSwitch() { RunBatch(bkStateSwitch); }

private:
    void BuildTab();
    void BuildPopupMenu();
    void WireList();
    void LaunchTerminalDialog(const DialogFactory& factory);
    void ShowTerminals(int floor);
    // The list row of a terminal the editor saved: a new row, or the row of its number.
    void ShowSavedTerminal(const QString& clientNumber, bool added);
    QListView* m_list;
    QTreeWidget* m_areas;
};
