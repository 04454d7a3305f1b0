/*
 * Checks the straight line that CalibratePh fits through pH buffers, the verdict on its slope, and
 * the way back from millivolts to pH through PhFromMv. Two outcomes are kept apart throughout:
 * Ok() says that a line exists, while accepted says that its slope lies in the allowed percentage
 * range. A poor electrode therefore gives a usable line with accepted false, whereas bad input
 * gives an error text, a zero slope and no pH.
 */
#include "analysis/ph_calibration.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The slope is proportional to the temperature in kelvin: 59.1577 / 298.15, 54.1973 / 273.15 and
// 61.5387 / 310.15 all come to about 0.198416 mV per pH and kelvin.
TEST(TheoreticalSlopeTest, FollowsTheAbsoluteTemperature) {
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(25.0), 59.1577, 1e-4);
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(0.0), 54.1973, 1e-4);
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(37.0), 61.5387, 1e-4);
}

// Worked values, worked out apart from the code (least squares by hand).
struct CalibrationCase {
    const char* name;
    std::vector<PhBuffer> buffers;
    double temperatureC;
    double slopeMvPerPh;
    // Positive for a line that falls with pH: -59 mV per pH against a theoretical 59.1577 at 25 °C
    // is 99.733 %.
    double slopePercent;
    // The line's potential at pH 7, not at pH 0. In TwoBuffersAt37CJustAccepted it is 184 -
    // 59.038462 * (7 - 4.01) = 7.475 mV.
    double zeroPointMv;
    // The largest distance of a buffer from the line, without sign. In ThreeBuffers it is the
    // middle one: -4.0 against -3.742668 gives 0.257332. Two buffers always lie on their line, so
    // it is 0 there.
    double maxResidualMv;
    bool accepted;
};

