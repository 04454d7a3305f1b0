/*
 * Checks sleeping, stopping and waiting for a device, mostly against a clock that moves only when
 * slept on or polled, so that a sleep of 1000 minutes takes no real time. A test installs its
 * clock, sets how far one sleep goes and when a stop falls, then counts the sleeps or polls made.
 * The clock source and the stop request are shared by the whole process, so the fixture resets
 * both after a test. A few tests run on the real clock instead.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

#include "platform/stop_request.h"

namespace {

// Time that moves only when slept on: each sleep moves at most stepMs, as the real clock
// sleeps in slices, and requests a stop once the time reaches stopAtMs.
class SteppingClock : public ClockSource {
public:
    std::int64_t NowMs() override { return m_nowMs; }
    void SleepUntilMs(std::int64_t deadlineMs) override {
        ++m_sleeps;
        // The step is cut at the deadline: from 5 with a step of 60'000'000, a sleep until
        // 60'000'000 lands there and not on 60'000'005.
        m_nowMs = std::min(deadlineMs, m_nowMs + m_stepMs);
        // Tested after the move, so the time may already stand past stopAtMs when the stop is
        // requested.
        if (m_nowMs >= m_stopAtMs) {
            RequestStop();
        }
    }
    std::int64_t m_nowMs = 5;
    std::int64_t m_stepMs = 60'000'000;
    std::int64_t m_stopAtMs = std::numeric_limits<std::int64_t>::max();
    int m_sleeps = 0;
};

// Installs a test clock and starts and ends unstopped.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { ClearStopRequest(); }
    void TearDown() override {
        ClearStopRequest();
        // The test's clock was a local of its body and is gone by now, so the pointer must go
        // before the time is next read. Left behind, it would also fail the next UseClock.
        SetClockSourceForTesting(nullptr);
    }
    // The call returns the source it replaces, and null stands for the real clock, so this also
    // proves that no earlier clock is still in place.
    void UseClock(ClockSource* clock) { ASSERT_EQ(SetClockSourceForTesting(clock), nullptr); }
};

TEST_F(ClockTest, SleepUntilReachesTheDeadline) {
    const std::int64_t deadline = ClockMs() + 30;
    SleepUntilMs(deadline);
    // Only the lower bound is checked on the real clock, as a busy machine may wake the sleeper
    // late.
    EXPECT_GE(ClockMs(), deadline);
}

TEST_F(ClockTest, TestClockReplacesTheRealOneUntilRestored) {
    SteppingClock clock;
    UseClock(&clock);
    SleepUntilMs(60'000'000);
    EXPECT_EQ(ClockMs(), 60'000'000);
    EXPECT_EQ(SetClockSourceForTesting(nullptr), &clock);
    EXPECT_LT(ClockMs(), 60'000'000) << "back on the real clock, which counts from start-up";
}

TEST_F(ClockTest, StopRequestIsAFlagUntilCleared) {
    EXPECT_FALSE(StopRequested());
    RequestStop();
    // Requests are not counted: the single clear below undoes both.
    RequestStop();
    EXPECT_TRUE(StopRequested());
    ClearStopRequest();
    EXPECT_FALSE(StopRequested());
}

extern "C" void StopOnSignal(int) {
    RequestStop();
}

TEST_F(ClockTest, StopCanBeRequestedFromASignalHandler) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // raise returns after the handler has run in this thread, so the flag is settled before it is
    // read.
    std::raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(StopRequested());
}

// A stop requested while the clock passes stopAtMs ends a 1000-minute sleep there; the
// sleep never resumes.
struct StoppedSleep {
    const char* name;
    std::int64_t stepMs;
    std::int64_t stopAtMs;
    std::int64_t expectedEndMs;
    int expectedSleeps;
};

class StoppedSleepTest : public ClockTest, public ::testing::WithParamInterface<StoppedSleep> {};

TEST_P(StoppedSleepTest, EndsWhereTheStopCame) {
    const StoppedSleep& c = GetParam();
    SteppingClock clock;
    clock.m_nowMs = 0;
    clock.m_stepMs = c.stepMs;
    clock.m_stopAtMs = c.stopAtMs;
    UseClock(&clock);
    SleepUntilMs(60'000'000);
    EXPECT_EQ(ClockMs(), c.expectedEndMs);
    EXPECT_EQ(clock.m_sleeps, c.expectedSleeps);
}

// The sleep ends at the first multiple of the step at or past stopAtMs: 5 times 50 is 250, but 13
// times 20 is 260. In the last case the stop and the deadline fall together after 3 slices.
INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedSleepTest,
    ::testing::Values(StoppedSleep{"AfterTwoHundredFiftyMs", 50, 250, 250, 5},
                      StoppedSleep{"WithinASlice", 20, 250, 260, 13},
                      StoppedSleep{"NotBeforeTheDeadline", 20'000'000, 60'000'000, 60'000'000, 3}),
    [](const ::testing::TestParamInfo<StoppedSleep>& p) { return std::string(p.param.name); });

TEST_F(ClockTest, StopAlreadyRequestedMeansNoSleepAtAll) {
    SteppingClock clock;
    UseClock(&clock);
    RequestStop();
    SleepUntilMs(1000);
    EXPECT_EQ(clock.m_sleeps, 0);
    EXPECT_EQ(ClockMs(), 5);
}

TEST_F(ClockTest, RealSleepEndsOnAStopFromAnotherThread) {
    const std::int64_t deadline = ClockMs() + 60'000;
    std::atomic<bool> sleeping{false};
    std::thread stopper([&sleeping] {
        // Holds the stop back until the main thread is about to sleep. It may still arrive just
        // before the sleep begins, which must end it just the same.
        while (!sleeping) {
            std::this_thread::yield();
        }
        RequestStop();
    });
    sleeping = true;
    SleepUntilMs(deadline);
    stopper.join();
    EXPECT_LT(ClockMs(), deadline);
}

// A device wait on a clock that moves only with the polls: they take the real time they
// were given.
class PolledTime : public SteppingClock {
public:
    // Polls are counted from 1, so the default 0 means not ready, or no stop, at any poll. The
    // returned callable keeps this object's address and must not outlive it.
    DevicePoll Poll(int readyAtPoll = 0, int stopAtPoll = 0) {
        return [this, readyAtPoll, stopAtPoll](int realMs) {
            m_pollMs.push_back(realMs);
            m_nowMs += realMs;
            const int polls = static_cast<int>(m_pollMs.size());
            if (polls == stopAtPoll) {
                RequestStop();
            }
            return polls == readyAtPoll;
        };
    }
    std::vector<int> m_pollMs;
};

TEST_F(ClockTest, DeviceWaitPollsInSlicesUpToTheDeadline) {
    PolledTime clock;
    UseClock(&clock);
    EXPECT_FALSE(WaitForDeviceUntilMs(ClockMs() + 50, clock.Poll()));
    // The 50 ms are cut into slices of at most 20, the last being the 10 that are left.
    EXPECT_EQ(clock.m_pollMs, (std::vector<int>{20, 20, 10}));
}

TEST_F(ClockTest, DeviceWaitEndsWhenTheDeviceIsReady) {
    PolledTime clock;
    UseClock(&clock);
    EXPECT_TRUE(WaitForDeviceUntilMs(ClockMs() + 3000, clock.Poll(2)));
    EXPECT_EQ(clock.m_pollMs, (std::vector<int>{20, 20}));
}

TEST_F(ClockTest, DeviceWaitEndsOnAStop) {
    PolledTime clock;
    UseClock(&clock);
    EXPECT_FALSE(WaitForDeviceUntilMs(ClockMs() + 3000, clock.Poll(0, 3)));
    EXPECT_EQ(clock.m_pollMs.size(), 3u);
}

TEST_F(ClockTest, DeviceWaitOnlyLooksWhileStopped) {
    PolledTime clock;
    UseClock(&clock);
    RequestStop();
    EXPECT_TRUE(WaitForDeviceUntilMs(ClockMs() + 3000, clock.Poll(1)));
    EXPECT_FALSE(WaitForDeviceUntilMs(ClockMs() + 3000, clock.Poll()));
    // The list holds both waits: under a stop each makes one poll of 0 ms, whose answer decides
    // the result.
    EXPECT_EQ(clock.m_pollMs, (std::vector<int>{0, 0}));
}

TEST_F(ClockTest, DeviceWaitOnAClockThatDoesNotMoveStillEnds) {
    SteppingClock clock;  // the polls below take no test time
    UseClock(&clock);
    int polls = 0;
    EXPECT_FALSE(WaitForDeviceUntilMs(ClockMs() + 15, [&polls](int realMs) {
        ++polls;
        return realMs < 0;
    }));
    // The clock still reads 5 after the 15 ms poll, so a loop that went by the clock alone would
    // poll on; the wait must end all the same.
    EXPECT_EQ(polls, 1);
}

}  // namespace
