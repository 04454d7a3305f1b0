/*
 * Checks how numbers are written into and read from dialog fields: written text must match C's
 * %.15g, and reading must take a field whole or refuse it with a message. A refusal has one of two
 * grounds, that the text is no number or that the number is out of range, and the message tells
 * which. The locale belongs to the whole process, so a test that switches it has to restore it:
 * others use snprintf and sscanf as their reference.
 */
#include "platform/field_exchange.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Switches the process to a decimal-comma locale for one test, as the desktop program's
// QApplication does with the user's environment.
class DecimalCommaLocale {
public:
    // When the German locale is not installed, the locale stays as it was and active() is false,
    // so a test has to ask before it relies on the comma.
    DecimalCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied, because a later setlocale call may overwrite the string returned here.
        saved_ = current ? current : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests get their locale back.
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

// snprintf follows the process locale, so this is a valid reference only while that is the C
// locale.
std::string CPrintf15g(double value) {
    // Sign, 15 digits, point and a three-digit exponent come to about 22 characters, so 64 leave
    // ample room.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", 15, value);
    return buffer;
}

TEST(FormatDoubleField, WritesWhatPercentPoint15gWritesInTheCLocale) {
    // The values lie on both sides of the points where %g changes form: 123456789012345 is written
    // out but 1e15 becomes 1e+15, and 0.0001 stays plain but 1e-5 becomes 1e-05. Negative zero,
    // denormals, infinities and NaN are covered too.
    const double kValues[] = {1.0,      0.0125,   0.1,     10.0,    0.01,    10000.0,
                              0.0,      -0.0,     -1.5,    1e-5,    0.0001,  123456789012345.0,
                              1e15,     1e16,     1.0 / 3, 2.0 / 3, 1e300,   5e-324,
                              1e-310,   0.3,      600.0,   1e21,    -2.5e-7, std::nan(""),
                              HUGE_VAL, -HUGE_VAL};
    for (double value : kValues) {
        // Compared as text, so NaN can match and -0 is told from 0.
        EXPECT_EQ(FormatDoubleField(value), CPrintf15g(value)) << "value " << CPrintf15g(value);
    }
}

TEST(FormatDoubleField, ShowsTheDialogDefaultsAsTheFrameworkDoes) {
    EXPECT_EQ(FormatDoubleField(1.0), "1");
    EXPECT_EQ(FormatDoubleField(0.1), "0.1");
    EXPECT_EQ(FormatDoubleField(0.0125), "0.0125");
    EXPECT_EQ(FormatIntField(1000), "1000");
    EXPECT_EQ(FormatIntField(-7), "-7");
}

TEST(FormatDoubleField, IgnoresADecimalCommaLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) {
        // A missing locale fails the test, since the checks below would pass in the C locale
        // without proving anything.
        FAIL() << "de_DE.UTF-8 is not installed (locales-all provides it)";
    }
    EXPECT_EQ(FormatDoubleField(0.0125), "0.0125");
    EXPECT_EQ(FormatDoubleField(12345.5), "12345.5");
}

struct DoubleCase {
    const char* text;
    double min, max;
    bool accepted;
    double value;         // when accepted
    const char* message;  // when refused
};

class ReadDoubleFieldTest : public testing::TestWithParam<DoubleCase> {};

TEST_P(ReadDoubleFieldTest, AcceptsOrRefusesWithTheFrameworkMessage) {
    const DoubleCase& c = GetParam();
    // Lies outside the ranges in the table, so a value written despite a refusal would show.
    double value = -123.0;
    std::string message;
    const bool accepted = ReadDoubleField(c.text, c.min, c.max, &value, &message);
    ASSERT_EQ(accepted, c.accepted) << message;
    if (c.accepted) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(message, "");
    } else {
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(value, -123.0) << "a refused field leaves the value as it was";
    }
}

constexpr const char* kNumber = "Please enter a number.";
// The bounds appear in their shortest form, as FormatDoubleField writes them: 10, not 10.0.
constexpr const char* kDoseRange = "Please enter a number between 0.01 and 10.";
constexpr const char* kInitialRange = "Please enter a number between 0 and 10000.";

