// The bell dialog against two simulated terminals: the list written slot by slot with
// the slots after it cleared through FCount, the cache kept only when the batch ran,
// and the refusals of S_Add.
#include "ui/SettingsFixture.h"
#include "ui/dialogs/terminal/UnitSetRing.h"
#include "ui/window/MainTerminals.h"
#include "ui/Screenshot.h"

#include "core/MachineInfoCache.h"
#include "terminal/formats/SettingsRecords.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

struct RingFixture : SettingsFixture {
    std::unique_ptr<TFrmSetRing> dlg;

    TFrmSetRing& Open()
    {
        // The batch kind is always bkBells; as in the other fixtures, each Open destroys the
        // previous dialog.
        dlg = std::make_unique<TFrmSetRing>([this](const TBatchRoutine& r) { return RunWith(bkBells, r); });
        dlg->show();
        return *dlg;
    }
    // A cache of bells in slots 1..n, "07:00", "07:01", ... on Monday.
    void CacheBells(int n)
    {
        QList<TRingSlot> rows;
        // Bell i rings at 7:00 plus i minutes, so 30 bells run from 07:00 to 07:29.
        for (int i = 0; i < n; ++i) rows.append({QTime(7, 0).addSecs(60 * i).toString("HH:mm"), BellMonday});
        // A fatal failure inside this helper returns only from the helper, not from the test.
        ASSERT_TRUE(SaveRingList(rows));
    }
    void Delete(int item)
    {
        // The handler is called directly on the selected item; after a deletion the later items
        // move up, so deleting index 1 twice removes 07:01 and then 07:02.
        dlg->ListView1->setCurrentItem(dlg->ListView1->topLevelItem(item));
        dlg->S_DelClick();
    }
    void Add(const QTime& time, std::initializer_list<QCheckBox*> days)
    {
        dlg->T_Ringtime->setTime(time);
        // Each weekday box is set explicitly, so ticks from an earlier Add do not carry over.
        for (QCheckBox* b : {dlg->CB1, dlg->CB2, dlg->CB3, dlg->CB4, dlg->CB5, dlg->CB6, dlg->CB7})
            b->setChecked(std::find(days.begin(), days.end(), b) != days.end());
        dlg->S_Add->click();
    }
    // The slots a terminal was sent, in order.
    static QList<int> WrittenSlots(const SimTerminal& terminal)
    {
        QList<int> out;
        // Only requests with command 0x55 are counted, and the first data byte of each is taken as
        // the slot.
        for (const TSimRequest& r : terminal.Requests())
            if (r.command == 0x55) out << SimByte(r.data, 0);
        return out;
    }
    // Builds the three bytes the simulator holds for one bell: hour, minute and weekday mask.
    static QByteArray Bell(int h, int m, int mask) { return QByteArray(1, char(h)) + char(m) + char(mask); }
};

TEST_F(RingFixture, TheListGoesToEveryCheckedTerminalAndClearsTheDeletedSlots)
{
    CacheBells(5);
    TFrmSetRing& d = Open();
    // Five cached bells give an FCount of 6, so the write covers one slot past the cached list.
    EXPECT_EQ(d.FCount, 6);
    ASSERT_EQ(d.ListView1->topLevelItemCount(), 5);
    Delete(1);   // 07:01
    Delete(1);   // 07:02
    Add(QTime(12, 30), {d.CB7, d.CB1});
    EXPECT_EQ(d.ListView1->topLevelItem(3)->text(0), "12:30");
    EXPECT_EQ(d.ListView1->topLevelItem(3)->text(1), "3");   // Sunday 1 + Monday 2
    Snapshot(d, "setring");
    // Unlike the door dialog, OK closes this dialog after the batch.
    d.S_OK->click();

    EXPECT_TRUE(d.isHidden());
    EXPECT_EQ(MemoTexts(), QStringList({U8("设置打铃时间..."), U8("1[Near]设置打铃时间成功"), U8("2[Hall]设置打铃时间成功")}));
    for (const SimSettings* s : {&settings, &settings2}) {
        EXPECT_EQ(s->Bell(1), Bell(7, 0, 2));
        // After the two deletions, slot 2 holds 07:03, slot 3 holds 07:04 and slot 4 holds the new
        // 12:30 bell.
        EXPECT_EQ(s->Bell(2), Bell(7, 3, 2));
        EXPECT_EQ(s->Bell(4), Bell(12, 30, 3));
    }
    // Slots 5 and 6 held bells in the cache: cleared; nothing beyond FCount is sent.
    for (const SimTerminal* t : {&sim, &sim2}) EXPECT_EQ(WrittenSlots(*t), QList<int>({1, 2, 3, 4, 5, 6}));
    // Four bells remain in the cache, so the first free slot is 5.
    int firstFree = 0;
    const QList<TRingSlot> cached = LoadRingList(&firstFree);
    ASSERT_EQ(cached.size(), 4);
    EXPECT_EQ(cached[3].Time, "12:30");
    EXPECT_EQ(cached[3].WeekMask, 3);
    EXPECT_EQ(firstFree, 5);
}

