/*
 * Edits the timed record download: a switch and a read-only list of up to five HH:mm times joined
 * by semicolons. FormShow loads the stored schedule, and setting the switch fires CB1Click, which
 * enables the time group only while the switch is on. Add appends the time box's value after a
 * count check and a duplicate check. Clear empties the list, and because the list cannot be typed
 * in, these two are its only writers. OK saves through TBaseParaTable and accepts only when the
 * save succeeded; Exit rejects.
 */
#include "ui/dialogs/settings/UnitAutoDown.h"

#include "core/BaseParaTable.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "platform/LangFormat.h"
#include "core/gui/UnitTranslate.h"
#include "platform/Clock.h"
#include "platform/gui/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

TFrmAutoDown::TFrmAutoDown(QWidget* parent) : TDialogBase("FrmAutoDown", "定时下载考勤记录", parent)
{
    CB1 = new QCheckBox(U("启用定时下载"), this);
    CB1->setObjectName("CB1");
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setEnabled(false);
    E_Time = new QLineEdit(GroupBox1);
    E_Time->setObjectName("E_Time");
    E_Time->setReadOnly(true);
    E_Time->setMinimumWidth(220);
    S_Time = new QTimeEdit(GroupBox1);
    S_Time->setObjectName("S_Time");
    S_Time->setDisplayFormat("HH:mm");
    const QTime now = currentClock().now().time();
    // Seconds are dropped so the box starts on the current minute, matching the HH:mm format.
    S_Time->setTime(QTime(now.hour(), now.minute()));
    auto button = [this](const char* name, const char* text, QWidget* parent) {
        auto* b = new QPushButton(U(text), parent);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    S_Add = button("S_Add", "增加", GroupBox1);
    S_Clear = button("S_Clear", "清除时间", GroupBox1);

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(E_Time, 0, 0, 1, 3);
    grid->addWidget(S_Time, 1, 0);
    grid->addWidget(S_Add, 1, 1);
    grid->addWidget(S_Clear, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CB1);
    layout->addWidget(GroupBox1);
    AddOkExitRow(layout, S_OK, S_Exit);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CB1, &QCheckBox::toggled, this, &TFrmAutoDown::CB1Click);
    connect(S_Add, &QPushButton::clicked, this, &TFrmAutoDown::S_AddClick);
    connect(S_Clear, &QPushButton::clicked, this, &TFrmAutoDown::S_ClearClick);
    connect(S_OK, &QPushButton::clicked, this, &TFrmAutoDown::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmAutoDown::S_ExitClick);
}

void TFrmAutoDown::FormShow()
{
    const TLookup<TDownloadSchedule> schedule = TBaseParaTable(*DM).ReadSchedule();
    if (schedule.Failed())
        AppMessageBox(DatabaseErrorText(schedule.Error), MsgCaption1,
                      MbWarning, this);
    // On a read failure or a missing row the dialog keeps its defaults: switch off, no times.
    if (!schedule.Found()) return;
    CB1->setChecked(schedule.Value->On);
    E_Time->setText(schedule.Value->Times);
}

void TFrmAutoDown::CB1Click() { GroupBox1->setEnabled(CB1->isChecked()); }

void TFrmAutoDown::S_AddClick()
{
    const QString times = E_Time->text();
    // Five times fill exactly 29 characters (5 × 5 for HH:mm plus 4 separators), so a sixth is
    // refused.
    if (times.size() == 29) {
        Refuse(Msg("Msg105", "最多只能设置5个时间！"));
        return;
    }
    const QString time = S_Time->time().toString("HH:mm");
    // Every entry is HH:mm between semicolons, so a substring match can only be a whole, equal
    // entry.
    if (times.contains(time)) {
        Refuse(Msg("Msg106", "该时间已经存在！"));
        return;
    }
    // The first time goes in without a separator, e.g. empty → 08:30, then 08:30;12:00.
    E_Time->setText(times.isEmpty() ? time : times + ";" + time);
}

void TFrmAutoDown::S_ClearClick() { E_Time->clear(); }

void TFrmAutoDown::S_OKClick()
{
    // A switched-off schedule may be saved with no times; a switched-on one may not.
    if (CB1->isChecked() && E_Time->text().isEmpty()) {
        Refuse(Msg("Msg107", "需要输入定时下载的时间！"));
        return;
    }
    // A database without the row gets it here, named after the top department.
    TBaseParaTable table(*DM);
    if (!table.SaveSchedule({CB1->isChecked(), E_Time->text()}, Res("DeptName", "总公司"))) {
        // Nothing was saved: the user keeps the dialog and the old schedule runs on.
        Refuse(table.LastError());
        return;
    }
    AppMessageBox(Msg("Msg108", "定时下载设置完成！"), MsgCaption1, MbNotice, this);
    accept();
}

void TFrmAutoDown::S_ExitClick() { reject(); }
