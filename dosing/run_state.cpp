/*
 * Turns the flags a cycle leaves at its end into one RunState value, and such a value into status
 * text, long or brief. EndedRunState must read the cycle before another start resets its counters.
 * The brief text words only the cases that differ and takes the rest from the long one.
 */
#include "dosing/run_state.h"

#include "dosing/dosing_cycle.h"
#include "platform/com_port_names.h"

namespace {

constexpr const char* kEllipsis = "\u2026";

}  // namespace

RunState EndedRunState(const DosingCycle& cycle, bool stopAsked) {
    RunState state;
    const LinkFault fault = cycle.EndFault();
    // Tested first because Stop leaves the fault at kNone: a run stopped after 3 of 10 doses would
    // otherwise reach the last branch and show as a fault.
    if (stopAsked || fault == LinkFault::kStopped) {
        state.phase = RunPhase::kStopped;
    } else if (fault != LinkFault::kNone) {
        state.phase = RunPhase::kFault;
        state.fault = fault;
    } else if (cycle.DosesDone() >= cycle.Setup().repeat || cycle.StoppedAfterEndpoint() ||
               cycle.MaxVolumeReached() || cycle.EndpointReached()) {
        state.phase = RunPhase::kFinished;
    } else {
        // Ended early with a message of its own: a full store, an internal error, no timer.
        state.phase = RunPhase::kFault;
    }
    return state;
}

std::string RunStateText(const RunState& state, const std::string& progress, int nPort) {
    switch (state.phase) {
        case RunPhase::kIdle:
            return "Idle";
        case RunPhase::kRunning:
            if (state.waiting) {
                return "Waiting for the instrument on " + ComPortName(nPort) + kEllipsis;
            }
            return progress.empty() ? "Dosing" : progress;
        case RunPhase::kFinished:
            return "Finished";
        case RunPhase::kStopped:
            return "Stopped";
        case RunPhase::kFault:
            // A fault phase with kNone ended early for a reason other than the link, so the
            // instrument is not blamed.
            if (state.fault == LinkFault::kNone) {
                return "Stopped";
            }
            return "Stopped: the instrument " + DescribeLinkFault(state.fault);
    }
    // Reached only by a value outside the enumerators, since every case returns.
    return {};
}

std::string RunStateBriefText(const RunState& state, const std::string& progress, int nPort) {
    switch (state.phase) {
        case RunPhase::kIdle:
            return {};
        case RunPhase::kRunning:
            if (state.waiting) {
                return "Waiting for " + ComPortName(nPort) + kEllipsis;
            }
            // Empty progress stays empty here, without the long text's "Dosing".
            return progress;
        case RunPhase::kFault:
            if (state.fault != LinkFault::kNone) {
                return "Stopped: instrument fault";
            }
            break;
        case RunPhase::kFinished:
        case RunPhase::kStopped:
            break;
    }
    return RunStateText(state, progress, nPort);
}
