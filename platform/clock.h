#pragma once

#include <cstdint>

// The millisecond clock that every wait of the program runs on: wall time since the
// process started, on a monotonic clock, so changing the system time never stretches a
// wait. Waits sleep until their deadline instead of spinning.

// Milliseconds since the process started.
std::int64_t ClockMs();

// Blocks until ClockMs() >= deadlineMs.
void SleepUntilMs(std::int64_t deadlineMs);

// Tests replace the clock (to reach a 1000-minute deadline at once, say).
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual std::int64_t NowMs() = 0;
    virtual void SleepUntilMs(std::int64_t deadlineMs) = 0;
};

// Installs a clock for the whole process; nullptr restores the real one. Returns the
// previous source (nullptr for the real clock).
ClockSource* SetClockSourceForTesting(ClockSource* source);
