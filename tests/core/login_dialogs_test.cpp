// The administrator login and the password change, driven headless.
#include "core/gui/UnitLogin.h"
#include "fakes/FastPasswords.h"
#include "core/gui/UnitSetpwd.h"
#include "core/Pwdcry.h"
#include "core/SysParam.h"
#include "ui/GuiTestSupport.h"

#include <QDir>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

const QString kErrorPwd = QString::fromUtf8("管理员密码输入错误");
const QString kAutoExit = QString::fromUtf8("系统终止运行");

struct LoginFixture : ::testing::Test {
    TAppFolder folder;
    // Records every message box the dialogs show, so the tests can inspect each text, caption and
    // flags.
    TMessageBoxRecorder boxes;
    // AdminPwd is global: it is saved here and restored in the destructor so no test leaks its
    // password into the next.
    QString savedPwd = AdminPwd;
    LoginFixture() { AdminPwd = MakePasswordVerifier("Secret 1"); }
    ~LoginFixture() override { AdminPwd = savedPwd; }

    // Types each password and presses OK; returns the dialog's verdict.
    bool Login(TFrmLogin& login, const QStringList& typed)
    {
        // Each entry is one attempt: the text goes into U_Pass and OK is pressed, just as a user
        // would.
        for (const QString& p : typed) {
            login.U_Pass->setText(p);
            login.SP_OKClick();
        }
        return login.Ok();
    }
};

TEST_F(LoginFixture, ThreeWrongPasswordsCountDownAndEndTheProgram)
{
    TFrmLogin login;
    // The comparison is exact, so a different case or a trailing blank fails like any wrong text.
    EXPECT_FALSE(Login(login, {"secret 1", "Secret 1 ", "x"}));   // case and a trailing blank count
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(kErrorPwd));
    EXPECT_TRUE(boxes.boxes[1].text.startsWith(kErrorPwd));
    EXPECT_TRUE(boxes.boxes[2].text.contains(kAutoExit));
    // The first two boxes count the chances left down from 2 to 1; the third carries the exit text
    // instead.
    EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromUtf8("还有 2 次机会")));
    EXPECT_TRUE(boxes.boxes[1].text.contains(QString::fromUtf8("还有 1 次机会")));
    // All three boxes share one caption and the same flags.
    for (const TRecordedBox& b : boxes.boxes) {
        EXPECT_EQ(b.caption, MsgCaption1);
        EXPECT_EQ(b.flags, 0x20u);
    }
    // After the third failure the dialog ends rejected.
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST_F(LoginFixture, RightPasswordOnSecondTryGoesOn)
{
    TFrmLogin login;
    EXPECT_TRUE(Login(login, {"wrong", "Secret 1"}));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(login.result(), QDialog::Accepted);
    // The password field hides what is typed.
    EXPECT_EQ(login.U_Pass->echoMode(), QLineEdit::Password);
}

TEST_F(LoginFixture, CancelOrEscapeEndTheProgram)
{
    TFrmLogin cancelled;
    cancelled.SP_ExitClick();
    EXPECT_FALSE(cancelled.Ok());

    TFrmLogin escaped;
    escaped.U_Pass->setText("Secret 1");
    // Escape rejects the dialog even when the right password is already typed.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(escaped.U_Pass, &esc);
    EXPECT_FALSE(escaped.Ok());

    TFrmLogin entered;
    entered.U_Pass->setText("Secret 1");
    // Return in the field acts as OK, and a right password shows no box.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(entered.U_Pass, &enter);
    EXPECT_TRUE(entered.Ok());
    EXPECT_TRUE(boxes.boxes.empty());
}

struct SetPwdFixture : LoginFixture {
    TFrmSetPwd dlg;
    // Fills the three fields and presses OK, one attempt per call.
    void Type(const QString& oldPwd, const QString& newPwd, const QString& rePwd)
    {
        dlg.OldPass->setText(oldPwd);
        dlg.NewPass->setText(newPwd);
        dlg.RePass->setText(rePwd);
        dlg.S_OKClick();
    }
};

TEST_F(SetPwdFixture, WrongOldPasswordIsReportedBeforeTheMismatch)
{
    const QString before = AdminPwd;
    // The old password is checked first, so its message appears even though new and repeat differ.
    Type("wrong", "a", "b");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("旧密码输入不正确，请重新输入！"));
    // With the right old password the mismatch is reported next. Neither attempt changes AdminPwd
    // or creates the settings file.
    Type("Secret 1", "a", "b");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QString::fromUtf8("输入的新密码和确认密码不一致，请重新输入！"));
    EXPECT_EQ(AdminPwd, before);
    EXPECT_FALSE(QFile::exists(folder.file("RODedir.dat")));
    EXPECT_EQ(dlg.OldPass->maxLength(), 50);
}

TEST_F(SetPwdFixture, NothingChangesWhenTheSettingsFileCannotBeWritten)
{
    // With a folder in its place the settings file cannot be written.
    ASSERT_TRUE(QDir(folder.path()).mkdir("RODedir.dat"));   // a folder in the file's place
    const QString before = AdminPwd;
    // The change is refused as a whole: AdminPwd keeps its old value and the dialog is not
    // accepted.
    Type("Secret 1", "new", "new");
    EXPECT_EQ(AdminPwd, before);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].flags, 0x30u);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(SetPwdFixture, ChangeStoresAVerifierAndEmptyClears)
{
    Type("Secret 1", "Neu 2", "Neu 2");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("管理员密码修改成功！"));
    // Both the global and the file hold a verifier that checks against the new password, not its
    // plain text.
    EXPECT_TRUE(CheckPassword(AdminPwd, "Neu 2"));
    const QString stored = IniFile(SettingsFilePath()).readString("SYSCONTROL", "AdminPwd");
    EXPECT_EQ(stored, AdminPwd);
    EXPECT_FALSE(stored.contains("Neu 2"));

    TFrmSetPwd again;
    again.OldPass->setText("Neu 2");
    // With new and repeat both empty the password is cleared.
    again.S_OKClick();   // new and repeat both empty
    EXPECT_TRUE(AdminPwd.isEmpty());
    IniFile ini(SettingsFilePath());
    EXPECT_TRUE(ini.keyExists("SYSCONTROL", "AdminPwd"));
    // The "x" default is not returned, so the key is present with an empty value, and an empty
    // entry then matches.
    EXPECT_TRUE(ini.readString("SYSCONTROL", "AdminPwd", "x").isEmpty());
    EXPECT_TRUE(MatchesAdminPwd(""));
}

} // namespace
