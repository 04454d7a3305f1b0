#include <cstdio>

#include "cli/commands.h"

int RunPlotCommand(const std::vector<std::string>&) {
    std::fputs("quorvane-cli: this command is not built yet\n", stderr);
    return 2;
}
