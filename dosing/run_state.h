#pragma once

#include <string>

#include "instrument/link_fault.h"

class DosingCycle;

// Where a dosing run stands, as every front end shows it: the Add-volume dialog's bar and the
// main window's status bar read this one value, so they never disagree.
enum class RunPhase {
    kIdle,      // no run since the points were loaded or cleared
    kRunning,   // doses go on
    kFinished,  // ran to its end: every dose, or the doses after the endpoint
    kStopped,   // the user stopped it (Stop, Exit, Disconnect, closing the window)
    kFault,     // a fault ended it (the link, a full store, an internal error)
};

struct RunState {
    RunPhase phase = RunPhase::kIdle;
    // What ended a run on a fault; kNone when it was not the link.
    LinkFault fault = LinkFault::kNone;
    // Running, and a reply from the instrument has not come within its time-out: the run
    // will end on it once the exchange in progress gives up, which may take a minute.
    bool waiting = false;
    bool operator==(const RunState&) const = default;
};

// How the cycle's last run ended, once it has: stopAsked when the window's Stop ended it.
RunState EndedRunState(const DosingCycle& cycle, bool stopAsked);

// The state in words for the status bar: "Idle", progress (the dialog's text while a run
// goes on; "Dosing" without one), "Waiting for the instrument on COM1...", "Finished",
// "Stopped", "Stopped: the instrument stopped answering".
std::string RunStateText(const RunState& state, const std::string& progress, int nPort);
// The same, short enough for the dialog's progress bar: progress, "Waiting for COM1...",
// "Finished", "Stopped", "Stopped: instrument fault"; "" while idle.
std::string RunStateBriefText(const RunState& state, const std::string& progress, int nPort);
