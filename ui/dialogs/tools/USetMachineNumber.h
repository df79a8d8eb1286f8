#pragma once
// The machine number of one terminal, written over a link of the dialog's own. Only
// the terminal changes: the list and the database keep the number they have.
#include "ui/dialogs/DialogBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class WindowLink;

class TFrmSetMachineNumber : public TDialogBase {
    Q_OBJECT
public:
    // number: what the tool read (empty when the read failed); model: the terminal's
    // model code, which picks the command.
    TFrmSetMachineNumber(WindowLink& form, int row, const QString& number, const QString& model,
                         QWidget* parent = nullptr);

    QLabel *Label1, *Label2;
    QLineEdit* Edit1;
    QPushButton *Button1, *Button2;

    void FormShow() override;
    // Not reached: the memo line and the row offline, the dialog stays open. Otherwise
    // one command (an empty field sends 1), the row marked by its outcome, closed.
    void Button1Click();
    void Button2Click();

private:
    WindowLink& m_form;
    int m_row;
    QString m_number;
    QString m_model;
};
