#pragma once
#include <string>

// A number for a message, six significant digits, the same under every locale (a decimal
// comma in the environment must not change what an error says).
std::string FormatNumber(double value);
