#pragma once
// Status switching: one of the terminal's 16 entries, a window per weekday and the
// status the terminal switches to inside them. An entry is read from the first checked
// terminal or typed, and written to every checked terminal; nothing is cached.
#include "terminal/StatusSwitch.h"
#include "ui/BatchTemplate.h"
#include "ui/DialogBase.h"

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

class TFrmSetStatus : public TDialogBase {
    Q_OBJECT
public:
    // Runs the state-switch batch with the routine; false when it did not run.
    using BatchRunner = std::function<bool(const TBatchRoutine& routine)>;
    // form: the window as the routines see it; row: the first checked row of the list.
    TFrmSetStatus(WindowLink& form, int row, BatchRunner batchSetStateSwitch, QWidget* parent = nullptr);

    QLabel *Label1, *Label11, *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18;
    QComboBox *C_sn, *C_Status;
    QPushButton *S_Get, *S_Set, *S_Exit;
    QGroupBox* GroupBox1;
    QTimeEdit *DateTimePicker1, *DateTimePicker2, *DateTimePicker3, *DateTimePicker4, *DateTimePicker5,
        *DateTimePicker6, *DateTimePicker7, *DateTimePicker8, *DateTimePicker9, *DateTimePicker10, *DateTimePicker11,
        *DateTimePicker12, *DateTimePicker13, *DateTimePicker14;

    void FormShow() override;
    void S_GetClick();
    void S_SetClick();
    void S_ExitClick();

    // What the writer takes; valid while an entry and a status are selected.
    TStateSwitchInput Input() const;

private:
    // DateTimePicker1 .. 14: day d (0 Monday) starts at 2d and ends at 2d+1.
    std::array<QTimeEdit*, 14> FDayPickers{};
    WindowLink& m_form;
    int m_row;
    BatchRunner m_batchSetStateSwitch;
};
