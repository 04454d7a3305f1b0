/*
 * Checks the straight line of electrode potential against pH that CalibratePh fits through two to
 * five buffers, and the reading of potentials through it by PhFromMv. A calibration can end in
 * three ways: refused input gives an error and no line, a line outside its limits is kept with its
 * failures but not accepted, and an accepted line gives pH values. The table-driven suites take
 * these outcomes in turn, with expected numbers and messages written out in the tables instead of
 * being computed by the code under test. The single tests cover the theoretical slope, each limit
 * as an option, the sample's own temperature and a potential that is not a number.
 */
#include "analysis/ph_calibration.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Stands in for a bad pH, potential, temperature or limit in the refusal cases. Each ordered
// comparison with a NaN is false, so a check written as "below the least or above the most" would
// let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TheoreticalSlopeTest, FollowsTheAbsoluteTemperature) {
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(25.0), 59.1577, 1e-4);
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(0.0), 54.1973, 1e-4);
    EXPECT_NEAR(TheoreticalSlopeMvPerPh(37.0), 61.5387, 1e-4);
}

// Worked values, worked out apart from the code (least squares by hand).
struct CalibrationCase {
    const char* name;
    std::vector<PhBuffer> buffers;
    // The buffers' temperature, which sets the theoretical slope that the percentage is taken of.
    double temperatureC;
    // Signed: negative when the potential falls with rising pH, as it should.
    double slopeMvPerPh;
    // Per cent of the theoretical slope with the sign turned, so a falling line is positive: -59.0
    // against 59.1577 gives 99.73, and +59.0 gives -99.73.
    double slopePercent;
    // The line's potential at pH 7, not the pH at 0 mV. For the two buffers at 37 C it is 184 -
    // 59.038462 x (7 - 4.01) = 7.475 mV.
    double zeroPointMv;
    // The largest distance of a buffer from the line, without sign. It is 0 for two buffers, since
    // the line passes through both.
    double maxResidualMv;
    bool accepted;
};

class PhCalibrationTest : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(PhCalibrationTest, GivesTheLineAndItsVerdict) {
    const CalibrationCase& c = GetParam();
    PhCalibrationOptions options;
    options.temperatureC = c.temperatureC;
    const PhCalibration calibration = CalibratePh(c.buffers, options);
    // Ok() says only that a line was worked out. It holds for the tired and the backwards
    // electrode too, whose verdict is in accepted.
    ASSERT_TRUE(calibration.Ok()) << calibration.error;
    EXPECT_NEAR(calibration.slopeMvPerPh, c.slopeMvPerPh, 1e-5);
    EXPECT_NEAR(calibration.slopePercent, c.slopePercent, 1e-5);
    EXPECT_NEAR(calibration.zeroPointMv, c.zeroPointMv, 1e-5);
    EXPECT_NEAR(calibration.maxResidualMv, c.maxResidualMv, 1e-5);
    EXPECT_EQ(calibration.accepted, c.accepted);
    // Reading the buffers back through the line gives their pH within the residual; a
    // calibration outside its limits reads none.
    for (const PhBuffer& buffer : c.buffers) {
        const std::optional<double> ph = PhFromMv(calibration, buffer.potentialMv);
        ASSERT_EQ(ph.has_value(), c.accepted);
        if (ph) {
            // The residual in mV divided by the slope is the same distance in pH: 0.257332 /
            // 58.599857 = 0.0044 pH for three buffers. The extra 1e-6 leaves room for rounding
            // where the residual is 0.
            EXPECT_NEAR(*ph, buffer.ph, c.maxResidualMv / std::fabs(c.slopeMvPerPh) + 1e-6);
        }
    }
}

