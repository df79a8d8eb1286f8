// The door dialog against two simulated door-access terminals: a zone and a group
// written and read back, cached only when the batch ran, loaded from the cache when
// picked, and nothing done without a pick.
#include "ui/SettingsFixture.h"
#include "ui/dialogs/terminal/UnitSetgroup.h"
#include "ui/window/MainTerminals.h"

#include "core/MachineInfoCache.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimeEdit>

namespace {

struct GroupFixture : SettingsFixture {
    GroupFixture() : SettingsFixture("KM718") {}
    std::unique_ptr<TFrmSetGroup> dlg;

    TFrmSetGroup& Open()
    {
        // The dialog sends every batch through the fixture's RunWith with its kind and routine
        // unchanged; because dlg is a unique_ptr, each Open destroys the previous dialog, so a
        // reference from an earlier Open must not be used afterwards.
        dlg = std::make_unique<TFrmSetGroup>([this](TBatchKind k, const TBatchRoutine& r) { return RunWith(k, r); });
        dlg->show();
        return *dlg;
    }
    void PickZone(int zone)
    {
        // Zone 1 sits at combo index 0, so zone 5 is index 4; the change handler is then called
        // directly so the pickers are filled for that zone before the test reads them.
        dlg->cbbSect->setCurrentIndex(zone - 1);
        dlg->cbbSectChange();
    }
    void PickGroup(int group)
    {
        // Group 2 is combo index 0, so group 16 picked below is index 14.
        dlg->cbbGroup->setCurrentIndex(group - 2);
        dlg->cbbGroupChange();
    }
    QString Cached(const QString& section, const QString& key)
    {
        // The cache file is reread on every call, so it shows what the last finished batch wrote;
        // a key that was never written comes back empty.
        return IniFile(MachineInfoPath()).readString(section, key);
    }
};

TEST_F(GroupFixture, AZoneAndAGroupGoToEveryCheckedTerminalAndTheCache)
{
    TFrmSetGroup& d = Open();
    PickZone(5);   // nothing cached: every picker 00:00:00
    EXPECT_EQ(d.Week.Pickers[0]->time(), QTime(0, 0));
    // The seconds are set so the test can see them dropped on the terminals but kept in the cache.
    d.Week.Pickers[0]->setTime(QTime(8, 30, 45));
    d.Week.Pickers[1]->setTime(QTime(17, 0));
    // Pickers run in start/end pairs per day, so index 13 = 2 × 6 + 1 is the seventh day's end and
    // is cached as EndTime7.
    d.Week.Pickers[13]->setTime(QTime(12, 15));
    PickGroup(2);
    // Index 0 on cbbGroup2 means no zone; it reaches the terminals as 0 and is cached as an empty
    // value.
    d.cbbGroup1->setCurrentIndex(3);
    d.cbbGroup2->setCurrentIndex(0);
    d.cbbGroup3->setCurrentIndex(7);
    Snapshot(d, "setgroup");
    d.S_ApplySect->click();
    d.S_ApplyGrp->click();

    EXPECT_FALSE(d.isHidden());   // stays open for the next entry
    EXPECT_EQ(MemoTexts(), QStringList({U8("设置开门时间段..."), U8("1[Near]设置开门时间段成功"),
                                        U8("2[Hall]设置开门时间段成功"), U8("设置组..."), U8("1[Near]设置组成功"),
                                        U8("2[Hall]设置组成功")}));
    for (const SimSettings* s : {&settings, &settings2}) {
        const QByteArray zone = s->DoorZone(5);
        EXPECT_EQ(zone.left(4), QByteArray::fromHex("081E1100"));   // seconds dropped
        // With four bytes per day, the seventh day's pair starts at byte 6 × 4 = 24.
        EXPECT_EQ(zone.mid(24), QByteArray::fromHex("00000C0F"));   // Sunday ends 12:15
        EXPECT_EQ(s->AccessGroup(2), QByteArray::fromHex("03000700"));   // no selection is 0 too
    }
    // The cache keeps the seconds that the terminal record drops.
    EXPECT_EQ(Cached("DoorTime5", "StartTime1"), "08:30:45");
    EXPECT_EQ(Cached("DoorTime5", "EndTime7"), "12:15:00");
    EXPECT_EQ(Cached("DoorGroup2", "DoorTimeID1"), "3");
    EXPECT_EQ(Cached("DoorGroup2", "DoorTimeID2"), "");
    EXPECT_EQ(Cached("DoorGroup2", "DoorTimeID3"), "7");

    // Picked again in a new dialog, both come back from the cache.
    TFrmSetGroup& again = Open();
    // The first dialog is gone by now, so only again is used; its pickers fill from DoorTime5.
    PickZone(5);
    EXPECT_EQ(again.Week.Pickers[0]->time(), QTime(8, 30, 45));
    EXPECT_EQ(again.Week.Pickers[13]->time(), QTime(12, 15));
    PickGroup(2);
    EXPECT_EQ(again.cbbGroup1->currentIndex(), 3);
    EXPECT_EQ(again.cbbGroup2->currentIndex(), 0);
    EXPECT_EQ(again.cbbGroup3->currentIndex(), 7);
}

TEST_F(GroupFixture, NothingHappensWithoutAPickAndACancelledBatchCachesNothing)
{
    TFrmSetGroup& d = Open();
    // With no zone or group picked, neither button starts a batch or shows a box.
    d.S_ApplySect->click();
    d.S_ApplyGrp->click();
    EXPECT_EQ(batches, 0);
    EXPECT_TRUE(boxes.boxes.empty());

    PickZone(1);
    d.Week.Pickers[2]->setTime(QTime(9, 0));
    PickGroup(16);
    d.cbbGroup4->setCurrentIndex(32);
    // Both confirmations are cancelled: each click still counts as a batch, but neither terminal
    // gets a request and no cache file appears.
    boxes.answers = {IDCANCEL, IDCANCEL};
    d.S_ApplySect->click();
    d.S_ApplyGrp->click();
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(CacheBytes(), QByteArray());
    EXPECT_EQ(sim.RequestCount() + sim2.RequestCount(), 0);
}

TEST_F(GroupFixture, AHandEditedGroupShowsTheZonesItCanName)
{
    // A value that is not a number, or 33, which is past the last zone reachable at index 32,
    // shows as index 0, the same as a missing key.
    folder.write("MachineInfo.dat", "[DoorGroup3]\nDoorTimeID1=12\nDoorTimeID2=abc\nDoorTimeID3=33\n");
    TFrmSetGroup& d = Open();
    PickGroup(3);
    EXPECT_EQ(d.cbbGroup1->currentIndex(), 12);
    EXPECT_EQ(d.cbbGroup2->currentIndex(), 0);
    EXPECT_EQ(d.cbbGroup3->currentIndex(), 0);
    EXPECT_EQ(d.cbbGroup4->currentIndex(), 0);
}

TEST_F(GroupFixture, TheRibbonCommandOpensTheDialogAndItsZoneReachesTheTerminals)
{
    EXPECT_TRUE(w->Terminals().S_SetGroup->isEnabled());
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = dynamic_cast<TFrmSetGroup&>(dialog);
        d.show();
        // Index 31 is zone 32, and picker 12 is the seventh day's start, written at bytes 24 and
        // 25.
        d.cbbSect->setCurrentIndex(31);
        d.cbbSectChange();
        d.Week.Pickers[12]->setTime(QTime(6, 5));
        d.S_ApplySect->click();
        // The zone was written by the apply button before the hook returns Rejected, so the result
        // does not undo the write.
        return int(QDialog::Rejected);
    });
    w->Terminals().S_SetGroupClick();
    EXPECT_EQ(settings.DoorZone(32).mid(24, 2), QByteArray::fromHex("0605"));
    EXPECT_EQ(settings2.DoorZone(32).mid(24, 2), QByteArray::fromHex("0605"));
}

}   // namespace
