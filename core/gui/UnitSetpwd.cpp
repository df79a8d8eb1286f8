#include "core/gui/UnitSetpwd.h"
#include "core/gui/UnitLogin.h"
#include "core/gui/UnitTranslate.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrmSetPwd* FrmSetPwd = nullptr;

TFrmSetPwd::TFrmSetPwd(QWidget* parent) : QDialog(parent)
{
    FrmSetPwd = this;
    setObjectName("FrmSetPwd");
    setWindowTitle(QString::fromUtf8("修改管理密码"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(445, 127);
    setFont(QFont(QString::fromUtf8("宋体"), 9));

    auto label = [this](const char* name, const char* text, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        l->move(17, y);
        return l;
    };
    Label1 = label("Label1", "旧密码:", 17);
    Label2 = label("Label2", "新密码:", 43);
    Label3 = label("Label3", "重复新密码:", 69);

    auto edit = [this](const char* name, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setGeometry(137, y, 285, 22);
        e->setMaxLength(50);
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    OldPass = edit("OldPass", 12);
    NewPass = edit("NewPass", 38);
    RePass = edit("RePass", 64);

    auto button = [this](const char* name, const char* text, int x, int y) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        b->setGeometry(x, y, 70, 24);
        // Enter and Escape have no special meaning in this dialog.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    S_OK = button("S_OK", "确定(&O)", 272, 96);
    S_Exit = button("S_Exit", "取消(&C)", 348, 96);
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetPwd::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetPwd::S_ExitClick);
    setTabOrder(OldPass, NewPass);
    setTabOrder(NewPass, RePass);
    setTabOrder(RePass, S_OK);
    setTabOrder(S_OK, S_Exit);
}

TFrmSetPwd::~TFrmSetPwd()
{
    if (FrmSetPwd == this) FrmSetPwd = nullptr;
}

void TFrmSetPwd::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous()) ApplyLanguage(this);
}

void TFrmSetPwd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

void TFrmSetPwd::S_OKClick()
{
    if (!MatchesAdminPwd(OldPass->text())) {
        AppMessageBox(ReadLangString("Message", "Msg87", QString::fromUtf8("旧密码输入不正确，请重新输入！")),
                      MsgCaption1, MbNotice, this);
        OldPass->setFocus();
        return;
    }
    if (NewPass->text() != RePass->text()) {
        AppMessageBox(ReadLangString("Message", "Msg88", QString::fromUtf8("输入的新密码和确认密码不一致，请重新输入！")),
                      MsgCaption1, MbNotice, this);
        NewPass->setFocus();
        return;
    }
    // An empty password clears the login; AdminPwd changes only once the file has it.
    QString error;
    if (!SaveAdminPassword(NewPass->text(), &error)) {
        AppMessageBox(error, MsgCaption1, MbWarning, this);
        return;
    }
    AppMessageBox(ReadLangString("Message", "Msg89", QString::fromUtf8("管理员密码修改成功！")), MsgCaption1, MbNotice, this);
    accept();
}

void TFrmSetPwd::S_ExitClick() { reject(); }