// Text such as 2.5ml is no number although it begins with one, while 1e400, inf and nan count as
// numbers and fail on the range. White space may stand on both sides. Hexadecimal is refused
// although C's own scanning would take it.
INSTANTIATE_TEST_SUITE_P(
    DoseAndInitialVolume, ReadDoubleFieldTest,
    testing::Values(DoubleCase{"1", 0.01, 10.0, true, 1.0, ""},
                    DoubleCase{"0.01", 0.01, 10.0, true, 0.01, ""},
                    DoubleCase{"10", 0.01, 10.0, true, 10.0, ""},
                    DoubleCase{"0.0125", 0.01, 10.0, true, 0.0125, ""},
                    DoubleCase{"  2.5", 0.01, 10.0, true, 2.5, ""},
                    DoubleCase{"2.5ml", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"2.5  ", 0.01, 10.0, true, 2.5, ""},
                    DoubleCase{"1,5", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"+.5", 0.01, 10.0, true, 0.5, ""},
                    DoubleCase{"1e+", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"5E-1", 0.01, 10.0, true, 0.5, ""},
                    DoubleCase{"0x1p3", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"-0X1", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"0.009", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"10.000001", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"-1", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"1e400", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"inf", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"nan", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"-nan(1)", 0.01, 10.0, false, 0, kDoseRange},
                    DoubleCase{"", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"   ", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"abc", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"ml 2", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"-", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{".", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"0x", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"infin", 0.01, 10.0, false, 0, kNumber},
                    DoubleCase{"0", 0.0, 10000.0, true, 0.0, ""},
                    DoubleCase{"10000", 0.0, 10000.0, true, 10000.0, ""},
                    DoubleCase{"12abc", 0.0, 10000.0, false, 0, kNumber},
                    DoubleCase{"10000.5", 0.0, 10000.0, false, 0, kInitialRange},
                    DoubleCase{"-0.1", 0.0, 10000.0, false, 0, kInitialRange}));

TEST(ReadDoubleField, AgreesWithSscanfWhereTheWholeTextIsTheNumber) {
    // The test process runs in the C locale, so plain sscanf is the reference; a field is
    // taken only when the number is all there is (white space aside) and not hexadecimal.
    const char* kTexts[] = {"1e5x", "0x.8",     "nan(123)", "infinity", "INF",    "00012",
                            "0.",   "1.5e-3.7", "\t\n7",    "-0",       "1e-400", "0x1p",
                            "+-1",  ".e5",      "2 ",       "1e5"};
    for (const char* text : kTexts) {
        double expected = 0.0;
        int consumed = 0;
        const std::string whole = text;
        // sscanf reads 0x.8 as 0.5, so hexadecimal has to be sorted out by its x.
        const bool hex = whole.find_first_of("xX") != std::string::npos;
        // The position in consumed means something only after a successful scan, so that is tested
        // first; %n does not add to the result. For 1.5e-3.7 the scan stops after 1.5e-3, and the
        // .7 left over makes it a refusal.
        const bool scanned = std::sscanf(text, "%lf%n", &expected, &consumed) == 1 && !hex &&
                             whole.find_first_not_of(" \t\n", static_cast<std::size_t>(consumed)) ==
                                 std::string::npos;
        double value = 0.0;
        std::string message;
        // Infinite bounds let infinity itself through, so bad syntax and NaN remain as grounds for
        // refusal.
        const double lowest = -std::numeric_limits<double>::infinity();
        const double highest = std::numeric_limits<double>::infinity();
        const bool accepted = ReadDoubleField(text, lowest, highest, &value, &message);
        if (scanned && !std::isnan(expected)) {
            EXPECT_TRUE(accepted) << text;
            EXPECT_EQ(value, expected) << text;
            // -0 and 0 compare equal, so the sign is checked on its own.
            EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
        } else {
            EXPECT_FALSE(accepted) << text;
        }
    }
}

TEST(ReadDoubleField, ReadsAFullStopUnderADecimalCommaLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) {
        FAIL() << "de_DE.UTF-8 is not installed (locales-all provides it)";
    }
    double value = 0.0;
    std::string message;
    // In this locale strtod would stop at the full stop and give 0.
    ASSERT_TRUE(ReadDoubleField("0.0125", 0.01, 10.0, &value, &message)) << message;
    EXPECT_EQ(value, 0.0125);
    // A comma is not a decimal separator here, and no part of "2,5" is taken as the number.
    ASSERT_FALSE(ReadDoubleField("2,5", 0.01, 10.0, &value, &message));
    EXPECT_EQ(message, kNumber);
    // Still the number from the first field: the refusal did not touch it.
    EXPECT_EQ(value, 0.0125);
    ASSERT_FALSE(ReadDoubleField("0.009", 0.01, 10.0, &value, &message));
    EXPECT_EQ(message, kDoseRange);
}

