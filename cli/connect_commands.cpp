// connect, read and dose: one connection each, as the desktop program's Connect, a potential
// reading and one dose would make it.

#include <cstdio>
#include <string>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/strict_number.h"
#include "dosing/dosing_setup.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"

namespace {

// Greets the box and initialises the burette; on failure says so and leaves the port closed.
bool Connect() {
    if (InstrumentConnect() != 0) {
        std::puts("Communication error.");
        g_serialPort.Close();
        return false;
    }
    BuretteInit(kBuretteChannel);
    return true;
}

void Disconnect() {
    BuretteShutdown(kBuretteChannel);
    g_serialPort.Close();
}

bool NoArguments(const char* command, const std::vector<std::string>& args) {
    if (args.empty()) {
        return true;
    }
    std::fprintf(stderr, "quorvane-cli: %s takes no arguments\n", command);
    return false;
}

// Fixed three decimals with a full stop, as "%.3f" prints in the C locale.
std::string FormatMillivolts(double millivolts) {
    return FormatFixed(millivolts, 3);
}

int ExitStatus(const CountingSink& sink) {
    return sink.Count() == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunConnectCommand(const std::vector<std::string>& args) {
    if (!NoArguments("connect", args)) {
        return kExitUsage;
    }
    CountingSink sink;
    if (!Connect()) {
        return kExitFailed;
    }
    std::puts("Ok.");
    Disconnect();
    return ExitStatus(sink);
}

int RunReadCommand(const std::vector<std::string>& args) {
    if (!NoArguments("read", args)) {
        return kExitUsage;
    }
    CountingSink sink;
    if (!Connect()) {
        return kExitFailed;
    }
    const double millivolts = ReadPotential(kElectrodeInput) * kMvPerVolt;
    std::puts(FormatMillivolts(millivolts).c_str());
    Disconnect();
    return ExitStatus(sink);
}

int RunDoseCommand(const std::vector<std::string>& args) {
    double volume = 0.0;
    std::string reason = "takes one volume";
    if (args.size() != 1 || !ReadDecimalOption(args[0], kDoseVolumeLimitMl.low,
                                               kDoseVolumeLimitMl.high, &volume, &reason)) {
        std::fprintf(stderr, "quorvane-cli: dose '%s': %s ml\n",
                     args.empty() ? "" : args[0].c_str(), reason.c_str());
        return kExitUsage;
    }
    CountingSink sink;
    if (!Connect()) {
        return kExitFailed;
    }
    BuretteDose(&volume, kBuretteChannel);
    Disconnect();
    return ExitStatus(sink);
}
