#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/stop_request.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Taken at static initialisation, which is as close to process start as we can get.
const SteadyClock::time_point g_processStart = SteadyClock::now();

class RealClock : public ClockSource {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                     g_processStart)
            .count();
    }
    // One slice at most: SleepUntilMs looks for a stop request between slices.
    void SleepUntilMs(std::int64_t deadlineMs) override {
        const std::int64_t sliceEndMs = std::min(deadlineMs, NowMs() + kStopCheckMs);
        std::this_thread::sleep_until(g_processStart + std::chrono::milliseconds(sliceEndMs));
    }
};

RealClock g_realClock;
std::atomic<ClockSource*> g_clockSource{nullptr};

ClockSource& Source() {
    ClockSource* source = g_clockSource.load();
    return source != nullptr ? *source : g_realClock;
}

}  // namespace

bool ClockSource::WaitForDeviceUntilMs(std::int64_t deadlineMs, const DevicePoll& poll,
                                       OnStop onStop) {
    while (onStop == OnStop::kFinishExchange || !StopRequested()) {
        const std::int64_t leftMs = deadlineMs - NowMs();
        if (leftMs <= 0) {
            return false;
        }
        const std::int64_t sliceMs = std::min(leftMs, kStopCheckMs);
        if (poll(static_cast<int>(sliceMs))) {
            return true;
        }
        if (sliceMs == leftMs) {
            return false;
        }
    }
    return false;
}

std::int64_t ClockMs() {
    return Source().NowMs();
}

void SleepUntilMs(std::int64_t deadlineMs) {
    ClockSource& source = Source();
    // sleep_until may wake early, and a source may return early: loop until the clock
    // agrees or a stop ends the wait.
    while (!StopRequested() && source.NowMs() < deadlineMs) {
        source.SleepUntilMs(deadlineMs);
    }
}

bool WaitForDeviceUntilMs(std::int64_t deadlineMs, const DevicePoll& poll, OnStop onStop) {
    if (onStop == OnStop::kEndWait && StopRequested()) {
        return poll(0);
    }
    return Source().WaitForDeviceUntilMs(deadlineMs, poll, onStop);
}

ClockSource* SetClockSourceForTesting(ClockSource* source) {
    return g_clockSource.exchange(source);
}
