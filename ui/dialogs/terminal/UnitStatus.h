#pragma once
// The status list: the mark and description of each of the 16 attendance statuses,
// edited in a grid and sent to the checked terminals. Whenever it closes, the table
// gains any missing status rows and the status cache is refilled, so the whole program
// sees the edited texts at once.
#include "ui/dialogs/BatchRoutine.h"

#include "ui/dialogs/DialogBase.h"

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TDM;

// The status list routine: the descriptions read afresh from the table for each terminal.
bool SetStatusListFromTable(WindowLink& form, const QString& name, qint64 deviceId);

class TFrmStatus : public TDialogBase {
    Q_OBJECT
public:
    // Runs the status list batch over the checked terminals with the given routine.
    using BatchRunner = std::function<void(const TBatchRoutine& routine)>;
    TFrmStatus(TDM& dm, BatchRunner batchSetStatusList, QWidget* parent = nullptr);

    QLabel* Label1;
    QTableWidget* cxGrid1;
    QPushButton* S_Set;

    void FormShow() override;
    // Saves the grid, runs the batch and closes; marks that are empty or used twice are
    // refused first and nothing is sent.
    void S_SetClick();

protected:
    void done(int result) override;

private:
    // The grid into the table (an open cell edit included); false after a message.
    bool SaveGrid();
    void FormClose();
    TDM& m_dm;
    BatchRunner m_batchSetStatusList;
    bool m_closed = false;
};
