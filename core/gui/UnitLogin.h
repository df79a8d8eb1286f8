#pragma once
// The administrator login shown at start-up when a password is set. Three wrong
// passwords, Escape, Cancel or closing the dialog leave Ok() false, and the caller
// ends the program before anything else starts.
#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

class TFrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget* parent = nullptr);
    ~TFrmLogin() override;

    bool Ok() const { return FOk; }

    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* U_Pass;
    QToolButton* SP_OK;
    QToolButton* SP_Exit;
    QLabel* Label2;

    void SP_OKClick();
    void SP_ExitClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int r) override;

private:
    void FormShow();
    int FTries = 0;
    bool FOk = false;
};

extern TFrmLogin* FrmLogin;

// True when the typed text is the administrator password (an empty AdminPwd
// accepts only an empty text).
bool MatchesAdminPwd(const QString& typed);
