#pragma once
// The terminal editor: enters a new terminal into FingerClient or changes one, and
// brings the main window's terminal list up to date. E_ID enabled means add mode,
// disabled means modify mode (the machine number cannot change).
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmNew : public QDialog {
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

    void FormShow();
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

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool IsModifyMode() const;
    bool SaveTerminal(QString* error);
    void UpdateListRow();
    bool m_shown = false;
};

extern TFrmNew* FrmNew;
