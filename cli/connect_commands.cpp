#include <cstdio>

#include "cli/commands.h"

int RunConnectCommand(const std::vector<std::string>&) {
    std::fputs("quorvane-cli: this command is not built yet\n", stderr);
    return 2;
}

int RunReadCommand(const std::vector<std::string>&) {
    std::fputs("quorvane-cli: this command is not built yet\n", stderr);
    return 2;
}

int RunDoseCommand(const std::vector<std::string>&) {
    std::fputs("quorvane-cli: this command is not built yet\n", stderr);
    return 2;
}