// The last argument names each test after its case. GoogleTest wants these names unique within the
// suite and made of letters and digits, so a new case needs such a name.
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
    const std::vector<PhBuffer> buffers = {{4.00, 160.0}, {7.00, 2.0}};  // 89 %
    PhCalibrationOptions options;
    options.minSlopePercent = 85.0;
    EXPECT_TRUE(CalibratePh(buffers, options).accepted);
    EXPECT_TRUE(PhFromMv(CalibratePh(buffers, options), 2.0).has_value());
    // The slope is 158 / 3 = 52.67 mV/pH, 89.03 % of theory, so it lies between the two lower
    // limits tried here.
    options.minSlopePercent = 90.0;
    EXPECT_FALSE(CalibratePh(buffers, options).accepted);
}

// Each limit by itself, at its edges, and all three at once: the verdict, which limits
// failed, the reasons word for word (worked by hand: 0.198416 x 298.15 = 59.15773 mV/pH at
// 25 C), and no pH from a refused line.
struct LimitCase {
    const char* name;
    std::vector<PhBuffer> buffers;
    // In the order slope, zero point, buffer residual, because the failures are compared by
    // position. Empty means the line is accepted.
    std::vector<PhLimit> failed;
    // Goes with failed index by index, so both lists must have the same length.
    std::vector<const char*> reasons;
};

class PhLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PhLimitTest, RefusesOutsideEachLimitAndSaysWhy) {
    const LimitCase& c = GetParam();
    // No options are passed, so the cases rest on the defaults: 95 to 102 %, 30 mV either side of
    // zero and 3 mV from the line, at 25 C. Changing a default changes verdicts and messages here.
    const PhCalibration calibration = CalibratePh(c.buffers);
    ASSERT_TRUE(calibration.Ok()) << calibration.error;
    EXPECT_EQ(calibration.accepted, c.failed.empty());
    // Must stop the test on a mismatch, since the loop below indexes failures by the expected
    // count.
    ASSERT_EQ(calibration.failures.size(), c.failed.size());
    for (std::size_t i = 0; i < c.failed.size(); ++i) {
        EXPECT_EQ(calibration.failures[i].limit, c.failed[i]);
        EXPECT_EQ(calibration.failures[i].reason, c.reasons[i]);
        EXPECT_TRUE(calibration.Failed(c.failed[i]));
    }
    // Reads the second buffer's potential, a finite number, so only the verdict can withhold the
    // pH. Each case therefore needs at least two buffers.
    EXPECT_EQ(PhFromMv(calibration, c.buffers[1].potentialMv).has_value(), c.failed.empty());
}

// Messages count buffers from 1, whereas worstBuffer counts from 0: this same buffer is index 1
// there.
const char* const kOneBufferOff =
    "Buffer 2 (pH 7.00) lies 6.7 mV (0.11 pH) off the line; accepted are at most 3 mV.";

