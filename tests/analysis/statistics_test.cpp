// Statistics of replicates: the mean, standard deviation and relative standard deviation on
// hand-worked sets, Student's t quantiles against closed forms and a printed table, Grubbs'
// critical values against the published table and the test on hand-worked sets.

#include "analysis/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct DescribeCase {
    const char* what;
    std::vector<double> values;
    double mean;
    double sd;
    double rsdPercent;
};

TEST(StatisticsTest, DescribesHandWorkedSets) {
    // Worked by hand: s = sqrt(sum of squared deviations / (n - 1)).
    const std::vector<DescribeCase> cases = {
        {"three replicates", {10.0, 10.2, 10.4}, 10.2, 0.2, 100.0 * 0.2 / 10.2},
        // Deviations -3 -1 -1 -1 0 0 2 4: squares 32, s = sqrt(32 / 7).
        {"eight values",
         {2, 4, 4, 4, 5, 5, 7, 9},
         5.0,
         std::sqrt(32.0 / 7.0),
         100.0 * std::sqrt(32.0 / 7.0) / 5.0},
        // Agreeing to nine places: a one-pass sum of squares loses every digit of s here.
        {"close replicates", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1.0, 100.0 / (1e9 + 2)},
        {"a negative mean", {-1.0, -3.0}, -2.0, std::sqrt(2.0), 100.0 * std::sqrt(2.0) / 2.0},
    };
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Description d = Describe(c.values);
        EXPECT_EQ(d.n, static_cast<int>(c.values.size()));
        ASSERT_TRUE(d.mean && d.standardDeviation && d.relativeSdPercent);
        EXPECT_NEAR(*d.mean, c.mean, 1e-9 * std::fabs(c.mean));
        EXPECT_NEAR(*d.standardDeviation, c.sd, 1e-9 * c.sd);
        EXPECT_NEAR(*d.relativeSdPercent, c.rsdPercent, 1e-9 * c.rsdPercent);
    }
}

TEST(StatisticsTest, WhatCannotBeComputedIsAbsent) {
    const Description none = Describe({});
    EXPECT_EQ(none.n, 0);
    EXPECT_FALSE(none.mean);
    const std::vector<double> one = {4.5};
    const Description single = Describe(one);
    EXPECT_EQ(single.mean, 4.5);
    EXPECT_FALSE(single.standardDeviation);
    const std::vector<double> zeroMean = {-1.0, 1.0};
    const Description centred = Describe(zeroMean);
    EXPECT_TRUE(centred.standardDeviation);
    EXPECT_FALSE(centred.relativeSdPercent);
}

TEST(StatisticsTest, StudentTQuantilesMatchClosedFormsAndTheTable) {
    struct Case {
        double p;
        int df;
        double t;
        double tolerance;
    };
    const std::vector<Case> cases = {
        // One degree of freedom is Cauchy: t = cot(pi p).
        {0.025, 1, 1.0 / std::tan(std::numbers::pi * 0.025), 1e-9},
        {0.05 / 6, 1, 1.0 / std::tan(std::numbers::pi * 0.05 / 6), 1e-8},
        // Two: t = (1 - 2p) / sqrt(2 p (1 - p)).
        {0.01, 2, 0.98 / std::sqrt(2 * 0.01 * 0.99), 1e-9},
        {0.05 / 8, 2, (1 - 0.05 / 4) / std::sqrt(2 * (0.05 / 8) * (1 - 0.05 / 8)), 1e-9},
        // Printed table (e.g. NIST/SEMATECH e-Handbook, 1.3.6.7.2), three decimals.
        {0.025, 10, 2.228, 5e-4},
        {0.005, 5, 4.032, 5e-4},
        {0.05, 30, 1.697, 5e-4},
        {0.0005, 20, 3.850, 5e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " df " << c.df);
        const double t = StudentTUpperQuantile(c.p, c.df);
        EXPECT_NEAR(t, c.t, c.tolerance * std::max(1.0, c.t));
        EXPECT_NEAR(StudentTUpperTail(t, c.df), c.p, 1e-9);
    }
}

