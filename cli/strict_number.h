#pragma once
#include <string>
#include <string_view>

// Number options of quorvane-cli: the whole text must be the number, in the "C" locale's
// format, whatever the user's locale. "1,5", "5abc", "1e3" and hex floats are refused, so
// that an option never means less than what was typed.

// A plain decimal: optional sign, digits, optional point and digits ("0.5", "-1", "12.").
bool ParseDecimalOption(std::string_view text, double* value);
// A whole number in decimal digits, with an optional minus sign.
bool ParseCountOption(std::string_view text, int* value);

// Reads one option's text into *value within [low, high]. On failure returns false with a
// one-line reason in *reason ("not a decimal number", "must be between 0.01 and 10").
bool ReadDecimalOption(std::string_view text, double low, double high, double* value,
                       std::string* reason);
bool ReadCountOption(std::string_view text, int low, int high, int* value, std::string* reason);
