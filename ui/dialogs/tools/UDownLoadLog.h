#pragma once
// The operation log of one terminal as stored in UserCtrlLog, over a span of days and
// times (both ends included), newest first. Needs no link.
#include "ui/dialogs/DialogBase.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimeEdit;

class TFrmDownLoadLog : public TDialogBase {
    Q_OBJECT
public:
    // deviceId: the terminal's serial, as the log rows carry it.
    explicit TFrmDownLoadLog(qint64 deviceId, QWidget* parent = nullptr);

    QLabel *Label1, *Label2;
    QDateEdit *cxDateEdit1, *cxDateEdit2;
    QTimeEdit *cxTimeEdit1, *cxTimeEdit2;
    QPushButton* cxButton1;
    QTableView* cxGrid3;

    void FormShow() override;
    void cxButton1Click();

    // The staff-number and name cells of an entry, as the grid shows them.
    static QString UseridText(const QString& userid);
    static QString NameText(const QString& userid, const QString& name);

private:
    qint64 m_deviceId;
    QStandardItemModel* m_rows;
};