// A value right on a zero-point limit is accepted. The verdict uses the unrounded value and only
// the message is rounded, so 102.0154 % is refused although it reads "102.0 %", and 4.53 x 2 / 3 =
// 3.02 mV although it reads "3.0 mV".
INSTANTIATE_TEST_SUITE_P(
    Cases, PhLimitTest,
    ::testing::Values(
        // 1.065 mV over 3 pH: 0.355 / 59.15773 = 0.6 %, a dead electrode; read with it, a
        // potential of 100 mV would be pH -275.
        LimitCase{"SlopeOfAFewPercent",
                  {{4.0, 1.065}, {7.0, 0.0}},
                  {PhLimit::kSlope},
                  {"The slope is 0.6 % of Nernst; accepted are 95 to 102 %."}},
        LimitCase{"Reversed",
                  {{4.0, -177.0}, {7.0, 0.0}},
                  {PhLimit::kSlope},
                  {"The slope is -99.7 % of Nernst (the potential rises with the pH: is the "
                   "electrode connected the wrong way round?); accepted are 95 to 102 %."}},
        // 159.73 / 3 = 53.2433 mV/pH: 90.0 %.
        LimitCase{"NinetyPercent",
                  {{4.0, 159.73}, {7.0, 0.0}},
                  {PhLimit::kSlope},
                  {"The slope is 90.0 % of Nernst; accepted are 95 to 102 %."}},
        LimitCase{"SlopeJustAboveTheLeast", {{4.0, 168.6}, {7.0, 0.0}}, {}, {}},  // 95.0003 %
        LimitCase{"SlopeJustBelowTheLeast",
                  {{4.0, 168.3}, {7.0, 0.0}},  // 94.83 %
                  {PhLimit::kSlope},
                  {"The slope is 94.8 % of Nernst; accepted are 95 to 102 %."}},
        LimitCase{"SlopeJustBelowTheLargest", {{4.0, 181.02}, {7.0, 0.0}}, {}, {}},  // 101.9985
        LimitCase{"SlopeJustAboveTheLargest",
                  {{4.0, 181.05}, {7.0, 0.0}},  // 102.0154 %
                  {PhLimit::kSlope},
                  {"The slope is 102.0 % of Nernst; accepted are 95 to 102 %."}},
        LimitCase{"ZeroPoint60MvOff",
                  {{4.0, 237.0}, {7.0, 60.0}},
                  {PhLimit::kZeroPoint},
                  {"The zero point (the potential at pH 7) is 60.0 mV; accepted are -30 to 30 "
                   "mV."}},
        LimitCase{"ZeroPoint60MvBelow",
                  {{4.0, 117.0}, {7.0, -60.0}},
                  {PhLimit::kZeroPoint},
                  {"The zero point (the potential at pH 7) is -60.0 mV; accepted are -30 to 30 "
                   "mV."}},
        LimitCase{"ZeroPointOnTheLimit", {{4.0, 207.0}, {7.0, 30.0}}, {}, {}},
        LimitCase{"ZeroPointOnTheLowerLimit", {{4.0, 147.0}, {7.0, -30.0}}, {}, {}},
        LimitCase{"ZeroPointJustOutside",
                  {{4.0, 207.3}, {7.0, 30.3}},
                  {PhLimit::kZeroPoint},
                  {"The zero point (the potential at pH 7) is 30.3 mV; accepted are -30 to 30 "
                   "mV."}},
        // The middle buffer 10 mV high: the line rises 10/3 mV, so it lies 6.67 mV above it
        // and the outer two 3.33 mV below; 6.67 / 59 = 0.11 pH.
        LimitCase{"OneBuffer10MvOff",
                  {{4.0, 177.0}, {7.0, 10.0}, {10.0, -177.0}},
                  {PhLimit::kBufferResidual},
                  {kOneBufferOff}},
        // An outer buffer 10 mV off tilts the line instead (58.667 mV/pH, 99.2 %): the
        // middle one is left 3.33 mV off it (0.06 pH), the outer ones 1.67 mV.
        LimitCase{"OuterBuffer10MvOff",
                  {{4.0, 181.0}, {7.0, 0.0}, {10.0, -171.0}},
                  {PhLimit::kBufferResidual},
                  {"Buffer 2 (pH 7.00) lies 3.3 mV (0.06 pH) off the line; accepted are at "
                   "most 3 mV."}},
        LimitCase{"ResidualJustInside", {{4.0, 177.0}, {7.0, 4.47}, {10.0, -177.0}}, {}, {}},
        LimitCase{"ResidualJustOutside",
                  {{4.0, 177.0}, {7.0, 4.53}, {10.0, -177.0}},  // 3.02 mV
                  {PhLimit::kBufferResidual},
                  {"Buffer 2 (pH 7.00) lies 3.0 mV (0.05 pH) off the line; accepted are at "
                   "most 3 mV."}},
        // 160 mV over 6 pH: 53.333 mV/pH, 90.2 %; the line passes 64 mV at pH 7, 8 mV
        // below the middle buffer (0.15 pH).
        LimitCase{"AllThree",
                  {{4.0, 220.0}, {7.0, 72.0}, {10.0, -100.0}},
                  {PhLimit::kSlope, PhLimit::kZeroPoint, PhLimit::kBufferResidual},
                  {"The slope is 90.2 % of Nernst; accepted are 95 to 102 %.",
                   "The zero point (the potential at pH 7) is 64.0 mV; accepted are -30 to 30 "
                   "mV.",
                   "Buffer 2 (pH 7.00) lies 8.0 mV (0.15 pH) off the line; accepted are at "
                   "most 3 mV."}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PhLimitTest, EachLimitIsAnOption) {
    const std::vector<PhBuffer> zeroOff = {{4.0, 237.0}, {7.0, 60.0}};
    const std::vector<PhBuffer> bufferOff = {{4.0, 177.0}, {7.0, 10.0}, {10.0, -177.0}};
    PhCalibrationOptions options;
    // Exactly the offset of zeroOff, so the limit itself still passes. The options are changed
    // step by step, and this value stays in force for the checks below.
    options.maxZeroOffsetMv = 60.0;
    EXPECT_TRUE(CalibratePh(zeroOff, options).accepted);
    // The middle buffer is 10 - 10 / 3 = 6.67 mV off, between the 6.5 refused here and the 7.0
    // accepted next.
    options.maxBufferResidualMv = 6.5;
    EXPECT_FALSE(CalibratePh(bufferOff, options).accepted);
    options.maxBufferResidualMv = 7.0;
    EXPECT_TRUE(CalibratePh(bufferOff, options).accepted);
    const PhCalibration calibration = CalibratePh(bufferOff, options);
    EXPECT_EQ(calibration.worstBuffer, 1);
    EXPECT_NEAR(calibration.maxResidualMv, 20.0 / 3.0, 1e-9);
    // The residual in pH is divided by the fitted slope, 354 mV over 6 pH = 59, not by the
    // theoretical 59.16.
    EXPECT_NEAR(calibration.maxResidualPh, 20.0 / 3.0 / 59.0, 1e-9);
    // Two buffers always lie on their line: there is no worst one.
    EXPECT_EQ(CalibratePh(zeroOff, options).worstBuffer, -1);
}

// The sample's slope follows its absolute temperature and turns about the zero point at pH 7:
// 59 mV/pH at 25 C is 59 x 310.15 / 298.15 = 61.37464 mV/pH at 37 C.
TEST(PhSampleTemperatureTest, ScalesTheSlopeAboutTheZeroPoint) {
    PhCalibrationOptions options;
    // Only the sample is warmer; the buffers stay at the default 25 C.
    options.sampleTemperatureC = 37.0;
    const PhCalibration centred =
        CalibratePh(std::vector<PhBuffer>{{4.0, 177.0}, {7.0, 0.0}}, options);
    ASSERT_TRUE(centred.accepted);
    EXPECT_NEAR(centred.sampleSlopeMvPerPh, -61.374644, 1e-6);
    EXPECT_EQ(centred.sampleTemperatureC, 37.0);
    EXPECT_NEAR(centred.slopeMvPerPh, -59.0, 1e-12) << "the buffers' line stays";
    EXPECT_NEAR(*PhFromMv(centred, -100.0), 7.0 + 100.0 / 61.374644, 1e-6);  // 8.629337
    // With a zero point of 10 mV: 10 mV is pH 7 at any temperature.
    const PhCalibration offset =
        CalibratePh(std::vector<PhBuffer>{{4.0, 187.0}, {7.0, 10.0}}, options);
    EXPECT_NEAR(*PhFromMv(offset, 10.0), 7.0, 1e-12);
    // 110 mV below the zero point: 7 + 110 / 61.374644 = 8.792271.
    EXPECT_NEAR(*PhFromMv(offset, -100.0), 8.792271, 1e-6);
    // The slope percent is judged at the buffers' temperature, not the sample's.
    EXPECT_NEAR(offset.slopePercent, 59.0 / 59.157730 * 100.0, 1e-4);
    // Without a sample temperature the sample has the buffers'.
    const PhCalibration same = CalibratePh(std::vector<PhBuffer>{{4.0, 177.0}, {7.0, 0.0}});
    EXPECT_EQ(same.sampleSlopeMvPerPh, same.slopeMvPerPh);
    EXPECT_EQ(same.sampleTemperatureC, 25.0);
    EXPECT_NEAR(*PhFromMv(same, -100.0), 7.0 + 100.0 / 59.0, 1e-12);
}

struct RefusalCase {
    const char* name;
    std::vector<PhBuffer> buffers;
    PhCalibrationOptions options;
    // A part of the expected error, found anywhere in it; some cases give the whole sentence.
    const char* reasonHas;
};

class PhCalibrationRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PhCalibrationRefusalTest, GivesAReasonAndNoLine) {
    const RefusalCase& c = GetParam();
    const PhCalibration calibration = CalibratePh(c.buffers, c.options);
    ASSERT_FALSE(calibration.Ok());
    EXPECT_NE(calibration.error.find(c.reasonHas), std::string::npos) << calibration.error;
    EXPECT_FALSE(calibration.accepted);
    // A refused calibration keeps its slope at 0, so no half-computed line is left for a caller to
    // use.
    EXPECT_EQ(calibration.slopeMvPerPh, 0.0);
    EXPECT_FALSE(PhFromMv(calibration, 0.0).has_value());
}

// This helper and the next three change only the options they name, so a case is refused for its
// own reason and not for another setting.
PhCalibrationOptions AtC(double temperatureC) {
    PhCalibrationOptions options;
    options.temperatureC = temperatureC;
    return options;
}

PhCalibrationOptions SampleAtC(double temperatureC) {
    PhCalibrationOptions options;
    options.sampleTemperatureC = temperatureC;
    return options;
}

// Takes the zero-point limit first, then the residual limit. Both are always set, so a case
// testing one passes the usual value, 30 or 3, for the other.
PhCalibrationOptions Limits(double maxZeroOffsetMv, double maxBufferResidualMv) {
    PhCalibrationOptions options;
    options.maxZeroOffsetMv = maxZeroOffsetMv;
    options.maxBufferResidualMv = maxBufferResidualMv;
    return options;
}

PhCalibrationOptions Range(double minPercent, double maxPercent) {
    PhCalibrationOptions options;
    options.minSlopePercent = minPercent;
    options.maxSlopePercent = maxPercent;
    return options;
}

// Gives an accepted line with default options, so a case built on it can only be refused for its
// options.
const std::vector<PhBuffer> kTwoGood = {{4.0, 177.0}, {7.0, 0.0}};

// Messages number the buffers from 1. In SamePh the equal pH values are not neighbours, so
// comparing each buffer with the next one alone would miss them.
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
        RefusalCase{"RangeBackwards", kTwoGood, Range(102.0, 95.0), "not a range"},
        RefusalCase{"SampleTooHot", kTwoGood, SampleAtC(120.0),
                    "The sample temperature must lie between 0 and 100 C, not 120."},
        RefusalCase{"SampleNaN", kTwoGood, SampleAtC(kNaN), "sample temperature"},
        RefusalCase{"NegativeZeroLimit", kTwoGood, Limits(-1.0, 3.0),
                    "The zero point's accepted offset must be 0 mV or more, not -1."},
        RefusalCase{"NaNResidualLimit", kTwoGood, Limits(30.0, kNaN),
                    "A buffer's accepted distance from the line must be 0 mV or more"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PhFromMvTest, RefusesANonNumber) {
    const PhCalibration calibration = CalibratePh(kTwoGood);
    ASSERT_TRUE(calibration.Ok());
    EXPECT_FALSE(PhFromMv(calibration, kNaN).has_value());
    // The same calibration reads a finite potential, -59 mV being one pH above 7, so the refusal
    // before it came from the NaN.
    EXPECT_NEAR(*PhFromMv(calibration, -59.0), 8.0, 1e-12);
}

}  // namespace
