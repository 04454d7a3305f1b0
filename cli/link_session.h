#pragma once

#include <csignal>
#include <cstdint>

#include "instrument/link_fault.h"

// What quorvane-cli's instrument commands share: the signals that stop them, the faults they
// tell, and how they let go of the instrument.

// Routes SIGINT, SIGTERM, SIGHUP and SIGQUIT to a stop request for its lifetime, so that
// every wait of the instrument link ends within a second and the command winds up. Starts
// with no stop requested.
class StopOnSignals {
public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    // The signal that asked to stop; 0 while none did.
    static int Signal();

private:
    static constexpr int kSignalCount = 4;
    struct sigaction previous_[kSignalCount] = {};
};

// "quorvane-cli: The instrument on COM1 (/dev/ttyUSB0) stopped answering." on standard
// error; nothing for no fault or a stop (the command says it was interrupted).
void ReportLinkFault(LinkFault fault);

// Shuts the burette down as far as the box answers and closes the port (ShutdownInstrument):
// a box that still answers gets the whole shutdown with its ready poll (five seconds at most:
// the command is over), one that stopped answering holds the exit up for one read time-out
// at most.
void DisconnectInstrument();
