#include <cstdio>

#include "cli/commands.h"

int RunTitrateCommand(const std::vector<std::string>&) {
    std::fputs("quorvane-cli: this command is not built yet\n", stderr);
    return 2;
}
