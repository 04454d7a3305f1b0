/*
 * Turns option text into the port index g_nComPort, which a refused value leaves unchanged.
 */
#include "cli/port_option.h"

#include "instrument/box_protocol.h"
#include "platform/com_port_names.h"

namespace {}  // namespace

bool ApplyPortOption(const std::string& value, std::string* error) {
    for (int nPort = 0; nPort < kComPortCount; ++nPort) {
        if (value == ComPortName(nPort)) {
            g_nComPort = nPort;
            return true;
        }
    }
    *error = "--port takes COM1 to COM8, not '" + value + "'";
    return false;
}

bool ApplyDeviceOption(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "--device needs a device path";
        return false;
    }
    // The path is tied to index 0, so this replaces an earlier port choice; a later
    // ApplyPortOption can select another index.
    g_nComPort = 0;
    SetComPortDevice(0, path);
    return true;
}
