#include "analysis/dynamic_dose.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With the defaults: 10 mV per dose, 0.01 to 0.5 ml, at most twice the last dose.
struct DoseCase {
    const char* name;
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    double expectedMl;
};

class NextDoseTest : public ::testing::TestWithParam<DoseCase> {};

TEST_P(NextDoseTest, FollowsTheCurve) {
    const DoseCase& c = GetParam();
    const std::optional<double> doseMl = NextDoseMl(c.volumeMl, c.potentialMv);
    ASSERT_TRUE(doseMl.has_value());
    EXPECT_NEAR(*doseMl, c.expectedMl, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextDoseTest,
    ::testing::Values(
        // No slope yet: the geometric mean of 0.01 and 0.5 ml.
        DoseCase{"NoPoints", {}, {}, 0.0707106781},
        DoseCase{"OnePoint", {0.0}, {100.0}, 0.0707106781},
        DoseCase{"FlatAtTheMaximum", {0.0, 0.5, 1.0}, {100.0, 100.0, 100.0}, 0.5},
        // 50 mV/ml: 10 mV takes 0.2 ml.
        DoseCase{"Rising", {0.0, 0.2, 0.4}, {100.0, 110.0, 120.0}, 0.2},
        DoseCase{"FallingTheSame", {0.0, 0.2, 0.4}, {100.0, 90.0, 80.0}, 0.2},
        // 10 mV/ml would allow 1 ml; twice the last 0.2 ml is the limit.
        DoseCase{"GentleSlopeGrowsAtMostTwofold", {0.0, 0.2, 0.4}, {100.0, 102.0, 104.0}, 0.4},
        // The last interval climbs 100 mV in 0.1 ml: 1000 mV/ml, 0.01 ml.
        DoseCase{"AtTheJump", {10.0, 10.1, 10.2}, {100.0, 120.0, 220.0}, 0.01},
        DoseCase{"SteeperThanTheMinimum", {10.0, 10.1, 10.2}, {100.0, 120.0, 520.0}, 0.01},
        // The last interval is flat again but the two together are still steep (233 mV/ml
        // over 0.03 ml): 0.043 ml, held to twice the last 0.02 ml.
        DoseCase{"JustPastTheJump", {10.01, 10.02, 10.04}, {0.0, -5.0, -7.0}, 0.04},
        DoseCase{
            "FlatPastTheJumpGrowsGently", {10.0, 10.02, 10.04}, {-100.0, -100.1, -100.2}, 0.04},
        // Noise on a flat stretch: 0.8 mV/ml at worst, the maximum.
        DoseCase{"NoisyFlat", {0.0, 0.5, 1.0}, {100.0, 100.3, 99.9}, 0.5},
        // The same noise over 0.01 ml steps looks like 30 mV/ml (0.33 ml), but one step may
        // only double the dose.
        DoseCase{"NoisyFlatSmallSteps", {5.0, 5.01, 5.02}, {100.0, 100.3, 100.0}, 0.02},
        // The repeated reading at 0.2 ml is averaged (111 mV); the failed one is dropped.
        DoseCase{"RepeatedAndFailedReadings",
                 {0.0, 0.2, 0.2, 0.3, 0.4},
                 {100.0, 110.0, 112.0, kNaN, 120.0},
                 0.2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NextDoseOptionsTest, TargetAndLimitsAreOptions) {
    const std::vector<double> volumeMl = {0.0, 0.2, 0.4};
    const std::vector<double> potentialMv = {100.0, 110.0, 120.0};  // 50 mV/ml
    DynamicDoseOptions options;
    options.targetStepMv = 5.0;
    EXPECT_NEAR(*NextDoseMl(volumeMl, potentialMv, options), 0.1, 1e-12);
    options.minDoseMl = 0.15;
    EXPECT_NEAR(*NextDoseMl(volumeMl, potentialMv, options), 0.15, 1e-12);
    options = {};
    options.targetStepMv = 40.0;  // 0.8 ml: above twice the last 0.2 ml and the maximum
    options.maxGrowth = 10.0;
    options.maxDoseMl = 0.6;
    EXPECT_NEAR(*NextDoseMl(volumeMl, potentialMv, options), 0.6, 1e-12);
    options.maxDoseMl = 2.0;
    EXPECT_NEAR(*NextDoseMl(volumeMl, potentialMv, options), 0.8, 1e-12);
}

struct BadDoseOptionsCase {
    const char* name;
    DynamicDoseOptions options;
};

class BadDoseOptionsTest : public ::testing::TestWithParam<BadDoseOptionsCase> {};

TEST_P(BadDoseOptionsTest, AreRefusedWithAReason) {
    const DynamicDoseOptions& options = GetParam().options;
    EXPECT_FALSE(DynamicDoseOptionsError(options).empty());
    const std::vector<double> volumeMl = {0.0, 0.2};
    EXPECT_FALSE(NextDoseMl(volumeMl, volumeMl, options).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDoseOptionsTest,
    ::testing::Values(BadDoseOptionsCase{"ZeroTarget", {0.0, 0.01, 0.5, 2.0}},
                      BadDoseOptionsCase{"NaNTarget", {kNaN, 0.01, 0.5, 2.0}},
                      BadDoseOptionsCase{"ZeroMinimum", {10.0, 0.0, 0.5, 2.0}},
                      BadDoseOptionsCase{"MaximumBelowMinimum", {10.0, 0.5, 0.1, 2.0}},
                      BadDoseOptionsCase{"ShrinkingGrowth", {10.0, 0.01, 0.5, 0.5}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NextDoseOptionsTest, DefaultsAreUsable) {
    EXPECT_EQ(DynamicDoseOptionsError(DynamicDoseOptions{}), "");
}

}  // namespace
