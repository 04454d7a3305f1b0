/*
 * Parses with from_chars, whatever the locale, and only then checks the range; *value is written
 * on success alone, so a caller's default survives a refusal.
 */
#include "cli/strict_number.h"

#include <charconv>
#include <cmath>

#include "platform/field_exchange.h"

namespace {

std::string Range(double low, double high) {
    return "must be between " + FormatDoubleField(low) + " and " + FormatDoubleField(high);
}

}  // namespace

bool ParseDecimalOption(std::string_view text, double* value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no plus sign; a leading one is still a plain decimal, "+-1" is not.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return false;
        }
    }
    if (first == last) {
        return false;
    }
    double parsed = 0.0;
    // In fixed format "1e3" stops at the e, so end falls short of last; "inf" and "nan" do parse,
    // and isfinite refuses them.
    const auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::fixed);
    if (ec != std::errc() || end != last || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ParseCountOption(std::string_view text, int* value) {
    int parsed = 0;
    // No plus sign is skipped here, so "+3" is refused although it passes as a decimal.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ReadDecimalOption(std::string_view text, double low, double high, double* value,
                       std::string* reason) {
    double parsed = 0.0;
    if (!ParseDecimalOption(text, &parsed)) {
        *reason = "not a decimal number (write it like 1.5)";
        return false;
    }
    // Both bounds are allowed. A NaN would pass these comparisons, so the parser must refuse it
    // first.
    if (parsed < low || parsed > high) {
        *reason = Range(low, high);
        return false;
    }
    *value = parsed;
    return true;
}

bool ReadCountOption(std::string_view text, int low, int high, int* value, std::string* reason) {
    int parsed = 0;
    if (!ParseCountOption(text, &parsed)) {
        *reason = "not a whole number";
        return false;
    }
    // A number too large for int never gets here: 99999999999 is "not a whole number", while 9
    // against 1 to 8 gets the range.
    if (parsed < low || parsed > high) {
        *reason = Range(low, high);
        return false;
    }
    *value = parsed;
    return true;
}
