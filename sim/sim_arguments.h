#pragma once
#include <string>
#include <vector>

#include "sim/simulated_instrument.h"

// The command line of quorvane-sim: "--name VALUE" or "--name=VALUE" and flags.
struct SimArguments {
    SimOptions options;
    bool help = false;
};

// Reads the arguments after the program name into *parsed. On a bad argument returns false
// with a one-line message in *error.
bool ParseSimArguments(const std::vector<std::string>& args, SimArguments* parsed,
                       std::string* error);

// The --help text: usage and one line per option.
std::string SimUsage();
