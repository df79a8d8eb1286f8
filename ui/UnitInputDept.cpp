/*
 * Asks for a department name, prefilled with the given one and limited to 50 characters. Pressing
 * OK with an empty field does nothing and the dialog stays open. Otherwise the text is kept as the
 * result and the dialog is accepted. Cancel clears the kept name and rejects, so a cancelled
 * dialog never leaves a name behind.
 */
#include "ui/UnitInputDept.h"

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
    S_OK = new QPushButton(U("确定(&O)"), this);
    S_OK->setObjectName("S_OK");
    S_OK->setDefault(true);
    S_Exit = new QPushButton(U("取消(&C)"), this);
    S_Exit->setObjectName("S_Exit");
    S_Exit->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
    resize(338, 110);   // the design size; the layout grows it for longer texts

    connect(S_OK, &QPushButton::clicked, this, &TFrmInputDept::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmInputDept::S_ExitClick);
}

void TFrmInputDept::S_OKClick()
{
    if (Edit1->text().isEmpty()) return;
    m_name = Edit1->text();
    accept();
}

void TFrmInputDept::S_ExitClick()
{
    m_name.clear();
    reject();
}
