#include "analysis/curve_points.h"

#include <cmath>
#include <limits>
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
    EXPECT_EQ(points.volumeMl, c.cleanVolumeMl);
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