class PhCalibrationTest : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(PhCalibrationTest, GivesTheLineAndItsVerdict) {
    const CalibrationCase& c = GetParam();
    PhCalibrationOptions options;
    // The slope limits keep their defaults, so the accepted column depends on them: the cases need
    // a minimum above 89.03 % and no higher than 95.94 %.
    options.temperatureC = c.temperatureC;
    const PhCalibration calibration = CalibratePh(c.buffers, options);
    ASSERT_TRUE(calibration.Ok()) << calibration.error;
    EXPECT_NEAR(calibration.slopeMvPerPh, c.slopeMvPerPh, 1e-5);
    EXPECT_NEAR(calibration.slopePercent, c.slopePercent, 1e-5);
    EXPECT_NEAR(calibration.zeroPointMv, c.zeroPointMv, 1e-5);
    EXPECT_NEAR(calibration.maxResidualMv, c.maxResidualMv, 1e-5);
    EXPECT_EQ(calibration.accepted, c.accepted);
    // Reading the buffers back through the line gives their pH within the residual.
    for (const PhBuffer& buffer : c.buffers) {
        const std::optional<double> ph = PhFromMv(calibration, buffer.potentialMv);
        ASSERT_TRUE(ph.has_value());
        // Dividing millivolts by the slope turns the residual into pH: 0.257332 / 58.6 is about
        // 0.0044 in ThreeBuffers. The slope is negative for a normal electrode, so its absolute
        // value is needed to keep the tolerance positive.
        EXPECT_NEAR(*ph, buffer.ph, c.maxResidualMv / std::fabs(c.slopeMvPerPh) + 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhCalibrationTest,
    ::testing::Values(
        CalibrationCase{
            "TwoBuffers", {{4.00, 177.0}, {7.00, 0.0}}, 25.0, -59.0, 99.733373, 0.0, 0.0, true},
        CalibrationCase{"ThreeBuffers",
                        {{4.01, 171.6}, {7.00, -4.0}, {10.01, -180.0}},
                        25.0,
                        -58.599857,
                        99.056973,
                        -3.742668,
                        0.257332,
                        true},
        CalibrationCase{
            "FiveBuffersAt20C",
            {{1.68, 313.0}, {4.01, 176.0}, {6.86, 8.5}, {9.18, -127.0}, {12.45, -318.0}},
            20.0,
            -58.588885,
            100.727636,
            0.891423,
            0.593867,
            true},
        CalibrationCase{"TwoBuffersAt37CJustAccepted",
                        {{4.01, 184.0}, {9.21, -123.0}},
                        37.0,
                        -59.038462,
                        95.937093,
                        7.475,
                        0.0,
                        true},
        CalibrationCase{"TiredElectrode",
                        {{4.00, 160.0}, {7.00, 2.0}},
                        25.0,
                        -52.666667,
                        89.027531,
                        2.0,
                        0.0,
                        false},
        CalibrationCase{"WiredBackwards",
                        {{4.00, -177.0}, {7.00, 0.0}},
                        25.0,
                        59.0,
                        -99.733373,
                        0.0,
                        0.0,
                        false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PhCalibrationRangeTest, TheAcceptanceRangeIsAnOption) {
    // The buffers of TiredElectrode, which the default limits turn down. Their slope lies between
    // the two minimums tried here, so only the option can change the verdict.
    const std::vector<PhBuffer> buffers = {{4.00, 160.0}, {7.00, 2.0}};  // 89 %
    PhCalibrationOptions options;
    options.minSlopePercent = 85.0;
    EXPECT_TRUE(CalibratePh(buffers, options).accepted);
    options.minSlopePercent = 90.0;
    EXPECT_FALSE(CalibratePh(buffers, options).accepted);
}

struct RefusalCase {
    const char* name;
    std::vector<PhBuffer> buffers;
    PhCalibrationOptions options;
    // A part of the error text that must appear, so the rest of the wording may change without
    // breaking the case.
    const char* reasonHas;
};

class PhCalibrationRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PhCalibrationRefusalTest, GivesAReasonAndNoLine) {
    const RefusalCase& c = GetParam();
    const PhCalibration calibration = CalibratePh(c.buffers, c.options);
    ASSERT_FALSE(calibration.Ok());
    EXPECT_NE(calibration.error.find(c.reasonHas), std::string::npos) << calibration.error;
    EXPECT_FALSE(calibration.accepted);
    EXPECT_EQ(calibration.slopeMvPerPh, 0.0);
    EXPECT_FALSE(PhFromMv(calibration, 0.0).has_value());
}

PhCalibrationOptions AtC(double temperatureC) {
    PhCalibrationOptions options;
    options.temperatureC = temperatureC;
    return options;
}

PhCalibrationOptions Range(double minPercent, double maxPercent) {
    PhCalibrationOptions options;
    options.minSlopePercent = minPercent;
    options.maxSlopePercent = maxPercent;
    return options;
}

const std::vector<PhBuffer> kTwoGood = {{4.0, 177.0}, {7.0, 0.0}};

// The messages count buffers from 1: in SamePh the repeated pH 4.0 at indices 0 and 2 is reported
// as buffers 1 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhCalibrationRefusalTest,
    ::testing::Values(
        RefusalCase{"NoBuffer", {}, {}, "2 to 5 buffers, not 0"},
        RefusalCase{"OneBuffer", {{7.0, 0.0}}, {}, "2 to 5 buffers, not 1"},
        RefusalCase{"SixBuffers",
                    {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}},
                    {},
                    "2 to 5 buffers, not 6"},
        RefusalCase{"SamePh", {{4.0, 177.0}, {7.0, 0.0}, {4.0, 170.0}}, {}, "Buffers 1 and 3"},
        RefusalCase{"NaNPotential", {{4.0, 177.0}, {7.0, kNaN}}, {}, "Buffer 2"},
        RefusalCase{"NaNPh", {{kNaN, 177.0}, {7.0, 0.0}}, {}, "Buffer 1"},
        RefusalCase{"NaNTemperature", kTwoGood, AtC(kNaN), "temperature"},
        RefusalCase{"BoilingTemperature", kTwoGood, AtC(120.0), "not 120"},
        RefusalCase{"RangeBackwards", kTwoGood, Range(102.0, 95.0), "not a range"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PhFromMvTest, RefusesANonNumber) {
    const PhCalibration calibration = CalibratePh(kTwoGood);
    ASSERT_TRUE(calibration.Ok());
    EXPECT_FALSE(PhFromMv(calibration, kNaN).has_value());
    // The line has slope -59 and 0 mV at pH 7, so -59 mV reads as 7 + (-59 - 0) / -59 = 8.
    EXPECT_NEAR(*PhFromMv(calibration, -59.0), 8.0, 1e-12);
}

}  // namespace
