/*
 * Converts with std::to_chars into a stack buffer and returns "?" if that reports an error.
 */
#include "analysis/format_number.h"

#include <charconv>

std::string FormatNumber(double value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}
