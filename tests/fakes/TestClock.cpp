/*
 * Holds the tick every TestClock shares, starting at 1,000,000, and SimFallSilent's jump.
 */
#include "fakes/TestClock.h"
#include "fakes/SimTerminal.h"

std::atomic<std::int64_t>& TestTick()
{
    static std::atomic<std::int64_t> tick{1'000'000};
    return tick;
}

void SimFallSilent() { AdvanceTestTick(SimSilenceMs); }
