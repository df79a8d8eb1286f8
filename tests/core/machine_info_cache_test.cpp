// The terminal-parameter cache: defaults, round trips and the rules of the lists.
#include "CoreTestFolder.h"
#include "core/MachineInfoCache.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Gives each test the folder set-up of CoreFolderTest, whose writeFile and readFile act on
// MachineInfo.dat.
class MachineInfoTest : public CoreFolderTest {};

TEST_F(MachineInfoTest, NoFileGivesTheDefaults)
{
    // No MachineInfo.dat exists, so every field comes back as its default.
    const TKMParam v = LoadKMParam();
    EXPECT_EQ(v.CommPassword, "");
    EXPECT_EQ(v.SleepTime, "10");
    EXPECT_EQ(v.Volume, "3");
    EXPECT_EQ(v.DTFormat, 0);
    EXPECT_EQ(v.TTFormat, 0);
    EXPECT_EQ(v.VerPrecision, 1);
    EXPECT_EQ(v.RecordAlarm, "1000");
    EXPECT_EQ(v.RepeatAtt, "5");
    EXPECT_EQ(v.WorkCode, 0);
    EXPECT_EQ(v.RealTime, 0);
    EXPECT_EQ(v.Ring, 0);
    EXPECT_EQ(v.UpdateFP, 1);
    EXPECT_EQ(v.WiegandMode, 0);
    EXPECT_EQ(v.WiegandHead, "");
    EXPECT_EQ(v.LockTime, "5");
    int firstFree = 0;
    EXPECT_TRUE(LoadRingList(&firstFree).isEmpty());
    // Ring slots are numbered from 1, so an empty list leaves slot 1 as the first free one.
    EXPECT_EQ(firstFree, 1);
    TDoorDays days;
    days.Start[3] = QTime(9, 9);
    // With nothing stored, the start time held for that day is overwritten with 00:00.
    LoadDoorTime(4, days);
    EXPECT_EQ(days.Start[3], QTime(0, 0));
    EXPECT_EQ(LoadDoorGroup(2), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(MachineInfoTest, EmptyAndNonNumericValuesGiveTheDefaults)
{
    // The section is written as [kmparam] and is still read, so section names match regardless of
    // case.
    writeFile("MachineInfo.dat", "[kmparam]\nSleepTime=\nVolume=abc\nVerPrecision=x\nRecordAlarm=12\n"
                                 "[DoorGroup3]\nDoorTimeID1=abc\nDoorTimeID2=33\nDoorTimeID3=12\n");
    const TKMParam v = LoadKMParam();
    EXPECT_EQ(v.SleepTime, "10");
    EXPECT_EQ(v.Volume, "3");
    EXPECT_EQ(v.VerPrecision, 1);
    // RecordAlarm is kept as the text read, so 12 is not raised to the default.
    EXPECT_EQ(v.RecordAlarm, "12");
    // A non-number reads as 0, and so does 33; 32 is kept in the later round trip, so 33 is out of
    // range.
    EXPECT_EQ(LoadDoorGroup(3), (std::array<int, 4>{0, 0, 12, 0}));
}

TEST_F(MachineInfoTest, KMParamRoundTripKeepsTextsUnclampedAndNoSelection)
{
    // The existing section must survive the save, with [KMParam] written after it.
    writeFile("MachineInfo.dat", "[System]\nOther=1\n");
    TKMParam v;
    v.CommPassword = "001234";
    v.SleepTime = "300";
    v.Volume = "";
    v.DTFormat = 2;
    v.TTFormat = 1;
    // -1 for VerPrecision and Ring means nothing selected; it is stored and read back as -1.
    v.VerPrecision = -1;
    v.RecordAlarm = "5000";
    v.RepeatAtt = "0";
    v.WorkCode = 1;
    v.RealTime = 1;
    v.Ring = -1;
    v.UpdateFP = 0;
    v.WiegandMode = 2;
    v.WiegandHead = "254";
    v.LockTime = "15";
    ASSERT_TRUE(SaveKMParam(v));
    const TKMParam back = LoadKMParam();
    EXPECT_EQ(back.CommPassword, "001234");
    EXPECT_EQ(back.SleepTime, "300");
    EXPECT_EQ(back.Volume, "3");   // stored empty, read as the default
    EXPECT_EQ(back.DTFormat, 2);
    EXPECT_EQ(back.TTFormat, 1);
    EXPECT_EQ(back.VerPrecision, -1);
    EXPECT_EQ(back.Ring, -1);
    EXPECT_EQ(back.UpdateFP, 0);
    EXPECT_EQ(back.WiegandMode, 2);
    EXPECT_EQ(back.WiegandHead, "254");
    EXPECT_EQ(back.LockTime, "15");
    const QString text = QString::fromUtf8(readFile("MachineInfo.dat"));
    // Keys are written in a fixed order under [KMParam], and the empty Volume is written as an
    // empty value.
    EXPECT_TRUE(text.startsWith("[System]\nOther=1\n[KMParam]\nCommPassword=001234\nSleepTime=300\nVolume=\n"))
        << text.toStdString();
    // It holds a management password.
    EXPECT_EQ(QFileInfo(MachineInfoPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(MachineInfoTest, AFailedWriteIsReportedAndLeavesNothingBehind)
{
    ASSERT_TRUE(QDir(AppPath).mkdir("MachineInfo.dat"));   // nothing can be put in its place
    QString error;
    // The save fails, the error names the file, no temporary copy is left in AppPath, and loading
    // still gives the defaults.
    EXPECT_FALSE(SaveKMParam(TKMParam{}, &error));
    EXPECT_TRUE(error.contains("MachineInfo.dat")) << error.toStdString();
    EXPECT_EQ(QDir(AppPath).entryList(QDir::Files), QStringList());   // no copy left over
    EXPECT_EQ(LoadKMParam().SleepTime, "10");
}

TEST_F(MachineInfoTest, RingListSlotsAndTheFirstFreeOne)
{
    const QList<TRingSlot> three{{" 8:00", 2}, {"12:30", 127}, {"18:05", 64}};
    ASSERT_TRUE(SaveRingList(three));
    int firstFree = 0;
    const QList<TRingSlot> back = LoadRingList(&firstFree);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].Time, "8:00");   // values are trimmed, as the profile functions do
    EXPECT_EQ(back[2].WeekMask, 64);
    // Three slots are used, so slot 4 is the first free one.
    EXPECT_EQ(firstFree, 4);
    const QString text = QString::fromUtf8(readFile("MachineInfo.dat"));
    // Unused slots up to 30 are still written, each with an empty time and mask 0.
    EXPECT_TRUE(text.contains("RingTime4=\nRingWeek4=0\n"));
    EXPECT_TRUE(text.contains("RingTime30=\nRingWeek30=0\n"));

    QList<TRingSlot> full;
    for (int i = 0; i < 30; ++i) full << TRingSlot{QString("%1:00").arg(i % 24, 2, 10, QChar('0')), 1};
    ASSERT_TRUE(SaveRingList(full));
    EXPECT_EQ(LoadRingList(&firstFree).size(), 30);
    // Thirty slots fill the list; the first free slot is then reported as 30, and a 31st makes the
    // save fail.
    EXPECT_EQ(firstFree, 30);
    full << TRingSlot{"01:00", 1};
    EXPECT_FALSE(SaveRingList(full));

    // A gap ends the list: an empty time or a mask 0.
    writeFile("MachineInfo.dat", "[RingTime]\nRingTime1=08:00\nRingWeek1=2\nRingTime2=\nRingWeek2=2\n"
                                 "RingTime3=09:00\nRingWeek3=2\n");
    // The empty time in slot 2 ends the list, so slot 3 is never read and slot 2 is the first free
    // one.
    EXPECT_EQ(LoadRingList(&firstFree).size(), 1);
    EXPECT_EQ(firstFree, 2);
    writeFile("MachineInfo.dat", "[RingTime]\nRingTime1=08:00\nRingWeek1=0\nRingTime2=09:00\nRingWeek2=2\n");
    // Mask 0 in slot 1 ends the list before any slot is taken.
    EXPECT_TRUE(LoadRingList(&firstFree).isEmpty());
    EXPECT_EQ(firstFree, 1);
}

TEST_F(MachineInfoTest, DoorTimesAndGroupsRoundTrip)
{
    TDoorDays days;
    for (int d = 0; d < 7; ++d) {
        days.Start[d] = QTime(8, 30, 45);
        // The end minute is the day index, so a day read into the wrong place would show.
        days.End[d] = QTime(17, d, 0);
    }
    ASSERT_TRUE(SaveDoorTime(12, days));
    // Times are written with seconds, and day index 0 is written under key StartTime1.
    EXPECT_TRUE(QString::fromUtf8(readFile("MachineInfo.dat")).contains("[DoorTime12]\nStartTime1=08:30:45\n"));
    TDoorDays back;
    LoadDoorTime(12, back);
    EXPECT_EQ(back.Start, days.Start);
    EXPECT_EQ(back.End, days.End);

    // A text that is not a time keeps what the picker held; the other keys are still read.
    writeFile("MachineInfo.dat", "[DoorTime1]\nStartTime1=xx\nEndTime1=9:5\nStartTime2=\n");
    back.Start[0] = QTime(7, 7, 7);
    back.Start[1] = QTime(7, 7, 7);
    LoadDoorTime(1, back);
    // "xx" leaves the held start unchanged, "9:5" parses as 09:05, and an empty value gives 00:00.
    EXPECT_EQ(back.Start[0], QTime(7, 7, 7));
    EXPECT_EQ(back.End[0], QTime(9, 5));
    EXPECT_EQ(back.Start[1], QTime(0, 0));

    ASSERT_TRUE(SaveDoorGroup(16, {3, 0, 32, 1}));
    // A time ID of 0 is written as an empty value and reads back as 0.
    EXPECT_TRUE(QString::fromUtf8(readFile("MachineInfo.dat")).contains("[DoorGroup16]\nDoorTimeID1=3\nDoorTimeID2=\n"));
    EXPECT_EQ(LoadDoorGroup(16), (std::array<int, 4>{3, 0, 32, 1}));
}

}   // namespace
