/*
 * Shows a dialog with three password edits and two buttons, laid out in a grid so that translated
 * labels fit. setVisible translates before the first layout. S_OKClick checks the old password
 * through MatchesAdminPwd, then that both new entries agree, then saves through SaveAdminPassword.
 * It closes only after a successful save. Escape cannot close the dialog and Enter cannot press a
 * button.
 */
#include "core/gui/UnitSetpwd.h"
#include "core/gui/SaveFailedBox.h"
#include "core/gui/UnitLogin.h"
#include "core/gui/UnitTranslate.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrmSetPwd::TFrmSetPwd(QWidget* parent) : QDialog(parent)
{
    setObjectName("FrmSetPwd");
    setWindowTitle(QString::fromUtf8("修改管理密码"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QString::fromUtf8("宋体"), 9));

    // A grid, so that the labels and buttons take the room their texts need in any language.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    // Column 1 takes the extra width, so the edits grow while the labels keep their natural size.
    grid->setColumnStretch(1, 1);
    auto row = [this, grid](const char* labelName, const char* text, const char* editName) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(labelName);
        auto* e = new QLineEdit(this);
        e->setObjectName(editName);
        e->setMinimumWidth(285);
        e->setMaxLength(50);
        e->setEchoMode(QLineEdit::Password);
        // Each call puts its pair in a new row below the rows already there, so call order is
        // display order.
        const int r = grid->rowCount();
        grid->addWidget(l, r, 0);
        grid->addWidget(e, r, 1);
        return std::pair{l, e};
    };
    std::tie(Label1, OldPass) = row("Label1", "旧密码:", "OldPass");
    std::tie(Label2, NewPass) = row("Label2", "新密码:", "NewPass");
    std::tie(Label3, RePass) = row("Label3", "重复新密码:", "RePass");

    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        b->setMinimumWidth(70);
        // Enter and Escape have no special meaning in this dialog.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    S_OK = button("S_OK", "确定(&O)");
    S_Exit = button("S_Exit", "取消(&C)");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_OK);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 12, 23, 8);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetPwd::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetPwd::S_ExitClick);
    // Tab order runs down the three fields, then across the buttons.
    setTabOrder(OldPass, NewPass);
    setTabOrder(NewPass, RePass);
    setTabOrder(RePass, S_OK);
    setTabOrder(S_OK, S_Exit);
}

void TFrmSetPwd::setVisible(bool visible)
{
    // Translated before Qt lays the dialog out and centres it on its parent.
    if (visible) ApplyLanguage(this);
    QDialog::setVisible(visible);
}

void TFrmSetPwd::keyPressEvent(QKeyEvent* e)
{
    // Escape is swallowed so that QDialog::keyPressEvent cannot reject the dialog; closing stays
    // with Cancel and the close button.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

void TFrmSetPwd::S_OKClick()
{
    // Each failed check shows its message, focuses the edit to correct and leaves the dialog open.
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
    // On a failed save the dialog stays open with its entries, so the user can try again after
    // reading the system's reason.
    if (!SaveAdminPassword(NewPass->text(), &error)) {
        SettingsSaveFailedBox(this, error);
        return;
    }
    AppMessageBox(ReadLangString("Message", "Msg89", QString::fromUtf8("管理员密码修改成功！")), MsgCaption1, MbNotice, this);
    accept();
}

void TFrmSetPwd::S_ExitClick() { reject(); }