// A full list, so with its vertical scroll bar: both columns show whole in either
// language, with no horizontal scroll bar to reach the weekdays.
TEST_F(RingFixture, EveryColumnShowsWithoutScrollingInBothLanguages)
{
    CacheBells(30);
    for (const char* language : {"Chinese", "English"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(folder.UseShippedLanguage(language));
        TFrmSetRing& d = Open();
        // Events are processed first so the layout and scroll bars settle before they are
        // measured.
        QCoreApplication::processEvents();
        Snapshot(d, language[0] == 'C' ? "bell-schedule" : "bell-schedule-english");
        QTreeWidget* list = d.ListView1;
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        const QHeaderView* header = list->header();
        for (int i = 0; i < list->columnCount(); ++i) {
            // Every column must be at least as wide as its hint and must end inside the viewport.
            EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i)) << header->model()->headerData(i, Qt::Horizontal).toString().toStdString();
            EXPECT_LE(header->sectionViewportPosition(i) + header->sectionSize(i), list->viewport()->width());
        }
    }
}

TEST_F(RingFixture, AListFromAFullCacheClearsThroughSlotThirty)
{
    CacheBells(30);
    TFrmSetRing& d = Open();
    // A full cache of 30 gives an FCount of 30, not 31.
    EXPECT_EQ(d.FCount, 30);
    // Deleting index 25 five times removes 07:25 through 07:29, which leaves 25 bells.
    for (int i = 0; i < 5; ++i) Delete(25);
    // Row 1 of the terminal list is unchecked, and only sim's requests are inspected below.
    Rows().SetChecked(1, false);
    d.S_OK->click();
    const QList<int> written = WrittenSlots(sim);
    // All 30 slots are written: 25 bells and 5 cleared slots.
    ASSERT_EQ(written.size(), 30);
    EXPECT_EQ(written.last(), 30);
    EXPECT_EQ(settings.Bell(25), Bell(7, 24, 2));
    EXPECT_EQ(settings.Bell(26), Bell(0, 0, 0));
    EXPECT_EQ(LoadRingList().size(), 25);
}

TEST_F(RingFixture, ACancelledBatchOrCancelLeavesTerminalsAndCacheAlone)
{
    CacheBells(3);
    // The raw cache bytes are kept so that any rewrite is caught, not just a change in content.
    const QByteArray before = CacheBytes();
    {
        TFrmSetRing& d = Open();
        Add(QTime(9, 0), {d.CB1});
        boxes.answers = {IDCANCEL};   // the batch's confirmation
        d.S_OK->click();
        // The dialog closes even though its batch was cancelled.
        EXPECT_TRUE(d.isHidden());
    }
    {
        TFrmSetRing& d = Open();
        EXPECT_EQ(d.ListView1->topLevelItemCount(), 3);
        Add(QTime(9, 0), {d.CB1});
        // Exit starts no batch, so the one batch counted below is the cancelled one.
        d.S_Exit->click();
    }
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(CacheBytes(), before);
    EXPECT_EQ(WrittenSlots(sim), QList<int>());
    EXPECT_EQ(WrittenSlots(sim2), QList<int>());
}

TEST_F(RingFixture, AddRefusesAThirtyFirstBellATimeTwiceAndABellOnNoDay)
{
    // With 29 bells cached, 07:00 already exists and the list is one short of full.
    CacheBells(29);
    TFrmSetRing& d = Open();
    const struct {
        QTime time;
        bool anyDay;
        const char* message;
    } cases[] = {
        {QTime(7, 0), true, "该打铃时间设置重复！"},   // weekdays do not count
        {QTime(20, 0), false, "请选择打铃的星期！"},
        {QTime(20, 0), true, nullptr},                  // the 30th
        {QTime(21, 0), true, "最多只能设置30个打铃时间！"},
    };
    for (const auto& c : cases) {
        boxes.boxes.clear();
        // The count is taken before each Add so a refusal can be shown to leave the list
        // unchanged.
        const int count = d.ListView1->topLevelItemCount();
        if (c.anyDay) Add(c.time, {d.CB6});
        else Add(c.time, {});
        if (!c.message) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(d.ListView1->topLevelItemCount(), count + 1);
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.message;
        EXPECT_EQ(boxes.boxes[0].text, U8(c.message));
        EXPECT_EQ(d.ListView1->topLevelItemCount(), count);
    }
    // A click shows an item's time and days; deleting asks first.
    d.ListView1->setCurrentItem(d.ListView1->topLevelItem(29));
    // Item 29 is the 20:00 bell added on the sixth box alone; the click loads its time and days
    // into the editors.
    d.ListView1Click();
    EXPECT_EQ(d.T_Ringtime->time(), QTime(20, 0));
    EXPECT_TRUE(d.CB6->isChecked());
    EXPECT_FALSE(d.CB1->isChecked());
    boxes.boxes.clear();
    boxes.answers = {IDCANCEL};
    d.S_DelClick();
    EXPECT_EQ(boxes.boxes.at(0).text, U8(" 确定要删除选择的打铃时间吗?"));
    // Cancelling the confirmation leaves all 30 bells in place.
    EXPECT_EQ(d.ListView1->topLevelItemCount(), 30);
}

TEST_F(RingFixture, TheRibbonCommandOpensTheDialogAndItsBellsReachTheTerminals)
{
    EXPECT_TRUE(w->Terminals().S_SetRing->isEnabled());
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = dynamic_cast<TFrmSetRing&>(dialog);
        d.show();
        d.T_Ringtime->setTime(QTime(8, 0));
        // No weekday box is touched, so the bell gets the dialog's default days.
        d.S_Add->click();
        d.S_OK->click();
        return int(d.result());
    });
    w->Terminals().S_SetRingClick();
    EXPECT_EQ(settings.Bell(1), Bell(8, 0, 62));   // Monday to Friday
    EXPECT_EQ(settings2.Bell(1), Bell(8, 0, 62));
}

}   // namespace
