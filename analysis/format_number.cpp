/*
 * Converts between doubles and text with to_chars and from_chars, which ignore the locale.
 * FormatDecimals rounds a string of decimal digits instead of the binary value, and hands
 * non-finite values to FormatNumber. ParsePlainDecimal goes the other way, screening the
 * characters before it converts them.
 */
#include "analysis/format_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

std::string FormatNumber(double value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

namespace {

constexpr int kMaxDecimals = 10;
// Digits beyond these are the binary expansion's, not the number's.
constexpr int kSignificantDigits = 15;

// Adds one to the last digit of a string of decimal digits, carrying leftwards.
void Increment(std::string& digits) {
    // "199" becomes "200"; when every digit is a 9 the loop runs out and "999" becomes "1000", one
    // digit longer.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatDecimals(double value, int decimals) {
    if (!std::isfinite(value)) {
        return FormatNumber(value);
    }
    // Out-of-range requests are clamped, not refused: -3 gives 0 decimals and 20 gives 10.
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    char buffer[40];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                         std::chars_format::scientific, kSignificantDigits - 1);
    if (ec != std::errc()) {
        return FormatNumber(value);
    }
    // "d.dddddddddddddde+XX": the digits without the point, and where the point goes.
    const std::string text(buffer, end);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    // For 123.4 the exponent is +02, so three digits stand before the point; for 0.05 it is -02,
    // giving -1 and one zero after the point ahead of the digits.
    const int point = std::atoi(text.c_str() + e + 1) + 1;  // digits before the point
    // As fixed point: the whole part and every digit after the point.
    std::string whole;
    std::string fraction;
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(point));
        fraction = digits.substr(static_cast<std::size_t>(point));
    }
    const auto kept = static_cast<std::size_t>(decimals);
    // Must be read before the resize cuts this digit off. For 2.345 with two decimals the first
    // dropped digit is 5, so "234" is raised to "235" and shown as 2.35.
    const bool roundUp = fraction.size() > kept && fraction[kept] >= '5';
    fraction.resize(kept, '0');
    std::string number = whole + fraction;
    if (roundUp) {
        Increment(number);
    }
    // Counted from the right because a carry can lengthen the number: 9.996 with two decimals goes
    // from "999" to "1000", shown as 10.00.
    const std::size_t wholeDigits = number.size() - kept;
    std::string out = number.substr(0, wholeDigits);
    if (decimals > 0) {
        out += "." + number.substr(wholeDigits);
    }
    // Tested on the rounded digits, so -0.004 with two decimals gives 0.00.
    const bool zero = number.find_first_not_of('0') == std::string::npos;
    return (value < 0.0 && !zero ? "-" : "") + out;
}

bool ParsePlainDecimal(std::string_view text, double* value) {
    std::size_t digits = 0;
    // This screen is needed because from_chars would itself accept "inf" and "nan".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (!(c == '-' && i == 0) && c != '.') {
            return false;
        }
    }
    if (digits == 0 || std::count(text.begin(), text.end(), '.') > 1) {
        return false;
    }
    double parsed = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    // Requires the whole text to be consumed and the value to fit a double; *value is left alone
    // on every refusal.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}
