// connect, read and dose: one connection each, as the desktop program's Connect, a potential
// reading and one dose would make it. A signal stops any of them within a second; the
// burette is shut down and the port closed all the same.

#include <cstdio>
#include <string>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/communication_error.h"
#include "cli/link_session.h"
#include "cli/strict_number.h"
#include "dosing/dosing_setup.h"
#include "instrument/box_protocol.h"
#include "instrument/burette.h"
#include "instrument/link_fault.h"
#include "instrument/serial_port.h"
#include "platform/fixed_decimal.h"
#include "platform/message_box.h"

namespace {

// One command's hold on the instrument: stopped by signals, its messages counted, and the
// faults it met told apart from those before it.
class Session {
public:
    Session() : faultsAtStart_(LinkFaultsNoted()) { TakeLinkFault(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Greets the box and initialises the burette. False after saying why.
    bool Connect() {
        const int result = InstrumentConnect();
        if (result != kConnectOk || LinkFaultsNoted() != faultsAtStart_) {
            if (StopOnSignals::Signal() == 0) {
                ReportCommunicationError(result);
            }
            g_serialPort.Close();
            return false;
        }
        return Succeeded(BuretteInit(kBuretteChannel) == kBuretteInitOk);
    }

    // True when ok and the link noted no fault since the last look; else says why.
    bool Succeeded(bool ok) {
        const LinkFault fault = TakeLinkFault();
        ok = ok && fault == LinkFault::kNone;
        if (!ok) {
            ReportLinkFault(fault);
        }
        return ok;
    }

    // Shuts the burette down, closes the port and gives the exit status: the signal's, or
    // success only when everything went well, the shutdown too, and no message was shown.
    int Finish(bool ok) {
        DisconnectInstrument();
        if (ok) {
            ok = Succeeded(ok);
        } else {
            TakeLinkFault();  // told already
        }
        if (StopOnSignals::Signal() != 0) {
            return kExitSignalBase + StopOnSignals::Signal();
        }
        return ok && sink_.Count() == 0 ? kExitOk : kExitFailed;
    }

private:
    StopOnSignals stopOnSignals_;
    CountingSink sink_;
    const std::uint32_t faultsAtStart_;
};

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

}  // namespace

int RunConnectCommand(const std::vector<std::string>& args) {
    if (!NoArguments("connect", args)) {
        return kExitUsage;
    }
    Session session;
    const bool ok = session.Connect();
    if (ok) {
        std::puts("Ok.");
    }
    return session.Finish(ok);
}

int RunReadCommand(const std::vector<std::string>& args) {
    if (!NoArguments("read", args)) {
        return kExitUsage;
    }
    Session session;
    if (!session.Connect()) {
        return session.Finish(false);
    }
    const double millivolts = ReadPotential(kElectrodeInput) * kMvPerVolt;
    // A reading a fault made up is not printed.
    const bool ok = session.Succeeded(true);
    if (ok) {
        std::puts(FormatMillivolts(millivolts).c_str());
    }
    return session.Finish(ok);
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
    Session session;
    if (!session.Connect()) {
        return session.Finish(false);
    }
    BuretteDose(&volume, kBuretteChannel);
    return session.Finish(session.Succeeded(true));
}
