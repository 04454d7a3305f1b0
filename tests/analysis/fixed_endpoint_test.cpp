// Fixed endpoints: the first crossing of a set potential or pH, interpolated on hand-made
// curves whose crossings are worked out by hand.
#include "analysis/fixed_endpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CurvePoints Curve(std::vector<double> volumeMl, std::vector<double> potentialMv) {
    return CurvePoints{std::move(volumeMl), std::move(potentialMv)};
}

FixedTarget Mv(double value) {
    return {FixedQuantity::kPotentialMv, value};
}
FixedTarget Ph(double value) {
    return {FixedQuantity::kPh, value};
}

struct CrossingCase {
    const char* name;
    std::vector<double> volumeMl;
    std::vector<double> values;  // in the target's quantity
    FixedTarget target;
    double expectedMl;
};

class Crossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(Crossing, IsInterpolatedBetweenTheBracketingPoints) {
    const CrossingCase& c = GetParam();
    // The potentials are the values themselves, so the potential reported is the target's
    // for a mV target, and for a pH one the same line read at the crossing.
    const CurvePoints points = Curve(c.volumeMl, c.values);
    const FixedEndpoint fp = LocateFixedEndpoint(2, c.target, points, c.values);
    ASSERT_TRUE(fp.Reached()) << fp.error;
    EXPECT_EQ(fp.number, 2);
    EXPECT_NEAR(fp.volumeMl, c.expectedMl, 1e-12);
    EXPECT_NEAR(fp.potentialMv, c.target.value, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, Crossing,
    ::testing::Values(
        // 200 -> 400 mV over 1 -> 2 ml: 250 mV is a quarter of the way, 1.25 ml.
        CrossingCase{"RisingThreePoints", {0.0, 1.0, 2.0}, {100.0, 200.0, 400.0}, Mv(250.0), 1.25},
        // A point right on the target is the crossing, first and last alike.
        CrossingCase{"OnTheFirstPoint", {0.0, 1.0, 2.0}, {100.0, 200.0, 400.0}, Mv(100.0), 0.0},
        CrossingCase{"OnTheLastPoint", {0.0, 1.0, 2.0}, {100.0, 200.0, 400.0}, Mv(400.0), 2.0},
        CrossingCase{"OnAMiddlePoint", {0.0, 1.0, 2.0}, {100.0, 200.0, 400.0}, Mv(200.0), 1.0},
        // Falling: 100 -> -100 mV over 1 -> 2 ml reaches 0 mV half-way, 1.5 ml.
        CrossingCase{"Falling", {0.0, 1.0, 2.0}, {300.0, 100.0, -100.0}, Mv(0.0), 1.5},
        // The curve crosses 50 mV three times; the first, in rising volume, is at 0.5 ml.
        CrossingCase{
            "FirstOfSeveral", {0.0, 1.0, 2.0, 3.0}, {0.0, 100.0, 0.0, 100.0}, Mv(50.0), 0.5},
        // An alkalinity curve in pH: 9 -> 8 over 0 -> 2 ml reaches 8.2 at 0.8 of the way,
        // 1.6 ml; 8 -> 4 over 2 -> 4 ml reaches 4.5 at 0.875 of the way, 3.75 ml.
        CrossingCase{"PhP", {0.0, 2.0, 4.0}, {9.0, 8.0, 4.0}, Ph(8.2), 1.6},
        CrossingCase{"PhM", {0.0, 2.0, 4.0}, {9.0, 8.0, 4.0}, Ph(4.5), 3.75}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FixedEndpoint, ThePotentialFollowsTheVolumeForAPhTarget) {
    // pH 9 -> 8 between 0 and 2 ml at 100 -> 160 mV: pH 8.2 at 0.8 of the way, 148 mV.
    const CurvePoints points = Curve({0.0, 2.0}, {100.0, 160.0});
    const std::vector<double> ph = {9.0, 8.0};
    const FixedEndpoint fp = LocateFixedEndpoint(1, Ph(8.2), points, ph);
    ASSERT_TRUE(fp.Reached()) << fp.error;
    EXPECT_NEAR(fp.volumeMl, 1.6, 1e-12);
    EXPECT_NEAR(fp.potentialMv, 148.0, 1e-9);
}

TEST(FixedEndpoint, ATargetNotReachedSaysWhatTheCurveCovers) {
    const CurvePoints points = Curve({0.0, 1.0, 2.0}, {3.1, 6.9, 5.0});
    const std::vector<double> ph = {3.1, 6.9, 5.0};
    FixedEndpoint fp = LocateFixedEndpoint(1, Ph(8.2), points, ph);
    EXPECT_FALSE(fp.Reached());
    EXPECT_EQ(fp.error, "FP1 (pH 8.20) not reached: the curve stays between pH 3.10 and 6.90.");
    fp = LocateFixedEndpoint(3, Mv(-250.0), points, points.potentialMv);
    EXPECT_EQ(fp.error, "FP3 (-250.0 mV) not reached: the curve stays between 3.1 and 6.9 mV.");
    fp = LocateFixedEndpoint(1, Mv(0.0), CurvePoints{}, {});
    EXPECT_EQ(fp.error, "FP1 (0.0 mV) not reached: there are no points.");
    fp = FixedEndpointNotEvaluated(2, Ph(4.5), "no pH calibration is in use.");
    EXPECT_EQ(fp.error, "FP2 (pH 4.50) cannot be evaluated: no pH calibration is in use.");
}

TEST(FixedEndpoint, IsFoundByItsNumber) {
    std::vector<FixedEndpoint> fps(2);
    fps[0].number = 2;
    fps[1].number = 5;
    EXPECT_EQ(FixedEndpointNumbered(fps, 5), &fps[1]);
    EXPECT_EQ(FixedEndpointNumbered(fps, 1), nullptr);
}

TEST(ParseFixedTargets, ReadsTargetsInTheOrderGiven) {
    std::vector<FixedTarget> targets;
    std::string error;
    ASSERT_TRUE(ParseFixedTargets("8.2pH,4.5PH,-250mV,12.mv", &targets, &error)) << error;
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].quantity, FixedQuantity::kPh);
    EXPECT_EQ(targets[0].value, 8.2);
    EXPECT_EQ(targets[1].value, 4.5);
    EXPECT_EQ(targets[2].quantity, FixedQuantity::kPotentialMv);
    EXPECT_EQ(targets[2].value, -250.0);
    EXPECT_EQ(targets[3].value, 12.0);
    EXPECT_EQ(FixedTargetsText(targets), "8.2pH,4.5pH,-250mV,12mV");
    EXPECT_EQ(TargetText(targets[0]), "pH 8.20");
    EXPECT_EQ(TargetText(targets[2]), "-250.0 mV");
}

