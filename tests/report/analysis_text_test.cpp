// The readable account of an analysis that analyze prints and the report shows.
#include "report/analysis_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Endpoint Ep(int number, double volumeMl, double potentialMv, double slope, double uncertaintyMl) {
    Endpoint ep;
    ep.number = number;
    ep.volumeMl = volumeMl;
    ep.potentialMv = potentialMv;
    ep.slopeMvPerMl = slope;
    ep.uncertaintyMl = uncertaintyMl;
    return ep;
}

// Builds a two-buffer calibration with the wanted slope: pH 7 reads 0 mV, and pH 4, three units
// lower, reads three slopes above it. For -59.16 that is 177.48 mV.
PhCalibrationUsed Calibration(double slopeMvPerPh) {
    PhCalibrationUsed used;
    used.buffers = {{4.0, 3.0 * -slopeMvPerPh}, {7.0, 0.0}};
    used.calibration = CalibratePh(used.buffers, used.options);
    return used;
}

TEST(DescribeAnalysis, EndpointLinesWithAndWithoutPh) {
    const std::vector<Endpoint> eps = {Ep(1, 12.3456, 250.34, 1234.4, 0.0041),
                                       Ep(2, 20.0, -5.06, -88.6, 0.0)};
    EXPECT_EQ(DescribeAnalysis(eps, nullptr, nullptr).endpoints,
              (Lines{"EP1: 12.346 ml, 250.3 mV, slope 1234 mV/ml (+/- 0.005 ml)",
                     "EP2: 20.000 ml, -5.1 mV, slope -89 mV/ml (+/- 0.000 ml)"}));
    const PhCalibrationUsed used = Calibration(-59.16);
    const ReadableAnalysis text = DescribeAnalysis(eps, nullptr, &used);
    EXPECT_EQ(text.endpoints[0],
              "EP1: 12.346 ml, 250.3 mV, pH 2.77, slope 1234 mV/ml (+/- 0.005 ml)");
    EXPECT_EQ(text.calibration,
              (Lines{"Calibration: slope 100.0 % of Nernst at 25 C, zero point 0.0 mV"}));
    EXPECT_TRUE(text.result.empty());
    EXPECT_EQ(DescribeAnalysis({}, nullptr, nullptr).endpoints, (Lines{"No endpoint found."}));
}

// An EP says what its volume is when the jump's shape matters: the EP itself of a lopsided
// jump, or an inflection whose claim reaches over the lopsided shape's EP.
TEST(DescribeAnalysis, AnEndpointSaysWhichShapeItsVolumeIs) {
    Endpoint lopsided = Ep(1, 10.0, 900.0, 5000.0, 0.004);
    lopsided.lopsided = true;
    Endpoint undecided = Ep(2, 20.0, 900.0, 5000.0, 0.03);
    undecided.shapeUndecided = true;
    const std::vector<Endpoint> eps = {lopsided, undecided};
    EXPECT_EQ(DescribeAnalysis(eps, nullptr, nullptr).endpoints,
              (Lines{"EP1: 10.000 ml, 900.0 mV, slope 5000 mV/ml (+/- 0.004 ml), lopsided jump: "
                     "the EP, not its steepest point",
                     "EP2: 20.000 ml, 900.0 mV, slope 5000 mV/ml (+/- 0.030 ml), maybe lopsided: "
                     "the inflection, its claim holding the EP"}));
}

// 150 mV over 3 pH is 50 mV/pH, 84.5 % of 59.15773: the line is shown, refused, and reads
// no pH at the EP.
TEST(DescribeAnalysis, AnElectrodeOutsideItsLimitsIsRefused) {
    const PhCalibrationUsed used = Calibration(-50.0);
    const std::vector<Endpoint> eps = {Ep(1, 12.3456, 250.34, 1234.4, 0.0041)};
    const ReadableAnalysis text = DescribeAnalysis(eps, nullptr, &used);
    EXPECT_EQ(text.calibration,
              (Lines{"Calibration: slope 84.5 % of Nernst at 25 C, zero point 0.0 mV",
                     "Calibration refused, no pH is read with it: The slope is 84.5 % of "
                     "Nernst; accepted are 95 to 102 %."}));
    EXPECT_EQ(text.endpoints, (Lines{"EP1: 12.346 ml, 250.3 mV, slope 1234 mV/ml (+/- 0.005 ml)"}));
    EXPECT_FALSE(PhAt(&used, 250.34).has_value());
    EXPECT_EQ(RefusalText(Calibration(-59.16).calibration), "");
}

