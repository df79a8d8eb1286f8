/*
 * Shows and writes one status-switch entry. C_sn index k is entry k+1, and C_Status index k is
 * status k. Get reads the entry from the terminal at m_row and, when the read succeeds, fills the
 * week pickers and the status. Set takes a snapshot through Input and hands the batch runner a
 * routine holding it. No cache is read or written, so closing the dialog keeps nothing.
 */
#include "ui/dialogs/terminal/UnitSetStatus.h"

#include "core/Language.h"
#include "core/StatusTable.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmSetStatus::TFrmSetStatus(WindowLink& form, int row, BatchRunner batchSetStateSwitch, QWidget* parent)
    : TDialogBase("FrmSetStatus", "考勤状态自动切换设置", parent), m_form(form), m_row(row),
      m_batchSetStateSwitch(std::move(batchSetStateSwitch))
{
    auto label = [](const QString& name, const QString& text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    auto button = [](const char* name, const char* text, QWidget* parent) {
        auto* b = new QPushButton(U(text), parent);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    Label1 = label("Label1", U("设置序号："), this);
    C_sn = new QComboBox(this);
    C_sn->setObjectName("C_sn");
    // Entries are numbered from 1, so index 0 shows 1.
    for (int n = 1; n <= StateSwitchEntryCount; ++n) C_sn->addItem(QString::number(n));
    // No entry is picked at first, and Get and Set do nothing until one is.
    C_sn->setCurrentIndex(-1);
    C_sn->setMinimumWidth(70);
    S_Get = button("S_Get", "获取", this);

    GroupBox1 = new QGroupBox(U("状态切换设置"), this);
    GroupBox1->setObjectName("GroupBox1");
    Label11 = label("Label11", U("考勤状态："), GroupBox1);
    C_Status = new QComboBox(GroupBox1);
    C_Status->setObjectName("C_Status");
    C_Status->setMinimumWidth(120);
    S_Set = button("S_Set", "设置", GroupBox1);
    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label11, 0, 0, Qt::AlignRight);
    grid->addWidget(C_Status, 0, 1);
    grid->addWidget(S_Set, 0, 2);
    Week = AddWeekTimePickers(grid, GroupBox1, 1);
    S_Exit = button("S_Exit", "退出", this);

    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(C_sn);
    top->addWidget(S_Get);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBox1);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(S_Get, &QPushButton::clicked, this, &TFrmSetStatus::S_GetClick);
    connect(S_Set, &QPushButton::clicked, this, &TFrmSetStatus::S_SetClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetStatus::S_ExitClick);
}

void TFrmSetStatus::FormShow()
{
    // Item k is status k whatever its text: the cache in status order.
    C_Status->clear();
    for (const TStatusItem& item : StatusItems) C_Status->addItem(item.StatusText);
    // No status is shown until one is read or picked, and Set needs one.
    C_Status->setCurrentIndex(-1);
}

void TFrmSetStatus::S_GetClick()
{
    // A negative row means there is no terminal to read from.
    if (C_sn->currentIndex() < 0 || m_row < 0) return;
    // The button stays disabled during the read so that a second click cannot start another one.
    S_Get->setEnabled(false);
    TStateSwitch reading;
    // A failed or unsound reply changes nothing shown.
    const bool ok = GetStateSwitch(m_form, m_row, C_sn->currentIndex() + 1, reading);
    S_Get->setEnabled(true);
    if (!ok) return;
    for (int d = 0; d < 7; ++d) {
        const TDayWindow& w = reading.Days[d];
        // Day d of the reply goes to picker d, the same order in which Input reads the pickers
        // back.
        Week.Set(d, QTime(w.StartHour, w.StartMinute), QTime(w.EndHour, w.EndMinute));
    }
    C_Status->setCurrentIndex(reading.Status);
}

TStateSwitchInput TFrmSetStatus::Input() const
{
    TStateSwitchInput input;
    input.Entry = C_sn->currentIndex() + 1;
    for (int d = 0; d < 7; ++d) input.Days[d] = Week.Window(d);
    input.Status = C_Status->currentIndex();
    return input;
}

void TFrmSetStatus::S_SetClick()
{
    if (C_sn->currentIndex() < 0 || C_Status->currentIndex() < 0 || !m_batchSetStateSwitch) return;
    // Every terminal gets the entry as it stands now.
    const TStateSwitchInput input = Input();
    for (QWidget* w : {static_cast<QWidget*>(S_Set), static_cast<QWidget*>(S_Get)}) w->setEnabled(false);
    // The runner's result is not used, since nothing is cached or closed afterwards.
    m_batchSetStateSwitch([input](WindowLink& form, const QString& name, qint64 id) {
        return SetStateSwitch(form, name, id, input);
    });
    // Both buttons are re-enabled after the batch, whether or not it ran.
    for (QWidget* w : {static_cast<QWidget*>(S_Set), static_cast<QWidget*>(S_Get)}) w->setEnabled(true);
}

void TFrmSetStatus::S_ExitClick() { reject(); }