TEST(ParseFixedTargets, RefusesWhatIsNotATarget) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"8,2pH", "'8' is not a target: write it like 8.2pH or 250mV"},
        {"8.2", "'8.2' is not a target: write it like 8.2pH or 250mV"},
        {"pH8.2", "'pH8.2' is not a target: write it like 8.2pH or 250mV"},
        {"8.2 pH", "'8.2 pH' is not a target: write it like 8.2pH or 250mV"},
        {"1e3mV", "'1e3mV' is not a target: write it like 8.2pH or 250mV"},
        {"", "'' is not a target: write it like 8.2pH or 250mV"},
        {"8.2pH,", "'' is not a target: write it like 8.2pH or 250mV"},
        {"pH", "'pH' is not a target: write it like 8.2pH or 250mV"},
        {"17pH", "'17pH': a pH target must be between -2 and 16"},
        {"-5001mV", "'-5001mV': a potential target must be between -5000 and 5000 mV"},
        {"1pH,2pH,3pH,4pH,5pH,6pH,7pH,8pH,9pH,10pH,11pH", "at most 10 fixed endpoints, not 11"},
    };
    for (const auto& c : cases) {
        std::vector<FixedTarget> targets = {Ph(1.0)};
        std::string error;
        EXPECT_FALSE(ParseFixedTargets(c.text, &targets, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(targets.size(), 1u) << "kept as it was: " << c.text;
    }
}

}  // namespace
