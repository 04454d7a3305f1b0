#include "platform/fixed_decimal.h"

#include <cfloat>
#include <charconv>

namespace {

// Sign, the integer digits of DBL_MAX, the point and up to this many decimals.
constexpr int kMaxDecimals = 17;
constexpr int kMaxChars = 1 + (DBL_MAX_10_EXP + 1) + 1 + kMaxDecimals;

}  // namespace

void AppendFixed(std::string& out, double value, int decimals) {
    char buffer[kMaxChars];
    const int clamped = decimals < 0 ? 0 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, clamped);
    out.append(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    std::string out;
    AppendFixed(out, value, decimals);
    return out;
}
