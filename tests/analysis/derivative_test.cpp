#include "analysis/derivative.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// E = 3 V^2 - 2 V + 7 on unevenly spaced volumes: the secant of a parabola equals its
// slope at the interval's middle, and the three-point second derivative is exact.
TEST(DerivativeTest, ExactForAParabolaOnUnevenSteps) {
    const std::vector<double> volumeMl = {0.0, 0.05, 0.2, 0.25, 0.7, 1.0, 1.02};
    std::vector<double> potentialMv;
    for (const double v : volumeMl) {
        potentialMv.push_back(3.0 * v * v - 2.0 * v + 7.0);
    }
    const FirstDerivative first = ComputeFirstDerivative(volumeMl, potentialMv);
    ASSERT_EQ(first.volumeMl.size(), volumeMl.size() - 1);
    for (std::size_t i = 0; i < first.volumeMl.size(); ++i) {
        EXPECT_DOUBLE_EQ(first.volumeMl[i], 0.5 * (volumeMl[i] + volumeMl[i + 1]));
        EXPECT_NEAR(first.slopeMvPerMl[i], 6.0 * first.volumeMl[i] - 2.0, 1e-9) << i;
    }
    const SecondDerivative second = ComputeSecondDerivative(volumeMl, potentialMv);
    ASSERT_EQ(second.volumeMl.size(), volumeMl.size() - 2);
    for (std::size_t i = 0; i < second.volumeMl.size(); ++i) {
        EXPECT_DOUBLE_EQ(second.volumeMl[i], volumeMl[i + 1]);
        EXPECT_NEAR(second.curvatureMvPerMl2[i], 6.0, 1e-7) << i;
    }
}

TEST(DerivativeTest, TooFewPointsGiveNoValues) {
    const std::vector<double> one = {1.0};
    EXPECT_TRUE(ComputeFirstDerivative(one, one).volumeMl.empty());
    EXPECT_TRUE(ComputeSecondDerivative(one, one).volumeMl.empty());
    const std::vector<double> two = {1.0, 2.0};
    EXPECT_EQ(ComputeFirstDerivative(two, two).volumeMl.size(), 1u);
    EXPECT_TRUE(ComputeSecondDerivative(two, two).volumeMl.empty());
    EXPECT_TRUE(ComputeFirstDerivative({}, {}).volumeMl.empty());
}

// A reading taken twice at one volume, and a failed reading: every value stays finite.
TEST(DerivativeTest, RepeatedVolumesAndNaNStayFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> volumeMl = {0.0, 0.1, 0.1, 0.2, nan, 0.3, 0.3};
    const std::vector<double> potentialMv = {0.0, 1.0, 3.0, 4.0, 5.0, nan, 6.0};
    const FirstDerivative first = ComputeFirstDerivative(volumeMl, potentialMv);
    ASSERT_EQ(first.slopeMvPerMl.size(), 3u);
    EXPECT_NEAR(first.slopeMvPerMl[0], 20.0, 1e-9);  // to the mean of 1 and 3
    EXPECT_NEAR(first.slopeMvPerMl[1], 20.0, 1e-9);
    EXPECT_NEAR(first.slopeMvPerMl[2], 20.0, 1e-9);
    const SecondDerivative second = ComputeSecondDerivative(volumeMl, potentialMv);
    for (const double value : second.curvatureMvPerMl2) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

}  // namespace
