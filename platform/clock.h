#pragma once

#include <cstdint>
#include <functional>

// The millisecond clock that every wait of the program runs on: wall time since the
// process started, on a monotonic clock, so changing the system time never stretches a
// wait. Waits sleep until their deadline instead of spinning, and every one of them ends
// early once a stop is requested (platform/stop_request.h).

// Milliseconds since the process started.
std::int64_t ClockMs();

// Blocks until ClockMs() >= deadlineMs, or until a stop is requested.
void SleepUntilMs(std::int64_t deadlineMs);

// Asks a device whether it is ready (input arrived, output went, or the device failed),
// blocking up to realMs milliseconds of real time for it; 0 only looks.
using DevicePoll = std::function<bool(int realMs)>;

// What a stop request does to a device wait: end it (the wait only looks, poll(0)), or let
// it run to its deadline, for an exchange the device must finish answering so that the line
// stays in step.
enum class OnStop { kEndWait, kFinishExchange };

// Waits for a device until deadlineMs on the clock: true as soon as poll says it is ready;
// false at the deadline, or at once under a stop request unless onStop says to finish.
bool WaitForDeviceUntilMs(std::int64_t deadlineMs, const DevicePoll& poll,
                          OnStop onStop = OnStop::kEndWait);

// Tests replace the clock (to reach a 1000-minute deadline at once, say).
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual std::int64_t NowMs() = 0;
    // Returns at deadlineMs or earlier; SleepUntilMs calls it again until the deadline
    // unless a stop was requested meanwhile.
    virtual void SleepUntilMs(std::int64_t deadlineMs) = 0;
    // How time passes while the program waits for a device. This one polls in real-time
    // slices until NowMs() reaches the deadline or (with kEndWait) a stop is requested; a
    // slice that covered all the time left ends the wait too, so a clock that moves only when
    // slept on still times out. Test clocks that jump time override it.
    virtual bool WaitForDeviceUntilMs(std::int64_t deadlineMs, const DevicePoll& poll,
                                      OnStop onStop);
};

// Installs a clock for the whole process; nullptr restores the real one. Returns the
// previous source (nullptr for the real clock).
ClockSource* SetClockSourceForTesting(ClockSource* source);

// The longest a wait sleeps or polls before it looks for a stop request again.
inline constexpr std::int64_t kStopCheckMs = 20;
