#include "platform/EventPump.h"
#include <QTimer>
#include <gtest/gtest.h>

TEST(EventPump, SleepKeepsEventsFlowing)
{
    bool fired = false;
    QTimer::singleShot(1, [&] { fired = true; });
    PumpSleep(20);
    EXPECT_TRUE(fired);

    fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ProcessMessages();
    EXPECT_TRUE(fired);
}
