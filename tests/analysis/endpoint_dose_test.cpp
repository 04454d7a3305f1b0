#include "analysis/endpoint_dose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/titration_chemistry.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A potential that climbs 59.16 mV per decade as the volume nears 50 ml: the slope grows as
// 1 / (50 - V), as it does before an equivalence point.
double TowardsJumpMv(double volumeMl) {
    return -59.16 * std::log10(50.0 - volumeMl);
}

// With 0.01 to 1 ml, half the volume still needed, at most twice the last dose, 1 mV.
struct EndpointDoseCase {
    const char* name;
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    double targetMv;
    EndpointDirection direction;
    double expectedMl;
};

class NextEndpointDoseTest : public ::testing::TestWithParam<EndpointDoseCase> {};

TEST_P(NextEndpointDoseTest, ShrinksAsTheTargetNears) {
    const EndpointDoseCase& c = GetParam();
    EndpointDoseOptions options;
    options.targetMv = c.targetMv;
    options.direction = c.direction;
    const std::optional<double> doseMl = NextEndpointDoseMl(c.volumeMl, c.potentialMv, options);
    ASSERT_TRUE(doseMl.has_value());
    EXPECT_NEAR(*doseMl, c.expectedMl, 1e-6);
}

constexpr auto kRising = EndpointDirection::kRising;
constexpr auto kFalling = EndpointDirection::kFalling;

