#include "instrument/port_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* kSerialGroup = "dialout";

// The device's group when membership would let the user in; "" otherwise.
std::string GrantingGroup(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 ||
        (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return {};
    }
    const group* owner = getgrgid(info.st_gid);
    return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : std::string();
}

}  // namespace

PortProblem PortProblemOfErrno(int error) {
    switch (error) {
        case 0:
            return PortProblem::kNone;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return PortProblem::kMissing;
        case EACCES:
        case EPERM:
            return PortProblem::kPermissionDenied;
        default:
            return PortProblem::kOther;
    }
}

PortCheck CheckPortDevice(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        const int error = errno;
        return {PortProblemOfErrno(error), error};
    }
    if (!S_ISCHR(info.st_mode)) {
        return {PortProblem::kNotSerial, 0};
    }
    if (access(device.c_str(), R_OK | W_OK) != 0) {
        const int error = errno;
        return {PortProblemOfErrno(error), error};
    }
    return {};
}

std::string PermissionDeniedText(const std::string& device) {
    std::string group = GrantingGroup(device);
    if (group.empty()) {
        group = kSerialGroup;
    }
    return "Permission denied on " + device + ": add your user to the '" + group +
           "' group and log in again";
}
