/*
 * Turns stop signals into a stop request while a StopOnSignals object lives, and reports on and
 * lets go of the instrument's link. The handler only notes the signal's number and requests the
 * stop; the command reads the number later for its exit status. That number is shared by the whole
 * process, so two such objects must not overlap.
 */
#include "cli/link_session.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/com_port_names.h"
#include "platform/stop_request.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void StopOnSignal(int signal) {
    g_stopSignal = signal;
    RequestStop();
}

}  // namespace

StopOnSignals::StopOnSignals() {
    static_assert(std::size(kStopSignals) == kSignalCount);
    // Both are cleared before the handlers go in; clearing afterwards could wipe out a signal that
    // had just arrived.
    g_stopSignal = 0;
    ClearStopRequest();
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    // The waits look for the stop request themselves; nothing relies on an interrupted call.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kStopSignals[i], &action, &previous_[i]);
    }
}

StopOnSignals::~StopOnSignals() {
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
}

int StopOnSignals::Signal() {
    return g_stopSignal;
}

void ReportLinkFault(LinkFault fault) {
    if (fault == LinkFault::kNone || fault == LinkFault::kStopped) {
        return;
    }
    std::fprintf(stderr, "quorvane-cli: The instrument on %s (%s) %s.\n",
                 ComPortName(g_nComPort).c_str(), ComPortDevice(g_nComPort).c_str(),
                 DescribeLinkFault(fault).c_str());
}

void DisconnectInstrument() {
    ShutdownInstrument(true);
    // Drops a fault the shutdown itself caused, so that no later look reports it.
    TakeLinkFault();
}