INSTANTIATE_TEST_SUITE_P(
    Cases, NextEndpointDoseTest,
    ::testing::Values(
        // 1 mV/ml and 198 mV to go: 198 ml needed, the largest dose.
        EndpointDoseCase{"FarFromTheTarget", {0, 1, 2}, {100, 101, 102}, 300, kRising, 1.0},
        // 10 mV/ml: 10 mV to go is 1 ml, half of it dosed; 4 mV is 0.4 ml; 1.5 mV 0.15 ml.
        EndpointDoseCase{"Near", {0, 1, 2}, {100, 110, 120}, 130, kRising, 0.5},
        EndpointDoseCase{"Nearer", {0, 1, 2}, {100, 110, 120}, 124, kRising, 0.2},
        EndpointDoseCase{"NearerStill", {0, 1, 2}, {100, 110, 120}, 121.5, kRising, 0.075},
        // 1000 mV/ml: 1.1 mV to go is 0.0011 ml, below the smallest dose.
        EndpointDoseCase{"SteepAtTheMinimum", {0, 0.01, 0.02}, {0, 10, 20}, 21.1, kRising, 0.01},
        // Within 1 mV before the target, or past it: no dose.
        EndpointDoseCase{"WithinTheTolerance", {0, 1, 2}, {100, 110, 120}, 121, kRising, 0.0},
        EndpointDoseCase{"PastTheTarget", {0, 1, 2}, {100, 110, 120}, 115, kRising, 0.0},
        // The same, the potential falling to its target.
        EndpointDoseCase{"FallingNear", {0, 1, 2}, {300, 290, 280}, 270, kFalling, 0.5},
        EndpointDoseCase{"FallingPast", {0, 1, 2}, {300, 290, 280}, 285, kFalling, 0.0},
        EndpointDoseCase{
            "FallingWithinTheTolerance", {0, 1, 2}, {300, 290, 280}, 279, kFalling, 0.0},
        // A rising potential never nears a falling target: no estimate, the largest dose the
        // growth limit allows (twice the last 0.25 ml).
        EndpointDoseCase{"MovingAway", {0, 0.25, 0.5}, {300, 310, 320}, 200, kFalling, 0.5},
        EndpointDoseCase{"Flat", {0, 0.25, 0.5}, {300, 300, 300}, 200, kFalling, 0.5},
        // No slope yet: the geometric mean of 0.01 and 1 ml; at the target already: none.
        EndpointDoseCase{"OnePoint", {0}, {100}, 300, kRising, 0.1},
        EndpointDoseCase{"OnePointAtTheTarget", {0}, {299.5}, 300, kRising, 0.0},
        // The slope doubles from 48 to 49.5 ml: the inverse slope reaches zero at 50 ml, the
        // steepest point, though the straight line sees 13.5 ml still to go. Half of the
        // 0.5 ml to 50 ml is dosed (the far target leaves it short by a part in 1e8), rising
        // or falling.
        EndpointDoseCase{"JumpAhead",
                         {48, 49, 49.5},
                         {TowardsJumpMv(48), TowardsJumpMv(49), TowardsJumpMv(49.5)},
                         500,
                         kRising,
                         0.25},
        EndpointDoseCase{"FallingJumpAhead",
                         {48, 49, 49.5},
                         {-TowardsJumpMv(48), -TowardsJumpMv(49), -TowardsJumpMv(49.5)},
                         -500,
                         kFalling,
                         0.25},
        // Noise of a few tenths of a mV on a flat stretch looks like a growing slope; it is
        // no jump, and the largest dose stays.
        EndpointDoseCase{"NoiseIsNoJump", {0, 1, 2}, {100, 100.02, 100.3}, 300, kRising, 1.0},
        // The repeated reading at 1 ml is averaged (110 mV); the failed one is dropped.
        EndpointDoseCase{"RepeatedAndFailedReadings",
                         {0, 1, 1, 1.5, 2},
                         {100, 108, 112, kNaN, 120},
                         130,
                         kRising,
                         0.5}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Targets short of the jump: with the slope doubling from 48 to 49.5 ml, the straight line
// through it would pass every one of them (it needs 0.58 ml to 49.9 ml); each dose stays
// short of the volume the curve needs, and gives at least a third of it.
TEST(NextEndpointDoseTest, BeforeAJumpStaysShortOfTheTarget) {
    const std::vector<double> volumeMl = {48, 49, 49.5};
    const std::vector<double> potentialMv = {TowardsJumpMv(48), TowardsJumpMv(49),
                                             TowardsJumpMv(49.5)};
    for (const double targetMl : {49.6, 49.8, 49.9, 49.95, 49.99}) {
        EndpointDoseOptions options;
        options.targetMv = TowardsJumpMv(targetMl);
        const double neededMl = targetMl - 49.5;
        const double doseMl = *NextEndpointDoseMl(volumeMl, potentialMv, options);
        EXPECT_LE(doseMl, std::max(neededMl, options.minDoseMl)) << "to " << targetMl << " ml";
        EXPECT_GE(doseMl, neededMl / 3.0) << "to " << targetMl << " ml";
    }
}

// A weak acid's buffer, 59.16 log10(V / (50 - V)) mV, read in 10 ml steps: its slope is
// least at 25 ml and grows again. From 40 ml the last two intervals alone see the jump near
// 82 ml and would dose the largest 10 ml, past 50 ml; the three together bend towards it, and
// the dose stays short of 49.5 ml and gives at least a third of the way.
TEST(NextEndpointDoseTest, PastABufferMiddleStaysShortOfTheJump) {
    const auto bufferMv = [](double v) { return 59.16 * std::log10(v / (50.0 - v)); };
    const std::vector<double> volumeMl = {10, 20, 30, 40};
    const std::vector<double> potentialMv = {bufferMv(10), bufferMv(20), bufferMv(30),
                                             bufferMv(40)};
    EndpointDoseOptions options;
    options.targetMv = bufferMv(49.5);
    options.maxDoseMl = 10.0;
    const double doseMl = *NextEndpointDoseMl(volumeMl, potentialMv, options);
    EXPECT_LE(doseMl, 9.5);
    EXPECT_GE(doseMl, 9.5 / 3.0);
}

// A far target with room for 5 ml doses: on a straight stretch the dose may double, but while
// the slope grows by more than the noise (12 mV after 10 mV per ml) it stays at the last 1 ml.
TEST(NextEndpointDoseTest, DosesDoNotGrowWhileAJumpIsAhead) {
    EndpointDoseOptions options;
    options.targetMv = 1000.0;
    options.maxDoseMl = 5.0;
    const std::vector<double> volumeMl = {0, 1, 2};
    const std::vector<double> straightMv = {100, 110, 120};
    const std::vector<double> growingMv = {100, 110, 122};
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, straightMv, options), 2.0, 1e-12);
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, growingMv, options), 1.0, 1e-12);
}

TEST(NextEndpointDoseOptionsTest, LimitsAndShareAreOptions) {
    const std::vector<double> volumeMl = {0, 1, 2};
    const std::vector<double> potentialMv = {100, 110, 120};  // 10 mV/ml
    EndpointDoseOptions options;
    options.targetMv = 130;  // 1 ml to go
    options.fraction = 1.0;
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, potentialMv, options), 1.0, 1e-12);
    options.maxDoseMl = 0.3;
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, potentialMv, options), 0.3, 1e-12);
    options.targetMv = 120.5;
    options.toleranceMv = 0.2;  // 0.5 mV to go is now short of the target: 0.05 ml
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, potentialMv, options), 0.05, 1e-12);
    options.minDoseMl = 0.08;
    EXPECT_NEAR(*NextEndpointDoseMl(volumeMl, potentialMv, options), 0.08, 1e-12);
}