struct IntCase {
    const char* text;
    bool accepted;
    int value;
    const char* message;
};

class ReadIntFieldTest : public testing::TestWithParam<IntCase> {};

TEST_P(ReadIntFieldTest, RepeatCountAcceptsOrRefuses) {
    const IntCase& c = GetParam();
    // Lies outside 1 to 1000, so it shows that a refusal wrote nothing.
    int value = -5;
    std::string message;
    ASSERT_EQ(ReadIntField(c.text, 1, 1000, &value, &message), c.accepted) << message;
    if (c.accepted) {
        EXPECT_EQ(value, c.value);
    } else {
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(value, -5);
    }
}

constexpr const char* kInteger = "Please enter an integer.";
constexpr const char* kRepeatRange = "Please enter an integer between 1 and 1000.";

// 4294967297 is 2^32 + 1 and would turn into 1, a valid count, if cut to 32 bits; it must fail on
// the range, as must the number too long for 64 bits. 1.5 and 1e3 are refused outright, not read
// up to the point or the e. A space may come before the sign but not after it.
INSTANTIATE_TEST_SUITE_P(
    RepeatCount, ReadIntFieldTest,
    testing::Values(IntCase{"1", true, 1, ""}, IntCase{"1000", true, 1000, ""},
                    IntCase{" +3", true, 3, ""}, IntCase{" 7\t", true, 7, ""},
                    IntCase{"3 doses", false, 0, kInteger}, IntCase{"1.5", false, 0, kInteger},
                    IntCase{"2.5", false, 0, kInteger}, IntCase{"0x10", false, 0, kInteger},
                    IntCase{"1e3", false, 0, kInteger}, IntCase{"0", false, 0, kRepeatRange},
                    IntCase{"1001", false, 0, kRepeatRange}, IntCase{"-1", false, 0, kRepeatRange},
                    IntCase{"4294967297", false, 0, kRepeatRange},
                    IntCase{"99999999999999999999999", false, 0, kRepeatRange},
                    IntCase{"-2147483649", false, 0, kRepeatRange}, IntCase{"", false, 0, kInteger},
                    IntCase{"x", false, 0, kInteger}, IntCase{"- 1", false, 0, kInteger},
                    IntCase{"+", false, 0, kInteger}, IntCase{".5", false, 0, kInteger}));

TEST(ReadIntField, TakesTheWholeIntRange) {
    int value = 0;
    std::string message;
    // The magnitude of INT_MIN does not fit in an int, so reading the digits first and negating
    // afterwards would need a wider type.
    ASSERT_TRUE(ReadIntField("-2147483648", INT_MIN, INT_MAX, &value, &message));
    EXPECT_EQ(value, INT_MIN);
    ASSERT_TRUE(ReadIntField("2147483647", INT_MIN, INT_MAX, &value, &message));
    EXPECT_EQ(value, INT_MAX);
    // One past the top; wrapped to 32 bits it would be INT_MIN and pass the range.
    EXPECT_FALSE(ReadIntField("2147483648", INT_MIN, INT_MAX, &value, &message));
    EXPECT_EQ(message, "Please enter an integer between -2147483648 and 2147483647.");
}

}  // namespace
