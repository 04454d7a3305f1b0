#pragma once

#include <string>

// Why a serial device cannot be opened, as far as can be told without opening it: opening a
// serial line can change its modem lines. The desktop program and quorvane-cli say the same.
enum class PortProblem {
    kNone,              // nothing against opening it (another program may still hold it)
    kMissing,           // no such device
    kNotSerial,         // something else is there
    kPermissionDenied,  // this user may not read and write it
    kOther,             // the system said something else (SystemErrorText of the error)
};

struct PortCheck {
    PortProblem problem = PortProblem::kNone;
    int error = 0;  // errno of kOther (and of the others, when the system gave one)
};

// Looks at device: whether it exists, is a character device, and may be read and written.
PortCheck CheckPortDevice(const std::string& device);
// What errno from looking at or opening a device means to the user.
PortProblem PortProblemOfErrno(int error);

// "Permission denied on /dev/ttyUSB0: add your user to the 'dialout' group and log in again":
// the group is the one that owns the device when it may read and write it, else dialout,
// Debian's group for serial lines.
std::string PermissionDeniedText(const std::string& device);
