#pragma once

// The program's clock for tests that drive the instrument worker. Installed for its lifetime.
// Sleeps (the serial port's settles, WaitSeconds, the ready poll's pause) end at once by moving
// the clock on, plus extraPerSleepMs to pass the burette's 1000-minute ready deadline. Read
// time-outs run in real time until impatientWhen holds; from then on every look at the clock
// jumps ahead, so a read that finds nothing waiting gives up at once: for a box that has
// fallen silent for good, whose every read would otherwise cost seconds.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/clock.h"

class RunTestClock : public ClockSource {
public:
    static constexpr std::int64_t kImpatientStepMs = 60'000;
    static constexpr std::int64_t kReadyDeadlineMs = 60'000'000;

    RunTestClock() : m_previous(SetClockSourceForTesting(this)) {}
    ~RunTestClock() override { SetClockSourceForTesting(m_previous); }
    RunTestClock(const RunTestClock&) = delete;
    RunTestClock& operator=(const RunTestClock&) = delete;

    // Set before the worker uses the clock.
    void SetImpatientWhen(std::function<bool()> condition) {
        m_impatientWhen = std::move(condition);
    }

    std::int64_t NowMs() override {
        if (m_impatientWhen && m_impatientWhen()) {
            m_offsetMs += kImpatientStepMs;
        }
        const auto real = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(real).count() + m_offsetMs;
    }
    void SleepUntilMs(std::int64_t deadlineMs) override {
        const std::int64_t now = NowMs();
        m_offsetMs += (deadlineMs > now ? deadlineMs - now : 0) + extraPerSleepMs;
    }

    std::atomic<std::int64_t> extraPerSleepMs{0};

private:
    std::atomic<std::int64_t> m_offsetMs{0};
    std::function<bool()> m_impatientWhen;
    ClockSource* m_previous;
};
