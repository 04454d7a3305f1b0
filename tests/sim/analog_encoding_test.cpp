/*
 * Checks the conversion between volts and 16-bit converter counts in both directions. The scale
 * runs backwards: 0 V is count 32784, and a higher voltage gives a lower count. Fixed points pin
 * down each direction, and a sweep then ties the two together.
 */
#include "sim/analog_encoding.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct CountCase {
    double volts;
    std::uint16_t count;
};

class AnalogCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(AnalogCountTest, VoltsBecomeTheNearestCountWithinRange) {
    EXPECT_EQ(AnalogCountFromVolts(GetParam().volts), GetParam().count);
}

// The count is 32784 minus volts / kAnalogVoltsPerCount, rounded: 0.4 of a step gives 32783.6 and
// so 32784, where truncation would give 32783. NaN has a defined result too, the top count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalogCountTest,
    ::testing::Values(CountCase{0.0, 32784}, CountCase{2.566796955465587, 0},
                      CountCase{-2.5642132469635626, 65535}, CountCase{kAnalogVoltsPerCount, 32783},
                      CountCase{0.4 * kAnalogVoltsPerCount, 32784},  // rounds, not truncates
                      CountCase{0.6 * kAnalogVoltsPerCount, 32783},
                      CountCase{-0.6 * kAnalogVoltsPerCount, 32785},
                      CountCase{5.0, 0},  // beyond the converter's range: clamped
                      CountCase{-5.0, 65535}, CountCase{std::numeric_limits<double>::infinity(), 0},
                      CountCase{std::numeric_limits<double>::quiet_NaN(), 65535}));

TEST(AnalogConversionTest, ReceiverConversionMatchesTheKnownPoints) {
    EXPECT_DOUBLE_EQ(VoltsFromAnalogCount(32784), 0.0);
    EXPECT_DOUBLE_EQ(VoltsFromAnalogCount(0), 2.566796955465587);
    EXPECT_DOUBLE_EQ(VoltsFromAnalogCount(65535), -2.5642132469635626);
}

TEST(AnalogConversionTest, RoundTripIsWithinHalfACount) {
    // The sweep stays inside the converter's range, about -2.564 to 2.567 V, because clamped
    // values would break the half-count bound.
    for (double mv = -2500.0; mv <= 2500.0; mv += 0.37) {
        const double volts = mv / 1000.0;
        const double back = VoltsFromAnalogCount(AnalogCountFromVolts(volts));
        ASSERT_LE(std::fabs(back - volts), kAnalogVoltsPerCount / 2 + 1e-12) << mv << " mV";
    }
}

}  // namespace
