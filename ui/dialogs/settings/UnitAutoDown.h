#pragma once
// The schedule of the record download: up to five times of day, kept in the first
// row of BasePara (IsAutoDownRec, DownRecTime) in the order they were added.
// Accepted means saved: the caller schedules the download anew.
#include "ui/dialogs/DialogBase.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class TFrmAutoDown : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmAutoDown(QWidget* parent = nullptr);

    QCheckBox* CB1;
    QGroupBox* GroupBox1;
    QLineEdit* E_Time;
    QTimeEdit* S_Time;
    QPushButton *S_Add, *S_Clear, *S_OK, *S_Exit;

    void FormShow() override;
    void CB1Click();
    void S_AddClick();
    void S_ClearClick();
    void S_OKClick();
    void S_ExitClick();
};
