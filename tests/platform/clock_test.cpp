#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(ClockTest, SleepUntilReachesTheDeadline) {
    const std::int64_t deadline = ClockMs() + 30;
    SleepUntilMs(deadline);
    EXPECT_GE(ClockMs(), deadline);
}

namespace {

class ManualClock : public ClockSource {
public:
    std::int64_t NowMs() override { return m_nowMs; }
    void SleepUntilMs(std::int64_t deadlineMs) override { m_nowMs = deadlineMs; }
    std::int64_t m_nowMs = 5;
};

}  // namespace

TEST(ClockTest, TestClockReplacesTheRealOneUntilRestored) {
    ManualClock manual;
    ASSERT_EQ(SetClockSourceForTesting(&manual), nullptr);
    SleepUntilMs(60'000'000);
    EXPECT_EQ(ClockMs(), 60'000'000);
    EXPECT_EQ(SetClockSourceForTesting(nullptr), &manual);
    EXPECT_LT(ClockMs(), 60'000'000) << "back on the real clock, which counts from start-up";
}
