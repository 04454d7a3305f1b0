#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(ClockTest, SleepUntilReachesTheDeadline) {
    const std::int64_t deadline = ClockMs() + 30;
    SleepUntilMs(deadline);
    EXPECT_GE(ClockMs(), deadline);
}
