#pragma once
// The network settings of one terminal: the record read by the network tool, with the
// ticked settings replaced, is written back over a link of the dialog's own. The
// terminal keeps the program's port, and its address in the database and the list
// follows a new IP address.
#include "ui/dialogs/DialogBase.h"
#include "terminal/formats/NetParams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class WindowLink;

class TFrmNetinfo : public TDialogBase {
    Q_OBJECT
public:
    // read: the record the tool read from the terminal of the list's row.
    TFrmNetinfo(WindowLink& form, int row, const TNetParams& read, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QCheckBox *CB1, *CB2, *CB3, *CB4, *CB5, *CB6;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    QComboBox* CB6_Flag;
    QPushButton *S_OK, *S_Exit;

    void FormShow() override;
    // Nothing ticked: closes. A refused address: its notice, nothing sent. Written: the
    // address saved, notice, closed. Not reached or refused: the dialog stays open.
    void S_OKClick();
    void S_ExitClick();

private:
    WindowLink& m_form;
    int m_row;
    TNetParams m_read;
};
