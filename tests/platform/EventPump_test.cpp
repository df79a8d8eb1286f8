#include "platform/EventPump.h"
#include "fakes/TestClock.h"
#include <QCoreApplication>
#include <QElapsedTimer>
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

// Once the program's end is asked for, every local loop returns at once; a sleep still
// lasts its time, so that whoever waits (a pause before a terminal's next request, a
// look-up in progress) does not go on early.
TEST(EventPump, SleepLastsItsTimeAfterTheEndWasAskedFor)
{
    QCoreApplication::exit(0);
    QElapsedTimer waited;
    waited.start();
    PumpSleep(30);
    EXPECT_GE(waited.elapsed(), 30);
    // The next loops run again: the application's own loop clears the request when it ends.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A handler that waits on the same object while a Wait runs (one pass that ends on
// another event) must leave the outer Wait its time-out: without it the outer one
// would sleep until something else woke it, past its time.
TEST(EventWait, AWaitNestedInARunningOneLeavesItItsTimeOut)
{
    const TestClock clock;   // each Wait sleeps a few milliseconds at most
    TEventWait wait;
    bool nested = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] {});   // ends the nested pass before the time-out
        wait.Wait(1000);
        nested = true;
    });
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        wait.Wake();
    });
    rescue.start(60000);
    wait.Wait(1000);
    EXPECT_TRUE(nested);
    EXPECT_FALSE(rescued);
}
