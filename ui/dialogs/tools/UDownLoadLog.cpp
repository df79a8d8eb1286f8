/*
 * Lists one terminal's operation log entries stored in the database between a start date and time
 * and an end date and time; no terminal link is used. FormShow sets both bounds to the whole of
 * today and clears the grid. The query button joins each date and time into a "yyyy-MM-dd
 * HH:mm:ss" string and passes both strings, with the device id as text, to ReadUserCtrlLog. It
 * then adds one six-column row per entry, passing the staff number and name through UseridText and
 * NameText.
 */
#include "ui/dialogs/tools/UDownLoadLog.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserCtrlLogTable.h"
#include "platform/Clock.h"
#include "platform/gui/MessageBox.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// The staff number the terminals give the PC software (five bytes FF FF FF FF FE).
const QString PcSoftwareUserid = QStringLiteral("1099511627774");
}

TFrmDownLoadLog::TFrmDownLoadLog(qint64 deviceId, QWidget* parent)
    : TDialogBase("FrmDownLoadLog", "查看日志", parent), m_deviceId(deviceId)
{
    resize(640, 480);
    // The label, date and time factories give each widget its object name, which names it within
    // the dialog.
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(U(text), this);
        l->setObjectName(name);
        return l;
    };
    auto date = [this](const char* name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(name);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
        return d;
    };
    auto time = [this](const char* name) {
        auto* t = new QTimeEdit(this);
        t->setObjectName(name);
        t->setDisplayFormat("HH:mm:ss");
        return t;
    };
    Label1 = label("Label1", "开始时间");
    cxDateEdit1 = date("cxDateEdit1");
    cxTimeEdit1 = time("cxTimeEdit1");
    Label2 = label("Label2", "结束时间");
    cxDateEdit2 = date("cxDateEdit2");
    cxTimeEdit2 = time("cxTimeEdit2");
    cxButton1 = new QPushButton(U("查询"), this);
    cxButton1->setObjectName("cxButton1");

    cxGrid3 = new QTableView(this);
    cxGrid3->setObjectName("cxGrid3");
    QStringList columns;
    // Stores the column keys cxGrid3DBTableView1Column1 to Column6 on the view, in header order.
    for (int i = 1; i <= 6; ++i) columns << QString("cxGrid3DBTableView1Column%1").arg(i);
    cxGrid3->setProperty("columnNames", columns);
    // Parented to the view, so the model is destroyed with it.
    m_rows = new QStandardItemModel(0, 6, cxGrid3);
    m_rows->setHorizontalHeaderLabels({U("序号"), U("编号"), U("姓名"), U("日期/时间"), U("机器号"), U("日志")});
    cxGrid3->setModel(m_rows);
    // Column 0 carries Logid, which is kept in each row but not shown.
    cxGrid3->setColumnHidden(0, true);
    cxGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid3->verticalHeader()->hide();
    cxGrid3->horizontalHeader()->setSectionsMovable(false);
    // The last column holds the log text and takes the remaining width.
    cxGrid3->horizontalHeader()->setStretchLastSection(true);
    cxGrid3->setColumnWidth(3, 140);

    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, cxDateEdit1, cxTimeEdit1, Label2, cxDateEdit2,
                                                      cxTimeEdit2, cxButton1})
        top->addWidget(w);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cxGrid3);
    connect(cxButton1, &QPushButton::clicked, this, &TFrmDownLoadLog::cxButton1Click);
}

void TFrmDownLoadLog::FormShow()
{
    // Uses the program's clock, not the system date directly.
    const QDate today = currentClock().now().date();
    cxDateEdit1->setDate(today);
    cxDateEdit2->setDate(today);
    cxTimeEdit1->setTime(QTime(0, 0, 0));
    cxTimeEdit2->setTime(QTime(23, 59, 59));
    // Removes the rows of an earlier showing, so the grid opens empty until a query runs.
    m_rows->removeRows(0, m_rows->rowCount());
}

QString TFrmDownLoadLog::UseridText(const QString& userid)
{
    // The PC software's staff number, for example, becomes the localized "Communication" text; any
    // other number is shown unchanged.
    return userid == PcSoftwareUserid ? ReadLangString("FrmDownLoadLog", "Communication", U("通讯")) : userid;
}

QString TFrmDownLoadLog::NameText(const QString& userid, const QString& name)
{
    // Keyed on the staff number: an entry with userid "0" shows the localized administrator name
    // whatever name it stores.
    return userid == "0" ? ReadLangString("FrmDownLoadLog", "Admin", U("系统管理员")) : name;
}

void TFrmDownLoadLog::cxButton1Click()
{
    // Cleared before the query, so a failed read leaves the grid empty rather than showing old
    // results.
    m_rows->removeRows(0, m_rows->rowCount());
    // Whole days from their first to their last second: an entry on either bound counts.
    const QString first = cxDateEdit1->date().toString("yyyy-MM-dd") + " " + cxTimeEdit1->time().toString("HH:mm:ss");
    const QString last = cxDateEdit2->date().toString("yyyy-MM-dd") + " " + cxTimeEdit2->time().toString("HH:mm:ss");
    std::vector<TUserCtrlLogEntry> entries;
    QString error;
    // The device id is passed as its decimal text.
    if (!ReadUserCtrlLog(*DM, QString::number(m_deviceId), first, last, &entries, &error)) {
        // On failure the error text is shown as it comes and no rows are added.
        AppMessageBox(error, MsgCaption1, MbNotice, this);
        return;
    }
    for (const TUserCtrlLogEntry& e : entries) {
        QList<QStandardItem*> row;
        // Values in header order: hidden Logid, staff number, name, time, machine number, log
        // text.
        for (const QString& text : {QString::number(e.Logid), UseridText(e.Userid), NameText(e.Userid, e.Name),
                                    e.CheckTime, e.Clientid, e.ULog})
            row << new QStandardItem(text);
        m_rows->appendRow(row);
    }
}