struct BadOptionsCase {
    const char* name;
    EndpointDoseOptions options;
    const char* reason;
};

class EndpointDoseOptionsErrorTest : public ::testing::TestWithParam<BadOptionsCase> {};

TEST_P(EndpointDoseOptionsErrorTest, IsRefusedWithTheReason) {
    const BadOptionsCase& c = GetParam();
    EXPECT_NE(EndpointDoseOptionsError(c.options).find(c.reason), std::string::npos)
        << EndpointDoseOptionsError(c.options);
    const std::vector<double> volumeMl = {0, 1};
    const std::vector<double> potentialMv = {0, 10};
    EXPECT_FALSE(NextEndpointDoseMl(volumeMl, potentialMv, c.options).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointDoseOptionsErrorTest,
    ::testing::Values(
        BadOptionsCase{"NoTarget", {.targetMv = kNaN}, "target potential must be a number"},
        BadOptionsCase{"ZeroMinimum", {.minDoseMl = 0.0}, "minimum dose must be above 0 ml"},
        BadOptionsCase{
            "MaximumBelowMinimum", {.minDoseMl = 0.5, .maxDoseMl = 0.2}, "at least the minimum"},
        BadOptionsCase{"NegativeTolerance", {.toleranceMv = -1.0}, "0 mV or more"},
        BadOptionsCase{"NoShare", {.fraction = 0.0}, "above 0 and at most 1, not 0."},
        BadOptionsCase{"MoreThanNeeded", {.fraction = 1.5}, "at most 1, not 1.5."},
        BadOptionsCase{"ShrinkingGrowth", {.maxGrowth = 0.5}, "factor of 1 or more"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NextEndpointDoseTest, NoPointGivesNoDose) {
    EXPECT_FALSE(NextEndpointDoseMl({}, {}, EndpointDoseOptions{}).has_value());
    const std::vector<double> volumeMl = {0, 1};
    const std::vector<double> failed = {kNaN, kNaN};
    EXPECT_FALSE(NextEndpointDoseMl(volumeMl, failed, EndpointDoseOptions{}).has_value());
}

TEST(EndpointTargetTest, DirectionAndToleranceAtTheTarget) {
    EXPECT_EQ(DirectionToTarget(100, 200), EndpointDirection::kRising);
    EXPECT_EQ(DirectionToTarget(300, 200), EndpointDirection::kFalling);
    EXPECT_EQ(DirectionToTarget(200, 200), EndpointDirection::kRising);

    struct Reading {
        EndpointDirection direction;
        double potentialMv;
        bool reached;
    };
    const Reading readings[] = {
        {kRising, 199.0, true},   {kRising, 198.9, false},  {kRising, 250.0, true},
        {kFalling, 201.0, true},  {kFalling, 201.1, false}, {kFalling, 150.0, true},
        {kFalling, 250.0, false}, {kRising, 150.0, false},
    };
    for (const Reading& reading : readings) {
        EndpointDoseOptions options;
        options.targetMv = 200.0;
        options.direction = reading.direction;
        EXPECT_EQ(AtOrPastTarget(reading.potentialMv, options), reading.reached)
            << reading.potentialMv << " mV, "
            << (reading.direction == kRising ? "rising" : "falling");
    }
}

// Buffers 4.01 at 177 mV and 7 at 0 mV: -59.1973 mV/pH (100.06 % of Nernst at 25 C), so pH
// 8.2 is 1.2 times that below 0 mV; at 37 C the slope is 310.15 / 298.15 of it.
TEST(PotentialForPhTest, ReadsThePhTargetThroughTheCalibration) {
    const std::vector<PhBuffer> buffers = {{4.01, 177.0}, {7.0, 0.0}};
    const PhCalibration calibration = CalibratePh(buffers);
    ASSERT_TRUE(calibration.accepted);
    EXPECT_NEAR(*PotentialMvForPh(calibration, 8.2), -71.0368, 1e-4);
    EXPECT_NEAR(*PhFromMv(calibration, *PotentialMvForPh(calibration, 4.5)), 4.5, 1e-12);

    PhCalibrationOptions warm;
    warm.sampleTemperatureC = 37.0;
    EXPECT_NEAR(*PotentialMvForPh(CalibratePh(buffers, warm), 8.2), -73.8959, 1e-4);

    // 50 mV/pH is 84.5 % of Nernst: outside the limits, no target.
    const std::vector<PhBuffer> weak = {{4.0, 150.0}, {7.0, 0.0}};
    EXPECT_FALSE(PotentialMvForPh(CalibratePh(weak), 8.2).has_value());
    EXPECT_FALSE(PotentialMvForPh(PhCalibration{}, 8.2).has_value());
}

}  // namespace

namespace {

// Whole runs of the dose choice on the simulator's exact chemistry: each dose rounded to the
// burette's 0.001 ml, each reading the equilibrium potential. The volume that reaches the
// target comes from bisection on the same balance, apart from the dose choice. Every run
// stops at or past the target (by the tolerance) and at most one minimum dose beyond that
// volume, whatever the largest and the smallest dose.
struct ChemistryCase {
    const char* name;
    SampleKind kind;
    double pKa1, pKa2;
    double targetPh;
};

class EndpointDoseOnChemistryTest : public ::testing::TestWithParam<ChemistryCase> {};

TEST_P(EndpointDoseOnChemistryTest, StopsWithinOneMinimumDosePastTheTarget) {
    const ChemistryCase& c = GetParam();
    TitrationChemistry chemistry;
    chemistry.kind = c.kind;
    chemistry.pKa1 = c.pKa1;
    chemistry.pKa2 = c.pKa2;
    const double targetMv = PotentialMvAtPh(chemistry, c.targetPh);
    const auto curveMv = [&](double v) { return EquilibriumPotentialMv(chemistry, v); };
    const bool rising = curveMv(200.0) > curveMv(0.0);
    double lowMl = 0.0;
    double highMl = 200.0;
    for (int i = 0; i < 200; ++i) {
        const double middleMl = (lowMl + highMl) / 2.0;
        if ((curveMv(middleMl) < targetMv) == rising) {
            lowMl = middleMl;
        } else {
            highMl = middleMl;
        }
    }
    const double targetMl = (lowMl + highMl) / 2.0;

    for (const double maxDoseMl : {1.0, 5.0, 10.0}) {
        for (const double minDoseMl : {0.01, 0.05}) {
            EndpointDoseOptions options;
            options.targetMv = targetMv;
            options.minDoseMl = minDoseMl;
            options.maxDoseMl = maxDoseMl;
            std::vector<double> volumeMl = {0.0};
            std::vector<double> potentialMv = {curveMv(0.0)};
            options.direction = DirectionToTarget(potentialMv[0], targetMv);
            int doses = 0;
            for (; doses < 1000; ++doses) {
                const double doseMl = *NextEndpointDoseMl(volumeMl, potentialMv, options);
                if (doseMl == 0.0) {
                    break;
                }
                volumeMl.push_back(volumeMl.back() + std::round(doseMl * 1000.0) / 1000.0);
                potentialMv.push_back(curveMv(volumeMl.back()));
            }
            EXPECT_LT(doses, 1000);
            EXPECT_LE(volumeMl.back(), targetMl + minDoseMl + 1e-9)
                << maxDoseMl << " to " << minDoseMl << " ml, the target at " << targetMl;
            EXPECT_GE((potentialMv.back() - targetMv) * (rising ? 1.0 : -1.0),
                      -kEndpointToleranceMv);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, EndpointDoseOnChemistryTest,
    ::testing::Values(ChemistryCase{"StrongToPh4", SampleKind::Strong, 4.76, 9.0, 4.0},
                      ChemistryCase{"StrongToPh7", SampleKind::Strong, 4.76, 9.0, 7.0},
                      ChemistryCase{"StrongToPh8_2", SampleKind::Strong, 4.76, 9.0, 8.2},
                      ChemistryCase{"StrongToPh10", SampleKind::Strong, 4.76, 9.0, 10.0},
                      ChemistryCase{"AceticToPh8_2", SampleKind::Weak, 4.76, 9.0, 8.2},
                      ChemistryCase{"AceticToPh9", SampleKind::Weak, 4.76, 9.0, 9.0},
                      ChemistryCase{"Pka7ToPh8_2", SampleKind::Weak, 7.0, 9.0, 8.2},
                      ChemistryCase{"DiproticToPh4_5", SampleKind::Diprotic, 2.0, 7.0, 4.5},
                      ChemistryCase{"DiproticToPh8_2", SampleKind::Diprotic, 2.0, 6.0, 8.2},
                      ChemistryCase{"CarbonateToPh8_3", SampleKind::Carbonate, 4.76, 9.0, 8.3},
                      ChemistryCase{"CarbonateToPh4_5", SampleKind::Carbonate, 4.76, 9.0, 4.5},
                      ChemistryCase{"CarbonateToPh4_3", SampleKind::Carbonate, 4.76, 9.0, 4.3}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
