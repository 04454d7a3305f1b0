// quorvane-sim: the simulated instrument as a program of its own, for the desktop program,
// quorvane-cli and manual tests. Prints the device path, serves until SIGINT or SIGTERM.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "sim/sim_arguments.h"
#include "sim/simulated_instrument.h"

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitCannotStart = 1;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    SimArguments parsed;
    std::string error;
    if (!ParseSimArguments(args, &parsed, &error)) {
        std::cerr << "quorvane-sim: " << error << " (see --help)\n";
        return kExitBadArguments;
    }
    if (parsed.help) {
        std::cout << SimUsage();
        return 0;
    }
    // Only the file log is wanted here; memory would grow for as long as the program runs.
    parsed.options.recordTraffic = false;

    // Blocked before the serving thread starts, so that it inherits the mask and sigwait
    // below is the only place that takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SimulatedInstrument instrument(parsed.options);
    if (!instrument.Start(&error)) {
        std::cerr << "quorvane-sim: " << error << "\n";
        return kExitCannotStart;
    }
    const std::string& shown =
        parsed.options.linkPath.empty() ? instrument.DevicePath() : parsed.options.linkPath;
    std::cout << shown << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    instrument.Stop();
    return 0;
}
