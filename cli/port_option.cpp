#include "cli/port_option.h"

bool ApplyPortOption(const std::string&, std::string* error) {
    *error = "--port is not built yet";
    return false;
}

bool ApplyDeviceOption(const std::string&, std::string* error) {
    *error = "--device is not built yet";
    return false;
}
