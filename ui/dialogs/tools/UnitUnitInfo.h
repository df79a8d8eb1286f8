#pragma once
// What one terminal holds and what it is: its counters, firmware and serial, read
// over the link that the information tool keeps open while the dialog lives; read when
// shown and again on S_Get.
#include "ui/dialogs/DialogBase.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WindowLink;
class TToolFailure;

class TFrmUnitInfo : public TDialogBase {
    Q_OBJECT
public:
    TFrmUnitInfo(WindowLink& form, int row, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
    QPushButton *S_Get, *S_Exit;

    void FormShow() override;
    // Every failed reading: notice Msg139 and the row offline; a failed counter reading
    // ends the reading, a failed parameter reading still lets the serial be read.
    void S_GetClick();
    void S_ExitClick();

private:
    // The counters a terminal family does not have are greyed (still filled).
    void DisableUnusedCounters();
    void ReadFailed(TToolFailure& failure);
    WindowLink& m_form;
    int m_row;
};
