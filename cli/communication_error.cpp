#include "cli/communication_error.h"

#include <cstdio>
#include <string>

#include "cli/link_session.h"
#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "instrument/port_access.h"
#include "platform/com_port_names.h"
#include "platform/file_kind.h"

namespace {

// Why device could not be opened, as far as can be told without opening it: opening a
// serial line can change its modem lines.
std::string WhyPortDidNotOpen(const PortCheck& check) {
    switch (check.problem) {
        case PortProblem::kMissing:
            return "the device does not exist";
        case PortProblem::kNotSerial:
            return "it is not a serial device";
        case PortProblem::kPermissionDenied:  // said on a line of its own, with what to do
        case PortProblem::kOther:
            return SystemErrorText(check.error);
        case PortProblem::kNone:
            break;
    }
    return "another program may have it open";
}

}  // namespace

void ReportCommunicationError(int connectResult) {
    const LinkFault fault = TakeLinkFault();
    std::fprintf(stderr, "quorvane-cli: %s\n", kCommunicationErrorText);
    if (connectResult == kConnectNoPort) {
        const std::string device = ComPortDevice(g_nComPort);
        const PortCheck check = CheckPortDevice(device);
        if (check.problem == PortProblem::kPermissionDenied) {
            std::fprintf(stderr, "quorvane-cli: %s.\n", PermissionDeniedText(device).c_str());
            return;
        }
        std::fprintf(stderr, "quorvane-cli: The port %s (%s) cannot be opened: %s.\n",
                     ComPortName(g_nComPort).c_str(), device.c_str(),
                     WhyPortDidNotOpen(check).c_str());
        return;
    }
    ReportLinkFault(fault);
}
