#pragma once
// Status switching: one of the terminal's 16 entries, a window per weekday and the
// status the terminal switches to inside them. An entry is read from the first checked
// terminal or typed, and written to every checked terminal; nothing is cached.
#include "terminal/StatusSwitch.h"
#include "ui/dialogs/BatchRoutine.h"
#include "ui/dialogs/DialogBase.h"
#include "ui/widgets/WeekTimePickers.h"

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TFrmSetStatus : public TDialogBase {
    Q_OBJECT
public:
    // Runs the state-switch batch with the routine; false when it did not run.
    using BatchRunner = std::function<bool(const TBatchRoutine& routine)>;
    // form: the window as the routines see it; row: the first checked row of the list.
    TFrmSetStatus(WindowLink& form, int row, BatchRunner batchSetStateSwitch, QWidget* parent = nullptr);

    QLabel *Label1, *Label11;
    QComboBox *C_sn, *C_Status;
    QPushButton *S_Get, *S_Set, *S_Exit;
    QGroupBox* GroupBox1;
    TWeekTimePickers Week;

    void FormShow() override;
    void S_GetClick();
    void S_SetClick();
    void S_ExitClick();

    // What the writer takes; valid while an entry and a status are selected.
    TStateSwitchInput Input() const;

private:
    WindowLink& m_form;
    int m_row;
    BatchRunner m_batchSetStateSwitch;
};
