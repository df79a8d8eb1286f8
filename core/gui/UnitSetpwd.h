#pragma once
// Sets, changes or clears the administrator password. The new value is written to
// the settings file first; the password in memory changes only when that worked.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmSetPwd : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSetPwd(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* OldPass;
    QLineEdit* NewPass;
    QLineEdit* RePass;
    QPushButton* S_OK;
    QPushButton* S_Exit;

    void S_OKClick();
    void S_ExitClick();

protected:
    void setVisible(bool visible) override;
    void keyPressEvent(QKeyEvent* e) override;
};
