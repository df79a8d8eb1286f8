/*
 * Checks the two readings of a terminal's seconds counter against worked dates, the rounding and
 * clamping of the encoder, and the set-time command sent at the test clock's time. The old
 * calendar maps a day counter to dates that repeat or skip, while the device reading counts plain
 * seconds from 2000-01-02; both are checked on the same counter, with a round trip through a
 * date-time.
 */
#include "SimLinkFixture.h"
#include "fakes/TestClock.h"
#include "terminal/TerminalClock.h"
#include "terminal/formats/DeviceClock.h"

TEST(DeviceClock, WorkedValuesInBothReadings)
{
    // Days 1094 and 1095 both read 2002-12-31 in the old calendar, and 2000-12-31 never appears
    // between days 364 and 365, while the device reading moves one date per day.
    const struct { quint32 day; const char* time; const char* oldCalendar; const char* deviceSeconds; } cases[] = {
        {0, "00:00:00", "2000-01-01 00:00:00", "2000-01-02 00:00:00"},
        {59, "00:00:00", "2000-02-29 00:00:00", "2000-03-01 00:00:00"},
        {60, "00:00:00", "2000-03-01 00:00:00", "2000-03-02 00:00:00"},
        {364, "00:00:00", "2000-12-30 00:00:00", "2000-12-31 00:00:00"},
        {365, "00:00:00", "2001-01-01 00:00:00", "2001-01-01 00:00:00"},
        {1094, "00:00:00", "2002-12-31 00:00:00", "2002-12-31 00:00:00"},
        {1095, "00:00:00", "2002-12-31 00:00:00", "2003-01-01 00:00:00"},
        {1096, "00:00:00", "2003-01-01 00:00:00", "2003-01-02 00:00:00"},
        {1460, "00:00:00", "2003-12-31 00:00:00", "2004-01-01 00:00:00"},
        {1461, "00:00:00", "2004-01-01 00:00:00", "2004-01-02 00:00:00"},
        {1825, "00:00:00", "2004-12-30 00:00:00", "2004-12-31 00:00:00"},
        {1826, "00:00:00", "2005-01-01 00:00:00", "2005-01-01 00:00:00"},
        {4017, "00:00:00", "2010-12-31 00:00:00", "2011-01-01 00:00:00"},
        {4018, "01:01:01", "2011-01-01 01:01:01", "2011-01-02 01:01:01"},
        {4748, "00:00:00", "2013-01-01 00:00:00", "2013-01-01 00:00:00"},
        {4748, "23:59:59", "2013-01-01 23:59:59", "2013-01-01 23:59:59"},
        {4749, "00:00:00", "2013-01-02 00:00:00", "2013-01-02 00:00:00"},
        {5477, "00:00:00", "2014-12-31 00:00:00", "2014-12-31 00:00:00"},
        {5478, "00:00:00", "2014-12-31 00:00:00", "2015-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        // Day 4018 at 01:01:01 gives 4018 × 86400 + 3661 = 347158861.
        const quint32 s = c.day * 86400 + quint32(QTime::fromString(c.time, "HH:mm:ss").msecsSinceStartOfDay() / 1000);
        EXPECT_EQ(SecondsToDateText(s), c.oldCalendar) << c.day;
        EXPECT_EQ(DeviceSecondsText(s), c.deviceSeconds) << c.day;
        EXPECT_EQ(DateTimeToDeviceSeconds(DeviceSecondsToDateTime(s)), s) << c.day;
    }
    // At the top of the 32-bit range the readings are far apart: 4294967295 is 49710 days and
    // 23295 s past 2000-01-02, which the device reading shows as 2136-02-08 06:28:15.
    EXPECT_EQ(SecondsToDateText(4294967295u), "20136-02-06 06:28:15");
    EXPECT_EQ(DeviceSecondsText(4294967295u), "2136-02-08 06:28:15");
    EXPECT_EQ(DeviceSecondsText(86399), "2000-01-02 23:59:59");
}

TEST(DeviceClock, EncodingRoundsAndClamps)
{
    const QDate epoch(2000, 1, 2);
    // Milliseconds round to the nearest second (400 ms down, 600 ms up); a time before the epoch
    // clamps to 0 and one past the range clamps to 0xFFFFFFFF rather than failing.
    EXPECT_EQ(DateTimeToDeviceSeconds(QDateTime(epoch, QTime(0, 0, 0, 400))), 0u);
    EXPECT_EQ(DateTimeToDeviceSeconds(QDateTime(epoch, QTime(0, 0, 0, 600))), 1u);
    EXPECT_EQ(DateTimeToDeviceSeconds(QDateTime(QDate(1999, 12, 31), QTime(12, 0))), 0u);
    EXPECT_EQ(DateTimeToDeviceSeconds(QDateTime(QDate(2140, 1, 1), QTime(0, 0))), 0xFFFFFFFFu);
    EXPECT_EQ(DeviceEpoch().toString("yyyy-MM-dd HH:mm:ss"), "2000-01-02 00:00:00");
}

TEST_F(SimLinkTest, SetTerminalTimeSendsThePcClockOnce)
{
    TestClock clock(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)));
    EXPECT_TRUE(SetTerminalTime(form, "1[Front]", TerminalId));
    // One byte each for year less 2000, month, day, hour, minute and second: 0x18 = 24, 0x1d = 29,
    // 0x0d = 13.
    EXPECT_EQ(sim.LastClockSet().toHex(' '), "18 02 1d 0d 05 09");
    ASSERT_EQ(sim.RequestCount(), 2);   // and the proof of step
    EXPECT_EQ(sim.Requests()[0].command, CmdSetTime);
    EXPECT_EQ(form.memo, QStringList{"[2024-02-29 13:05:09]1[Front]同步时间成功"});

    // A nonzero return code makes the call fail; the memo's stamp is still the test clock's time.
    sim.Script(TSimFault::ReturnCode(1));
    EXPECT_FALSE(SetTerminalTime(form, "1[Front]", TerminalId));
    EXPECT_EQ(form.memo.last(), "[2024-02-29 13:05:09]1[Front]同步时间失败");
}
