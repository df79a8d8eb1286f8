/*
 * Edits the bell list shown from the cache and, on OK, hands a snapshot of it to the batch runner.
 * Each row holds a time as "HH:mm" in column 0 and its weekday mask as decimal text in column 1:
 * AddItem writes that form, and ListView1Click and Schedule parse it back. MaskFromBoxes and
 * ListView1Click convert between the seven check boxes and the mask through kWeekdayBits. FCount
 * is filled when the list loads and is passed unchanged into each schedule. The cache is rewritten
 * only after a batch that ran, from the same snapshot the terminals got.
 */
#include "ui/dialogs/terminal/UnitSetRing.h"

#include "core/Language.h"
#include "core/MachineInfoCache.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The weekday bit of CB1 (Monday) .. CB7 (Sunday): Sunday is bit 0.
constexpr int kWeekdayBits[7] = {2, 4, 8, 16, 32, 64, 1};
}

TFrmSetRing::TFrmSetRing(BatchRunner batchSetBells, QWidget* parent)
    : TDialogBase("FrmSetRing", "设置打铃时间(适用于KM718)", parent), m_batchSetBells(std::move(batchSetBells))
{
    auto label = [this](const char* name, const char* text, QWidget* parent) {
        auto* l = new QLabel(U(text), parent);
        l->setObjectName(name);
        return l;
    };
    auto button = [this](const char* name, const char* text, QWidget* parent) {
        auto* b = new QPushButton(U(text), parent);
        b->setObjectName(name);
        // With auto-default off, pressing Enter does not click whichever button has the focus.
        b->setAutoDefault(false);
        return b;
    };
    Label1 = label("Label1", "打铃时间列表：", this);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({U("打铃时间"), U("星期")});
    ListView1->setColumnWidth(0, 80);
    ListView1->setRootIsDecorated(false);
    ListView1->setSortingEnabled(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list starts at 160 by 300. FitColumns may widen it but never makes it narrower than
    // this.
    ListView1->setFixedSize(160, 300);

    GroupBox1 = new QGroupBox(U("详细信息"), this);
    GroupBox1->setObjectName("GroupBox1");
    Label2 = label("Label2", "打铃时间：", GroupBox1);
    // A time edit always gives a valid "HH:mm": no 99:99 reaches a terminal.
    T_Ringtime = new QTimeEdit(QTime(0, 0), GroupBox1);
    T_Ringtime->setObjectName("T_Ringtime");
    T_Ringtime->setDisplayFormat("HH:mm");
    const char* const days[7] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
    QCheckBox** boxes[7] = {&CB1, &CB2, &CB3, &CB4, &CB5, &CB6, &CB7};
    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(T_Ringtime, 0, 1);
    // Monday to Friday start checked. The boxes sit two to a row below the time, so d=0 and d=1
    // fill row 1 and Sunday (d=6) sits alone at row 4, column 0.
    for (int d = 0; d < 7; ++d) {
        QCheckBox* box = *boxes[d] = new QCheckBox(U(days[d]), GroupBox1);
        box->setObjectName(QString("CB%1").arg(d + 1));
        box->setChecked(d < 5);
        grid->addWidget(box, 1 + d / 2, d % 2);
    }
    S_Add = button("S_Add", "增加(&A)", this);
    S_Del = button("S_Del", "删除(&D)", this);
    S_OK = button("S_OK", "确定(&O)", this);
    S_Exit = button("S_Exit", "取消(&C)", this);

    auto* edits = new QHBoxLayout;
    edits->addWidget(S_Add);
    edits->addWidget(S_Del);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBox1);
    right->addLayout(edits);
    right->addStretch(1);
    auto* closing = new QHBoxLayout;
    closing->addWidget(S_OK);
    closing->addWidget(S_Exit);
    right->addLayout(closing);
    auto* left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addWidget(ListView1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
    // The dialog keeps its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(S_Add, &QPushButton::clicked, this, &TFrmSetRing::S_AddClick);
    connect(S_Del, &QPushButton::clicked, this, &TFrmSetRing::S_DelClick);
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetRing::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetRing::S_ExitClick);
    // A click loads the row into the editing controls and leaves the row itself unchanged. Only
    // Add and Del change the list.
    connect(ListView1, &QTreeWidget::itemClicked, this, &TFrmSetRing::ListView1Click);
}

std::array<QCheckBox*, 7> TFrmSetRing::Weekdays() const { return {CB1, CB2, CB3, CB4, CB5, CB6, CB7}; }

void TFrmSetRing::FormShow()
{
    // The dialog translation does not walk list headers: the columns have keys of their own.
    QTreeWidgetItem* header = ListView1->headerItem();
    // Each caption is looked up under ListView1.Columns[i].Caption, with the built-in text as the
    // fallback.
    for (int i = 0; i < ListView1->columnCount(); ++i)
        header->setText(i, ReadLangString(objectName(), QString("ListView1.Columns[%1].Caption").arg(i), header->text(i)));
    LoadRingList();
    // Fitting comes after loading so that the widest loaded entry counts too.
    FitColumns();
}

void TFrmSetRing::FitColumns()
{
    // Each column as wide as its header in this language and its widest entry; the list
    // as wide as its columns (the last one takes what is left), with room for the scroll
    // bar of a long list.
    int width = 2 * ListView1->frameWidth() + ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                                ListView1->verticalScrollBar());
    // sizeHintForColumn is virtual, so the call through the base class still gets the tree's own
    // measure of its entries.
    const QAbstractItemView* view = ListView1;   // where the entries' width is public
    for (int i = 0; i < ListView1->columnCount(); ++i) {
        const int column = std::max(ListView1->header()->sectionSizeHint(i), view->sizeHintForColumn(i));
        ListView1->setColumnWidth(i, column);
        width += column;
    }
    ListView1->setFixedWidth(std::max(ListView1->width(), width));
}