TEST(StatisticsTest, GrubbsCriticalValuesMatchThePublishedTable) {
    // Two-sided, alpha 0.05, from the published table of ASTM E178 (four decimals) and its
    // three-decimal form for the larger n; half a unit of the last place and a little (n = 4
    // is 1.48125 to the digit, printed 1.4812).
    struct Case {
        int n;
        double g;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {3, 1.1543, 6e-5},  {4, 1.4812, 6e-5}, {5, 1.7150, 6e-5},
        {6, 1.8871, 6e-5},  {7, 2.0200, 6e-5}, {10, 2.2900, 6e-5},
        {20, 2.7082, 6e-5}, {25, 2.822, 5e-4}, {30, 2.908, 5e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_NEAR(GrubbsCritical(c.n), c.g, c.tolerance);
    }
}

TEST(StatisticsTest, GrubbsTestFlagsTheValueFurthestFromTheMean) {
    struct Case {
        const char* what;
        std::vector<double> values;
        bool applied;
        double g;  // worked by hand
        int suspect;
        bool outlier;
    };
    const std::vector<Case> cases = {
        // Mean 10.48, squared deviations 2.908, s = sqrt(0.727): G = 1.52 / s over 1.715.
        {"one far off", {10.1, 10.2, 10.0, 10.1, 12.0}, true, 1.52 / std::sqrt(0.727), 4, true},
        // Mean 10.16, squares 0.092, s = sqrt(0.023): G = 0.24 / s under 1.715.
        {"none", {10.1, 10.2, 10.0, 10.1, 10.4}, true, 0.24 / std::sqrt(0.023), 4, false},
        // Three values: at most (n - 1) / sqrt(n) = 1.1547, just above the critical 1.1543.
        {"three, low one off", {0.0, 100.0, 100.001}, true, 0.0, 0, true},
        {"too few", {1.0, 2.0}, false, 0.0, -1, false},
        {"all equal", {3.0, 3.0, 3.0, 3.0}, false, 0.0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GrubbsOutcome outcome = GrubbsTest(c.values);
        EXPECT_EQ(outcome.applied, c.applied) << outcome.why;
        EXPECT_EQ(outcome.outlier, c.outlier);
        if (c.applied) {
            EXPECT_EQ(outcome.suspect, c.suspect);
            if (c.g > 0.0) {
                EXPECT_NEAR(outcome.g, c.g, 1e-9);
            }
        } else {
            EXPECT_FALSE(outcome.why.empty());
        }
    }
    const std::vector<double> many(kGrubbsMaxN + 1, 1.0);
    EXPECT_FALSE(GrubbsTest(many).applied);
}

TEST(StatisticsTest, ResultsOutsideTheLimitsAreMarked) {
    EXPECT_EQ(CheckLimit(0.99, 1.0, 2.0), LimitVerdict::kBelow);
    EXPECT_EQ(CheckLimit(1.0, 1.0, 2.0), LimitVerdict::kInside);
    EXPECT_EQ(CheckLimit(2.0, 1.0, 2.0), LimitVerdict::kInside);
    EXPECT_EQ(CheckLimit(2.01, 1.0, 2.0), LimitVerdict::kAbove);
}

TEST(StatisticsTest, GroupsAreDescribedInTheOrderTheyFirstAppear) {
    const std::vector<GroupedValue> values = {
        {"B", 10.0}, {"A", 1.0}, {"B", 10.2}, {"A", 3.0}, {"B", 10.4}};
    const std::vector<GroupStatistics> groups = StatisticsByGroup(values);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].group, "B");
    EXPECT_EQ(groups[0].description.n, 3);
    EXPECT_NEAR(*groups[0].description.standardDeviation, 0.2, 1e-12);
    EXPECT_TRUE(groups[0].grubbs.applied);
    EXPECT_EQ(groups[1].group, "A");
    EXPECT_EQ(groups[1].description.mean, 2.0);
    EXPECT_FALSE(groups[1].grubbs.applied);
}

}  // namespace