// Two limits at once are both named, in one line.
TEST(DescribeAnalysis, EveryLimitRefusedIsNamed) {
    PhCalibrationUsed used;
    used.buffers = {{4.0, 2.0}, {7.0, 60.0}};  // 19.3 mV/pH the wrong way, 60 mV at pH 7
    used.calibration = CalibratePh(used.buffers, used.options);
    EXPECT_EQ(RefusalText(used.calibration),
              "Calibration refused, no pH is read with it: The slope is -32.7 % of Nernst (the "
              "potential rises with the pH: is the electrode connected the wrong way round?); "
              "accepted are 95 to 102 %. The zero point (the potential at pH 7) is 60.0 mV; "
              "accepted are -30 to 30 mV.");
}

// A sample warmer than the buffers is read with the slope at its temperature:
// 59.16 x 310.15 / 298.15 = 61.54 mV/pH; 250.34 mV is then pH 7 - 250.34 / 61.54 = 2.93.
TEST(DescribeAnalysis, TheSampleTemperatureSaysItsSlope) {
    PhCalibrationUsed used;
    used.buffers = {{4.0, 3.0 * 59.16}, {7.0, 0.0}};
    used.options.sampleTemperatureC = 37.0;
    used.calibration = CalibratePh(used.buffers, used.options);
    const std::vector<Endpoint> eps = {Ep(1, 12.3456, 250.34, 1234.4, 0.0041)};
    const ReadableAnalysis text = DescribeAnalysis(eps, nullptr, &used);
    EXPECT_EQ(text.calibration,
              (Lines{"Calibration: slope 100.0 % of Nernst at 25 C, zero point 0.0 mV",
                     "Sample at 37 C: slope -61.54 mV/pH"}));
    EXPECT_EQ(text.endpoints[0],
              "EP1: 12.346 ml, 250.3 mV, pH 2.93, slope 1234 mV/ml (+/- 0.005 ml)");
}

TEST(DescribeAnalysis, ResultLinesFromTheChosenEndpoint) {
    const std::vector<Endpoint> eps = {Ep(1, 5.0, 100.0, 500.0, 0.001),
                                       Ep(2, 10.0, 300.0, 500.0, 0.001)};
    const ResultReport second = ComputeResult(eps, 2, ResultSetup{}, {20.0, {}, 36.46});
    ASSERT_TRUE(second.error.empty()) << second.error;
    EXPECT_EQ(DescribeAnalysis(eps, &second, nullptr).result,
              (Lines{"Titrant used: 1.0000 mmol (EP2)", "Content: 0.050000 mol/l",
                     "Content: 1.8230 g/l"}));
    const ResultReport weighed = ComputeResult(eps, 1, ResultSetup{}, {{}, 0.25, {}});
    EXPECT_EQ(DescribeAnalysis(eps, &weighed, nullptr).result,
              (Lines{"Titrant used: 0.50000 mmol (EP1)", "Content: 2.0000 mmol/g"}));
    // No such EP, or an EP before the blank: no number, a reason, no result lines.
    const ResultReport missing = ComputeResult(eps, 3, ResultSetup{}, {});
    EXPECT_EQ(missing.error, "There is no EP3: the curve has 2 EPs.");
    EXPECT_TRUE(DescribeAnalysis(eps, &missing, nullptr).result.empty());
    ResultSetup blank;
    blank.blankMl = 6.0;
    EXPECT_FALSE(ComputeResult(eps, 1, blank, {}).error.empty());
}

TEST(AnalysisText, ClaimsAreRoundedUpAndDigitsKept) {
    EXPECT_EQ(ClaimMlText(0.004), "0.004");
    EXPECT_EQ(ClaimMlText(0.0041), "0.005");
    EXPECT_EQ(ClaimMlText(0.0001), "0.001");
    // Rounding carries into a new digit, and the count of decimals still follows the five digits
    // asked for before the carry.
    EXPECT_EQ(SignificantText(9.99996, 5), "10.000");
    EXPECT_EQ(SignificantText(0.0012345, 3), "0.00123");
    // Digits before the decimal point are kept even when there are more than asked for.
    EXPECT_EQ(SignificantText(123456.0, 3), "123456");
}

}  // namespace
