#pragma once
// The single-terminal tools of the terminal list's popup menu: they act on the selected
// row, not the checked ones. Each refuses to start while a run is under way or a link is
// open, and keeps the ribbon, the list and the tree locked (and Busy set, but for the
// log viewer, which needs no link) until it ends, its dialog included: no batch, timer
// pass or second tool can take the link or clear Busy under it.
#include "ui/window/MainController.h"

#include <QList>
#include <functional>

struct TDeviceProfile;

class TTerminalTools : public TMainController {
    Q_OBJECT
public:
    // selectedRow: the selected row of the terminal list, -1 when none.
    TTerminalTools(TMainShell& window, std::function<int()> selectedRow);

    QAction *S_MachineNumber, *S_Setlan, *S_UnitInfo, *S_OpenDoor, *S_Message, *S_AttPic, *S_ClearMG,
        *S_DownLoadLog, *S_ListLog;
    // Every tool's command: the popup enables them while a row is selected.
    QList<QAction*> RowTools;

    // Shows the tools the terminal family has.
    void ApplyProfile(const TDeviceProfile& profile);

    void S_MachineNumberClick();
    void S_SetlanClick();
    void S_UnitInfoClick();
    void S_OpenDoorClick();
    void S_MessageClick();
    void S_AttPicClick();
    void S_ClearMGClick();
    void S_DownLoadLogClick();
    void S_ListLogClick();

private:
    enum class TMark { Keep, OnlineAtOnce };
    // How a tool that never came to its own step (the terminal not reached, its model
    // not read, the model without the function) tells it besides the memo's lines: its
    // failure text in the status line, and for a tool whose dialog did not open, in a box
    // with the reason. Nothing when Failure is empty.
    struct TNotBegun {
        QString Failure;
        bool Box;
    };
    // Runs tool on the selected row under the lock (see above).
    void Run(bool holdsBusy, const std::function<void(int row)>& tool);
    // Connects to the row's terminal; with a model check and a feature, as the tools
    // need them. False when the tool must end (the link is then closed).
    bool Open(int row, TMark mark, bool modelCheck, int feature = 0);
    // The same, telling a tool that ends there as notBegun says.
    bool Open(int row, TMark mark, bool modelCheck, int feature, const TNotBegun& notBegun);
    void Close();
    // A tool whose whole step is one routine: the row marked by its result.
    void RunRoutine(int row, int feature, const std::function<bool(const QString&, qint64)>& routine,
                    const TNotBegun& notBegun = {});
    // A dialog over the link held open while it lives.
    void RunLinkDialog(int row, TMark mark, bool modelCheck, int feature,
                       const std::function<void(QWidget* owner)>& showDialog, const TNotBegun& notBegun = {});
    std::function<int()> m_selectedRow;
};
