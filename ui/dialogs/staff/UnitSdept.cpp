#include "ui/dialogs/staff/UnitSdept.h"
#include "ui/widgets/DeptTree.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UserinfoTable.h"
#include "platform/EventPump.h"
#include "platform/gui/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrmSdept::TFrmSdept(TDM& dm, const QStringList& userids, QWidget* parent)
    : TDialogBase("FrmSdept", "员工调动", parent), m_dm(dm), m_userids(userids)
{
    Label1 = new QLabel(U("请选择要调动到的部门："), this);
    Label1->setObjectName("Label1");
    cxTreeView1 = new QTreeWidget(this);
    cxTreeView1->setObjectName("cxTreeView1");
    SetupDeptTree(cxTreeView1);
    // A press with any button picks the department under the pointer.
    cxTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxTreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { SelectNodeAt(cxTreeView1, pos); });
    S_OK = new QPushButton(U("确定(&O)"), this);
    S_OK->setObjectName("S_OK");
    S_Exit = new QPushButton(U("取消(&C)"), this);
    S_Exit->setObjectName("S_Exit");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(cxTreeView1, 1);
    layout->addLayout(buttons);
    resize(187, 406);   // the design size; the layout grows it for longer texts

    connect(S_OK, &QPushButton::clicked, this, &TFrmSdept::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSdept::S_ExitClick);
    FormCreate();
}

void TFrmSdept::FormCreate()
{
    // The box is told at once; the dialog still opens with what was filled.
    if (!LoadDeptTree(cxTreeView1, m_dm))
        AppMessageBox(Res("ErrorDeptlist", "读取部门列表错误！"), MsgCaption1, MbNotice, this);
}

void TFrmSdept::S_OKClick()
{
    QTreeWidgetItem* target = cxTreeView1->currentItem();
    if (!target) return;
    QString error;
    bool moved = false;
    {
        // A site's staff take a moment: the window's bar moves and the window answers,
        // with this dialog's controls held until the move has ended.
        TBusyWork busy(*this, {S_OK, S_Exit, cxTreeView1});
        const qsizetype persons = m_userids.size();
        busy.Progress(0, persons);
        moved = MoveStaff(m_dm, m_userids, DeptIdOf(target), &error, [&](qsizetype done, qsizetype total) {
            busy.Progress(done, total);
            ProcessMessages();
        });
        busy.Progress(persons, persons);
    }
    if (!moved) {
        // Nothing was moved: the user sees why and may try again or cancel.
        AppMessageBox(error, MsgCaption1, MbNotice, this);
        return;
    }
    accept();
}

void TFrmSdept::S_ExitClick() { reject(); }
