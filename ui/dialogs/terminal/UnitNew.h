#pragma once
// The terminal editor: enters a new terminal into FingerClient or changes one. E_ID
// enabled means add mode, disabled means modify mode (the machine number cannot
// change). Accepted means saved: the caller brings its list up to date.
#include "ui/dialogs/DialogBase.h"
#include "terminal/WindowLink.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmNew : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmNew(QWidget* parent = nullptr);
    ~TFrmNew() override;

    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QLineEdit *E_ID, *E_SID, *E_Name, *E_IP;
    QComboBox *E_Group, *E_ZT, *E_Com2;
    QRadioButton *RB1, *RB2, *RB3, *RB4, *RB5;
    QPushButton *S_OK, *S_Exit;

    // Add mode with a proposed machine number (also the name and the serial) and area.
    void Propose(const QString& number, int floor);
    // Modify mode over a terminal of the list (its link mode and address as stored).
    void ShowTerminal(const TTerminalRow& terminal);

    void FormShow() override;
    void S_OKClick();
    void S_ExitClick();
    void RB2Click();
    // Enables the link modes of the terminal family SysParam.DeviceType.
    void SetupLinkModes();
    // The link mode of the checked radio (RB1, RB2, RB3, RB4 in that order, else 4).
    int CheckedLinkMode() const;
    // Checks the radio of a stored link mode; other values keep RB4.
    void CheckLinkMode(int linkMode);
    // The radio of a link mode (RB1 to RB5 for modes 0 to 4), nullptr for another value.
    QRadioButton* LinkModeRadio(int linkMode) const;
    // Fills E_Com2 with the COM numbers and, beside each, the device it stands for.
    void FillComPorts();
    // Selects the port of a stored RS485 address: a COM number, or a device path
    // (kept as it is when the platform's list does not hold it).
    void SelectComAddress(const QString& address);

private:
    bool IsModifyMode() const;
    bool SaveTerminal(QString* error);
    // The area and status lists in the active language (the design's as default).
    void TranslateLists();
};

extern TFrmNew* FrmNew;
