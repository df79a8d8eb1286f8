#pragma once
// Copies one person's group, attendance flag and rights to every person selected in
// the staff grid, in one transaction. Accepted means copied: the caller refreshes.
#include "ui/dialogs/DialogBase.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TDM;
struct TRightsSource;

class TFrmCopyPower : public TDialogBase {
    Q_OBJECT
public:
    // userids: the Userid of each row selected in the staff grid.
    TFrmCopyPower(TDM& dm, QStringList userids, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* E_UID;
    QToolButton* SpeedButton1;
    QProgressBar* PB_;
    QPushButton *S_OK, *S_Exit;

    // Shows the rights of the person in E_UID, read-only.
    void SpeedButton1Click();
    void S_OKClick();
    void S_ExitClick();

private:
    // The person in E_UID: false (after a message) when they are not in Userinfo.
    bool FindSource(TRightsSource* source);
    TDM& m_dm;
    QStringList m_userids;
};
