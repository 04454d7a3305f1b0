// connect, read and dose: one connection each, as the desktop program's Connect, a potential
// reading and one dose would make it.

#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/serial_port.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"

namespace {

constexpr int kChannel = 1;
constexpr double kMinDoseMl = 0.01;
constexpr double kMaxDoseMl = 10.0;

// Greets the box and initialises the burette; on failure says so and leaves the port closed.
bool Connect() {
    if (InstrumentConnect() != 0) {
        std::puts("Communication error.");
        g_serialPort.Close();
        return false;
    }
    BuretteInit(kChannel);
    return true;
}

void Disconnect() {
    BuretteShutdown(kChannel);
    g_serialPort.Close();
}

bool NoArguments(const char* command, const std::vector<std::string>& args) {
    if (args.empty()) {
        return true;
    }
    std::fprintf(stderr, "quorvane-cli: %s takes no arguments\n", command);
    return false;
}

// The whole text must be a number, written with a full stop whatever the locale.
bool ParseDoseMl(const std::string& text, double* volume) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *volume);
    return result.ec == std::errc() && result.ptr == end && *volume >= kMinDoseMl &&
           *volume <= kMaxDoseMl;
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
    const double millivolts = ReadPotential(0) * 1000.0;
    std::puts(FormatMillivolts(millivolts).c_str());
    Disconnect();
    return ExitStatus(sink);
}

int RunDoseCommand(const std::vector<std::string>& args) {
    double volume = 0.0;
    if (args.size() != 1 || !ParseDoseMl(args[0], &volume)) {
        // The bounds are spelled out: "%g" would follow the locale's decimal separator.
        std::fprintf(stderr, "quorvane-cli: dose takes one volume from 0.01 to 10 ml, not '%s'\n",
                     args.empty() ? "" : args[0].c_str());
        return kExitUsage;
    }
    CountingSink sink;
    if (!Connect()) {
        return kExitFailed;
    }
    BuretteDose(&volume, kChannel);
    Disconnect();
    return ExitStatus(sink);
}