void TFrmSetRing::LoadRingList()
{
    ListView1->clear();
    // The cache load also sets FCount through the pointer. Rows arrive in cache order.
    for (const TRingSlot& slot : ::LoadRingList(&FCount)) AddItem(slot.Time, slot.WeekMask);
}

void TFrmSetRing::AddItem(const QString& time, int mask)
{
    // The item appends itself to the end. With sorting off, rows stay in the order they were
    // added.
    new QTreeWidgetItem(ListView1, {time, QString::number(mask)});
}

int TFrmSetRing::MaskFromBoxes() const
{
    int mask = 0;
    const auto boxes = Weekdays();
    for (int d = 0; d < 7; ++d)
        if (boxes[d]->isChecked()) mask |= kWeekdayBits[d];
    return mask;
}

void TFrmSetRing::S_AddClick()
{
    const QString time = T_Ringtime->time().toString("HH:mm");
    // The size limit is checked before the duplicate and weekday checks, so a full list refuses
    // any time.
    if (ListView1->topLevelItemCount() >= RingSlotCount) {
        Refuse(Msg("Msg90", "最多只能设置30个打铃时间！"));
        return;
    }
    // Duplicates are found by comparing column 0, as text, with the "HH:mm" of the time edit.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->text(0) == time) {
            Refuse(Msg("Msg91", "该打铃时间设置重复！"), T_Ringtime);
            return;
        }
    const int mask = MaskFromBoxes();
    // A bell on no day would end the list where it is cached: it and every bell after
    // it would be gone the next time the dialog opens.
    if (mask == 0) {
        Refuse(Msg("MsgBellNoWeekday", "请选择打铃的星期！"), CB1);
        return;
    }
    // The bell goes to the end, unsorted. The controls keep their values for the next Add.
    AddItem(time, mask);
}

void TFrmSetRing::S_DelClick()
{
    QTreeWidgetItem* item = ListView1->currentItem();
    // Only a row that is both current and selected is deleted.
    if (!item || !item->isSelected()) return;
    if (AppMessageBox(Msg("Msg98", " 确定要删除选择的打铃时间吗?"), MsgCaption2, MbConfirm, this) == IDCANCEL) return;
    // Deleting the item removes it from the list. The terminals and the cache change only at OK.
    delete item;
}

void TFrmSetRing::ListView1Click()
{
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item) return;
    // The time is padded on the left to five characters before parsing, so a stored "7:30" reads
    // as 07:30.
    T_Ringtime->setTime(QTime::fromString(item->text(0).trimmed().rightJustified(5, '0'), "HH:mm"));
    // Text that is not a number parses as 0, which clears every box.
    const int mask = item->text(1).toInt();
    const auto boxes = Weekdays();
    // A day is checked when its bit is set. For example, mask 62 checks Monday to Friday and
    // leaves Saturday (64) and Sunday (1) clear.
    for (int d = 0; d < 7; ++d) boxes[d]->setChecked(mask & kWeekdayBits[d]);
}

TBellSchedule TFrmSetRing::Schedule() const
{
    TBellSchedule schedule;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        // Rows go out in list order, each mask parsed back from its decimal text.
        schedule.Items.append({item->text(0), item->text(1).toInt()});
    }
    // FCount is the value loaded when the dialog was shown, not the current row count.
    schedule.FCount = FCount;
    return schedule;
}

void TFrmSetRing::S_OKClick()
{
    // Every terminal gets the list as it stands now; the list cannot change under the batch.
    const TBellSchedule schedule = Schedule();
    // While the batch runs, OK, Add, Del and the list are disabled, so no second run starts and
    // the list stays as it was snapshotted.
    for (QWidget* w : {static_cast<QWidget*>(S_OK), static_cast<QWidget*>(S_Add), static_cast<QWidget*>(S_Del),
                       static_cast<QWidget*>(ListView1)})
        w->setEnabled(false);
    // Without a runner nothing runs and ran stays false. The routine holds its own copy of the
    // schedule, so every terminal is sent the same list.
    const bool ran = m_batchSetBells && m_batchSetBells([schedule](WindowLink& form, const QString& name, qint64 id) {
        return SetBellsFromForm(form, name, id, schedule);
    });
    for (QWidget* w : {static_cast<QWidget*>(S_OK), static_cast<QWidget*>(S_Add), static_cast<QWidget*>(S_Del),
                       static_cast<QWidget*>(ListView1)})
        w->setEnabled(true);
    // A cancelled batch wrote nothing: the cache keeps what the terminals still ring.
    if (ran) {
        QList<TRingSlot> rows;
        // The cache gets the rows the terminals were sent, in the same order.
        for (const TBellItem& item : schedule.Items) rows.append({item.Time, item.WeekdayMask});
        QString error;
        if (!SaveRingList(rows, &error))
            AppMessageBox(FormatLangText(Msg("MsgParamCacheFailed", "保存参数缓存文件%s失败"), {MachineInfoPath()}) +
                              "\n" + error,
                          MsgCaption1, MbNotice, this);
    }
    // The dialog closes with accept whether or not the batch ran or the cache was written.
    accept();
}

void TFrmSetRing::S_ExitClick() { reject(); }
