/*
 * Says on standard error why a connection failed: one general line, then the cause. If no port
 * could be opened, the cause is worked out from the device file with stat and access; otherwise it
 * is the fault the link noted, passed to ReportLinkFault.
 */
#include "cli/communication_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/link_session.h"
#include "instrument/box_protocol.h"
#include "instrument/link_fault.h"
#include "platform/com_port_names.h"
#include "platform/file_kind.h"

namespace {

// Why device could not be opened, as far as can be told without opening it: opening a
// serial line can change its modem lines.
std::string WhyPortDidNotOpen(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        return errno == ENOENT ? "the device does not exist" : SystemErrorText(errno);
    }
    // stat follows symbolic links, so a link to a character device passes here.
    if (!S_ISCHR(info.st_mode)) {
        return "it is not a serial device";
    }
    if (access(device.c_str(), R_OK | W_OK) != 0) {
        return errno == EACCES ? "this user may not use it" : SystemErrorText(errno);
    }
    // Reached only by elimination, hence the cautious "may".
    return "another program may have it open";
}

}  // namespace

void ReportCommunicationError(int connectResult) {
    // Taken before the branch, so the no-port path does not leave it behind for a later report.
    const LinkFault fault = TakeLinkFault();
    std::fprintf(stderr, "quorvane-cli: %s\n", kCommunicationErrorText);
    if (connectResult == kConnectNoPort) {
        const std::string device = ComPortDevice(g_nComPort);
        std::fprintf(stderr, "quorvane-cli: The port %s (%s) cannot be opened: %s.\n",
                     ComPortName(g_nComPort).c_str(), device.c_str(),
                     WhyPortDidNotOpen(device).c_str());
        return;
    }
    ReportLinkFault(fault);
}
