#pragma once
#include <string>
#include <string_view>

// A number for a message, six significant digits, the same under every locale (a decimal
// comma in the environment must not change what an error says).
std::string FormatNumber(double value);

// value with exactly `decimals` digits after the point (0 to 10; 0 gives no point), rounded
// half away from zero as on paper. The rounding reads the value's first 15 significant
// digits, not its binary expansion: 2.345 is stored as 2.34499999999999997..., and must still
// show 2.35 with two decimals. A result that rounds to zero shows no minus sign. Non-finite
// values are written as FormatNumber writes them.
std::string FormatDecimals(double value, int decimals);

// A decimal number as a person types one: an optional minus sign, digits, an optional point
// and digits ("8.2", "-250", "12."), the whole text and nothing else, in the "C" format
// whatever the locale. "1,5", "1e3", "inf" and an empty text are refused.
bool ParsePlainDecimal(std::string_view text, double* value);
