#include "platform/field_exchange.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr int kDoubleDigits = 15;

constexpr const char* kNotANumber = "Please enter a number.";
constexpr const char* kNotAnInteger = "Please enter an integer.";

bool Refuse(std::string* message, std::string text) {
    if (message) {
        *message = std::move(text);
    }
    return false;
}

std::string RangeMessage(const char* kind, const std::string& min, const std::string& max) {
    return std::string("Please enter ") + kind + " between " + min + " and " + max + ".";
}

// The "C" locale, made once; the process-wide locale may have a decimal comma.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool OnlySpaceFrom(const std::string& text, std::size_t i) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(std::min(i, text.size())),
                       text.end(), IsCSpace);
}

// True when the text, white space around it aside, is one decimal number as strtod writes
// them ("1.5", ".5", "5E-1", "inf", "nan(1)"), not hexadecimal, and nothing more: "1,5",
// "12abc" and "1e+" must not be taken as 1, 12 or 1 behind the user's back.
bool IsWholeNumber(const std::string& text) {
    auto first = std::find_if_not(text.begin(), text.end(), IsCSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), IsCSpace).base();
    if (first != last && *first == '+') {
        ++first;  // from_chars takes a minus only
        if (first != last && (*first == '-' || *first == '+')) {
            return false;
        }
    }
    if (first == last) {
        return false;
    }
    const char* begin = &*first;
    const char* end = begin + (last - first);
    double ignored = 0.0;
    // Out-of-range numbers are still numbers; sscanf gives their value below.
    const auto [ptr, ec] = std::from_chars(begin, end, ignored, std::chars_format::general);
    return ptr == end && ec != std::errc::invalid_argument;
}

// sscanf(text, "%lf") under the C locale for this thread only, on a text that is wholly one
// number.
bool ScanDouble(const std::string& text, double* value) {
    if (!IsWholeNumber(text)) {
        return false;
    }
    const locale_t previous = uselocale(CLocale());
    const int fields = std::sscanf(text.c_str(), "%lf", value);
    uselocale(previous);
    return fields == 1;
}

enum class IntScan { kNone, kInRange, kTooLarge };

// What "%d" takes: white space, an optional sign, decimal digits; then nothing but white
// space ("2.5" is not a count). Unlike sscanf it notices a number too large for an int
// instead of wrapping it.
IntScan ScanInt(const std::string& text, int* value) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    // The magnitude saturates just past any int, which is enough to tell "too large".
    constexpr std::int64_t kBeyondInt = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = std::min(kBeyondInt, magnitude * 10 + (text[i] - '0'));
        ++i;
    }
    if (i == firstDigit || !OnlySpaceFrom(text, i)) {
        return IntScan::kNone;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT_MIN || signedValue > INT_MAX) {
        return IntScan::kTooLarge;
    }
    *value = static_cast<int>(signedValue);
    return IntScan::kInRange;
}

}  // namespace

std::string FormatDoubleField(double value) {
    // "%.15g" never needs more than sign, 15 digits, point and a five-character exponent.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, kDoubleDigits);
    return std::string(buffer, result.ptr);
}

std::string FormatIntField(int value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool ReadDoubleField(const std::string& text, double min, double max, double* value,
                     std::string* message) {
    double read = 0.0;
    if (!ScanDouble(text, &read)) {
        return Refuse(message, kNotANumber);
    }
    // Written so that NaN, which fails every comparison, is refused too.
    if (!(read >= min && read <= max)) {
        return Refuse(message,
                      RangeMessage("a number", FormatDoubleField(min), FormatDoubleField(max)));
    }
    *value = read;
    return true;
}

bool ReadIntField(const std::string& text, int min, int max, int* value, std::string* message) {
    int read = 0;
    const IntScan scan = ScanInt(text, &read);
    if (scan == IntScan::kNone) {
        return Refuse(message, kNotAnInteger);
    }
    if (scan == IntScan::kTooLarge || read < min || read > max) {
        return Refuse(message,
                      RangeMessage("an integer", FormatIntField(min), FormatIntField(max)));
    }
    *value = read;
    return true;
}
