#pragma once
// The staff move: the department tree, and the persons selected in the staff grid
// moved to the department picked there (the last top-level department when none was
// picked). Accepted means moved; the caller reloads nothing.
#include "ui/dialogs/DialogBase.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;
class TDM;

class TFrmSdept : public TDialogBase {
    Q_OBJECT
public:
    // userids: the selected persons, taken when the command started.
    TFrmSdept(TDM& dm, const QStringList& userids, QWidget* parent = nullptr);

    QLabel* Label1;
    QTreeWidget* cxTreeView1;
    QPushButton *S_OK, *S_Exit;

    void FormCreate();
    void S_OKClick();
    void S_ExitClick();

private:
    TDM& m_dm;
    QStringList m_userids;
};
