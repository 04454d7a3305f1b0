#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Taken at static initialisation, which is as close to process start as we can get.
const SteadyClock::time_point g_processStart = SteadyClock::now();

ClockSource* g_clockSource = nullptr;

}  // namespace

std::int64_t ClockMs() {
    if (g_clockSource) {
        return g_clockSource->NowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                 g_processStart)
        .count();
}

void SleepUntilMs(std::int64_t deadlineMs) {
    if (g_clockSource) {
        g_clockSource->SleepUntilMs(deadlineMs);
        return;
    }
    // sleep_until may wake early on some platforms; loop until the clock agrees.
    while (ClockMs() < deadlineMs) {
        std::this_thread::sleep_until(g_processStart + std::chrono::milliseconds(deadlineMs));
    }
}

ClockSource* SetClockSourceForTesting(ClockSource* source) {
    ClockSource* previous = g_clockSource;
    g_clockSource = source;
    return previous;
}
