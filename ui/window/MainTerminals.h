#pragma once
// Ribbon tab 1 (terminals): the terminal list cxListView1 with its area tree
// cxTreeView2 and popup menu dxPopupMenu1, the terminal editor, the batches over the
// checked terminals (clock, initialisation, clearing) and the launchers of the
// parameter dialogs. The record downloads and the staff backup and restore that this
// tab shows belong to TMainRecords and TMainStaff, which handle them.
//
// The single-terminal tools of the popup menu are TTerminalTools (ui/window/TerminalTools);
// the popup enables them while a row is selected.
#include "ui/window/MainController.h"

#include <QList>

class QListView;
class QTreeWidget;
class QWidget;
struct TDeviceProfile;
class TTerminalTools;

// The commands of other controllers that the group "考勤机管理" shows.
struct TTerminalTabGuests {
    QAction* S_ReadNewRec = nullptr;
    QAction* S_ReadRec = nullptr;
    QAction* S_Backup = nullptr;
    QAction* S_Restore = nullptr;
};

class TMainTerminals : public TMainController {
    Q_OBJECT
public:
    // list: cxListView1; areas: cxTreeView2 (the window owns both).
    TMainTerminals(TMainShell& window, QListView* list, QTreeWidget* areas, const TTerminalTabGuests& guests);

    // Group "终端管理".
    QAction *S_AddC, *S_ModifyC, *S_DelC;
    // Group "考勤机管理", with the guests' commands.
    QAction *S_SyncTime, *S_Init, *S_Set, *S_SetRing, *S_SetGroup, *S_Status, *S_DelRec;
    // dxPopupMenu1 of the terminal list.
    QMenu* dxPopupMenu1;
    QAction *S_All, *S_Other;
    // The single-terminal tools of dxPopupMenu1, with their commands.
    TTerminalTools* Tools = nullptr;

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

    void S_SyncTimeClick();
    void S_InitClick();
    void S_DelRecClick();

    // Launchers of the parameter dialogs: refused while busy, Msg40 without a checked
    // row, else the dialog, which runs its batch while it stays open.
    void S_SetClick();
    void S_SetRingClick();
    void S_SetGroupClick();
    void S_StatusClick();
    // Run by the parameter dialogs while they stay open, with the routine that reads
    // the dialog; false when the batch did not start.
    bool BatchSetParams(const TBatchRoutine& routine) { return Batches().RunBatch(bkParams, routine); }
    bool BatchSetBells(const TBatchRoutine& routine) { return Batches().RunBatch(bkBells, routine); }
    bool BatchSetStateSwitch(const TBatchRoutine& routine) { return Batches().RunBatch(bkStateSwitch, routine); }

private:
    void BuildTab(const TTerminalTabGuests& guests);
    void BuildPopupMenu();
    void WireList();
    // True (after telling the user) when a parameter dialog may not open now.
    bool RefuseTerminalDialog();
    void ShowTerminals(int floor);
    // The list row of a terminal the editor saved: a new row, or the row of its number.
    void ShowSavedTerminal(const QString& clientNumber, bool added);
    QListView* m_list;
    QTreeWidget* m_areas;
};
