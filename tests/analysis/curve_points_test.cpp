/*
 * Pins down the steps that turn raw titration readings into points fit for analysis: cleaning,
 * then the noise, spacing and group averages taken from the points. The cleaning cases are a table
 * of input and expected vectors run through one parameterized body. The noise tests build their
 * curve from a fixed seed, so the scatter repeats from run to run. The remaining tests use small
 * hand-made curves whose answers can be checked by eye.
 */
#include "analysis/curve_points.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CleanCase {
    const char* name;
    std::vector<double> volumeMl;
    std::vector<double> potentialMv;
    std::vector<double> cleanVolumeMl;
    std::vector<double> cleanPotentialMv;
};

class CleanCurveTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanCurveTest, GivesFiniteRisingDistinctPoints) {
    const CleanCase& c = GetParam();
    const CurvePoints points = CleanCurve(c.volumeMl, c.potentialMv);
    // Volumes are compared exactly, so merged readings must keep a volume that was read: 1.0 and
    // 1.0 + 1e-8 give 1.0, not their mean. Only the potentials are averaged, 3 and 5 to 4.
    EXPECT_EQ(points.volumeMl, c.cleanVolumeMl);
    // A size mismatch must end the test here, since the loop indexes the expected potentials by
    // the actual count.
    ASSERT_EQ(points.potentialMv.size(), c.cleanPotentialMv.size());
    for (std::size_t i = 0; i < points.potentialMv.size(); ++i) {
        EXPECT_DOUBLE_EQ(points.potentialMv[i], c.cleanPotentialMv[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanCurveTest,
    ::testing::Values(
        CleanCase{"Empty", {}, {}, {}, {}},
        CleanCase{
            "AlreadyClean", {0.0, 0.1, 0.3}, {5.0, 4.0, 2.0}, {0.0, 0.1, 0.3}, {5.0, 4.0, 2.0}},
        CleanCase{"RepeatedVolumeAveraged",
                  {0.0, 0.1, 0.1, 0.1, 0.2},
                  {0, 10, 11, 15, 20},
                  {0.0, 0.1, 0.2},
                  {0, 12, 20}},
        CleanCase{
            "NearlyEqualVolumesMerged", {1.0, 1.0 + 1e-8, 2.0}, {3, 5, 9}, {1.0, 2.0}, {4, 9}},
        CleanCase{"NonFiniteDropped",
                  {0.0, kNaN, 0.2, 0.3, kInf},
                  {1, 2, kNaN, 4, 5},
                  {0.0, 0.3},
                  {1, 4}},
        CleanCase{"OutOfOrderSorted", {0.2, 0.0, 0.1}, {3, 1, 2}, {0.0, 0.1, 0.2}, {1, 2, 3}},
        CleanCase{"UnequalLengthsUseTheShorter", {0.0, 0.1, 0.2, 0.3}, {1, 2}, {0.0, 0.1}, {1, 2}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

namespace {

// Each 0.05 ml step falls 0.4 mV before noise. With 2000 points the 300 mV drop comes at 50 ml,
// within a single step.
CurvePoints NoisyLine(double noiseMv, std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseMv);
    CurvePoints points;
    for (std::size_t i = 0; i < count; ++i) {
        const double volumeMl = 0.05 * static_cast<double>(i);
        points.volumeMl.push_back(volumeMl);
        // A jump in the middle: the median must not notice it.
        const double jumpMv = volumeMl < 0.05 * static_cast<double>(count) / 2 ? 0.0 : -300.0;
        points.potentialMv.push_back(200.0 - 8.0 * volumeMl + jumpMv + noise(random));
    }
    return points;
}

class NoiseEstimateTest : public ::testing::TestWithParam<double> {};

TEST_P(NoiseEstimateTest, FindsTheReadingsScatterDespiteSlopeAndJump) {
    const double noiseMv = GetParam();
    const double estimateMv = EstimateNoiseMv(NoisyLine(noiseMv, 2000, 4));
    // At 0.2 mV of noise the 0.4 mV fall per step is twice the scatter, so an estimate that took
    // in the slope would miss the 10 percent band. The 1e-12 leaves room for rounding when the
    // noise is zero.
    EXPECT_NEAR(estimateMv, noiseMv, 0.1 * noiseMv + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseEstimateTest, ::testing::Values(0.0, 0.2, 1.0, 5.0));

TEST(NoiseEstimateTest, TooFewPointsSayNothing) {
    // Zero therefore also stands for no estimate: these four points do carry 1 mV of noise.
    EXPECT_EQ(EstimateNoiseMv(NoisyLine(1.0, 4, 1)), 0.0);
}

// The gaps are 0.1, 0.1, 4.8, 0.1 and 0.1 ml; their mean would be 1.04. A single point has no gap
// and gives 0.
TEST(MedianSpacingTest, IgnoresTheOddLongGap) {
    const CurvePoints points{{0.0, 0.1, 0.2, 5.0, 5.1, 5.2}, {0, 0, 0, 0, 0, 0}};
    EXPECT_NEAR(MedianSpacingMl(points), 0.1, 1e-12);
    EXPECT_EQ(MedianSpacingMl(CurvePoints{{1.0}, {0.0}}), 0.0);
}

// Seven points in threes leave the last alone, so it is divided by its own count of one and stays
// at 6.0 and 13.0.
TEST(AveragePointsTest, GroupsFromTheFirstPointWithAShortLastGroup) {
    const CurvePoints points{{0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {1, 3, 5, 7, 9, 11, 13}};
    const CurvePoints averaged = AveragePoints(points, 3);
    EXPECT_EQ(averaged.volumeMl, (std::vector<double>{1.0, 4.0, 6.0}));
    EXPECT_EQ(averaged.potentialMv, (std::vector<double>{3.0, 9.0, 13.0}));
    EXPECT_EQ(AveragePoints(points, 1).volumeMl, points.volumeMl);
}

}  // namespace
