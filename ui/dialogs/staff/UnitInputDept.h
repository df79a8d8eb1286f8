#pragma once
// The name box of a department that is added or renamed. Accepted with the name
// exactly as typed (not trimmed); OK on an empty name keeps the box open.
#include "ui/dialogs/DialogBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmInputDept : public TDialogBase {
    Q_OBJECT
public:
    // name: the department's current name (renaming), empty when adding.
    explicit TFrmInputDept(const QString& name = QString(), QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton *S_OK, *S_Exit;

    // The accepted name; empty after a cancel or the close box.
    QString InputDeptName() const { return m_name; }

    void S_OKClick();
    void S_ExitClick();

private:
    QString m_name;
};
