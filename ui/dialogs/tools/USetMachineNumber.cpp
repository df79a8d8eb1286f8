/*
 * Edits one terminal's machine number in an eight-digit field that starts with the number the tool
 * read. The OK button connects the list row, picks the extended or plain command by the model's
 * features, and marks the row online or offline by the outcome. It then closes the link and the
 * dialog, and Cancel only rejects.
 */
#include "ui/dialogs/tools/USetMachineNumber.h"

#include "core/Language.h"
#include "terminal/LinkLayer.h"
#include "terminal/MachineNumber.h"
#include "terminal/ModelFeatures.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TFrmSetMachineNumber::TFrmSetMachineNumber(WindowLink& form, int row, const QString& number, const QString& model,
                                           QWidget* parent)
    : TDialogBase("FrmSetMachineNumber", "设置机器号", parent), m_form(form), m_row(row), m_number(number),
      m_model(model)
{
    Label1 = new QLabel(U("机器号："), this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaxLength(8);
    // Admits only digits, at most eight, and the empty text as well; MachineNumberFromText turns
    // the text into the number.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,8}"), Edit1));
    Label2 = new QLabel("(1-99999999)", this);
    Label2->setObjectName("Label2");
    Button1 = new QPushButton(U("确定"), this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(U("取消"), this);
    Button2->setObjectName("Button2");
    // Leaves Enter to Button1, so pressing it in the field confirms rather than cancels.
    Button2->setAutoDefault(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(Button1, 1, 1);
    grid->addWidget(Button2, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(Button1, &QPushButton::clicked, this, &TFrmSetMachineNumber::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmSetMachineNumber::Button2Click);
}

// Puts back the number that was read each time the dialog is shown; it is empty when that read
// failed.
void TFrmSetMachineNumber::FormShow() { Edit1->setText(m_number); }

void TFrmSetMachineNumber::Button1Click()
{
    const QString caption = RowCaption(m_form, m_row);
    // When the link cannot be made, the dialog stays open and the user can try again.
    if (!ConnectRow(m_form, m_row, caption)) return;
    // The model from the list row is recorded in CurMachine before the command is sent.
    CurMachine.Model = m_model;
    const qint64 number = MachineNumberFromText(Edit1->text());
    const qint64 serial = CurMachine.DeviceId;
    // Both commands take the same caption, serial and number; only the model's feature decides
    // between them.
    const bool ok = ModelHasFeature(m_model, mfMachineNumberEx) ? SetMachineNumberEx(m_form, caption, serial, number)
                                                                : SetMachineNumber(m_form, caption, serial, number);
    MarkRowOnline(m_form, m_row, ok);
    LogLinkLoss(m_form, caption);
    // The link is closed after each attempt, whatever the outcome, and CurMachine records it as no
    // longer connected.
    DisconnectTerminal();
    CurMachine.Connected = false;
    // Closes even after a failed write; the row's mark and the log show the outcome.
    accept();
}

void TFrmSetMachineNumber::Button2Click() { reject(); }
