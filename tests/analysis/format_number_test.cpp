// Numbers with a chosen count of decimals, rounded as on paper.
#include "analysis/format_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FormatDecimals, RoundsHalfAwayFromZeroOnTheDecimalValue) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        // 2.345 is stored as 2.34499999999999997...: its binary expansion would round down,
        // its 15 digits (2.34500000000000) round up, as the chemist rounds 2.345.
        {2.345, 2, "2.35"},
        {-2.345, 2, "-2.35"},
        {2.3449, 2, "2.34"},
        {1.0005, 3, "1.001"},  // 1.000499999... in binary
        {0.125, 2, "0.13"},    // exact in binary: a true half, away from zero
        {2.5, 0, "3"},
        {-0.5, 0, "-1"},
        {9.995, 2, "10.00"},  // the carry reaches the whole part
        {99.96, 1, "100.0"},
        {123.456, 0, "123"},
        {0.004, 2, "0.00"},
        {-0.004, 2, "0.00"},  // no minus on a zero
        {1e-7, 3, "0.000"},
        {0.000123456, 10, "0.0001234560"},
        {1234567.891, 2, "1234567.89"},
        {1e20, 1, "100000000000000000000.0"},
        {3.0, 4, "3.0000"},
        {0.0, 0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDecimals(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    }
    EXPECT_EQ(FormatDecimals(std::numeric_limits<double>::infinity(), 2), "inf");
}

TEST(ParsePlainDecimal, TakesWhatAPersonTypes) {
    double value = 0.0;
    for (const auto& [text, expected] :
         {std::pair{"8.2", 8.2}, {"-250", -250.0}, {"12.", 12.0}, {".5", 0.5}, {"0", 0.0}}) {
        EXPECT_TRUE(ParsePlainDecimal(text, &value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    for (const char* text : {"", "-", ".", "1,5", "1e3", "+1", "inf", "nan", "1.2.3", " 1", "1-"}) {
        value = 7.0;
        EXPECT_FALSE(ParsePlainDecimal(text, &value)) << text;
        EXPECT_EQ(value, 7.0) << text;
    }
}

}  // namespace
