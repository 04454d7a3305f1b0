#pragma once

#include <string>
#include <vector>

// The commands that draw (plot, report, db report, series report) need Qt Gui and its fonts,
// whose libraries cost a start-up every other command would pay too. They live in a module,
// quorvane-cli-drawing, that quorvane-cli loads only to run one of them.

// Status of a drawing command whose module could not be found or loaded (EX_UNAVAILABLE of
// sysexits.h); the other commands do not need it.
inline constexpr int kExitNoDrawingModule = 69;

// The module's one entry point: runs argv[command] with the arguments after it, making the
// application object itself (main makes none before it), and returns the exit status.
inline constexpr const char* kDrawingEntryName = "quorvane_cli_drawing_main";
using DrawingEntry = int (*)(int argc, char* argv[], int command);

// True when the command name with its arguments is one that draws.
bool IsDrawingCommand(const std::string& name, const std::vector<std::string>& args);

// Loads the module from beside the program or from the installed layout's library folder
// (both found from the program's own folder, never from the environment or the current
// folder) and runs argv[command] in it. Without the module: "quorvane-cli: cannot load the
// drawing module PATH: REASON" on standard error and kExitNoDrawingModule.
int RunDrawingCommand(int argc, char* argv[], int command);
