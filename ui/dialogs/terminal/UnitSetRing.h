#pragma once
// The bell schedule: up to 30 times of day, each with the weekdays it rings on. OK
// writes the list to every checked terminal and, when the batch ran, keeps it in
// MachineInfo.dat, the only record of the bells (no terminal reads them back).
#include "terminal/Bells.h"
#include "ui/dialogs/BatchRoutine.h"
#include "ui/dialogs/DialogBase.h"

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

class TFrmSetRing : public TDialogBase {
    Q_OBJECT
public:
    // Runs the bell batch with the routine; false when it did not run (cancelled, busy).
    using BatchRunner = std::function<bool(const TBatchRoutine& routine)>;
    explicit TFrmSetRing(BatchRunner batchSetBells, QWidget* parent = nullptr);

    QLabel *Label1, *Label2;
    QTreeWidget* ListView1;
    QGroupBox* GroupBox1;
    QTimeEdit* T_Ringtime;
    QCheckBox *CB1, *CB2, *CB3, *CB4, *CB5, *CB6, *CB7;
    QPushButton *S_Add, *S_Del, *S_OK, *S_Exit;

    // The first slot that held no bell when the dialog opened, or 30 when all did.
    int FCount = 0;

    void FormShow() override;
    void S_AddClick();
    void S_DelClick();
    void ListView1Click();
    void S_OKClick();
    void S_ExitClick();

    // The list as the writer takes it.
    TBellSchedule Schedule() const;

private:
    void LoadRingList();
    // Shows every column whole, without a horizontal scroll bar.
    void FitColumns();
    void AddItem(const QString& time, int mask);
    int MaskFromBoxes() const;
    std::array<QCheckBox*, 7> Weekdays() const;   // Monday .. Sunday
    BatchRunner m_batchSetBells;
};
