/*
 * Asks for one department name, prefilled with the current one and limited to 50 characters. OK
 * stores the text in m_name and accepts, and Cancel clears m_name and rejects, so InputDeptName is
 * empty whenever the box was not accepted.
 */
#include "ui/dialogs/staff/UnitInputDept.h"

#include "core/Language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmInputDept::TFrmInputDept(const QString& name, QWidget* parent)
    : TDialogBase("FrmInputDept", "输入部门名称", parent)
{
    Label1 = new QLabel(U("请输入部门名称："), this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(name, this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaxLength(50);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    AddOkExitRow(layout, S_OK, S_Exit, TEnterKey::Ok);
    resize(338, 110);   // the design size; the layout grows it for longer texts

    connect(S_OK, &QPushButton::clicked, this, &TFrmInputDept::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmInputDept::S_ExitClick);
}

void TFrmInputDept::S_OKClick()
{
    // An empty box keeps the dialog open. Text of spaces only is not empty, so it is accepted as
    // typed.
    if (Edit1->text().isEmpty()) return;
    m_name = Edit1->text();
    accept();
}

void TFrmInputDept::S_ExitClick()
{
    m_name.clear();
    reject();
}
