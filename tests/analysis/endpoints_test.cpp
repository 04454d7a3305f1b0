#include "analysis/endpoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/analysis/sampled_curve.h"

namespace {

constexpr double kStepMl = 0.1;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- One jump, either direction, either method ----

struct SingleJumpCase {
    double steepnessPerMl;  // < 0 rises
    EndpointMethod method;
};

class SingleJumpTest : public ::testing::TestWithParam<SingleJumpCase> {};

TEST_P(SingleJumpTest, LocatesTheJumpBetweenThePoints) {
    const SingleJumpCase& c = GetParam();
    const double centreMl = 10.037;  // off the 0.1 ml grid
    const SampledCurve curve =
        SampleCurve([&](double v) { return 100.0 + JumpMv(v, centreMl, c.steepnessPerMl); }, 0.0,
                    20.0, kStepMl);
    EndpointOptions options;
    options.method = c.method;
    const std::vector<Endpoint> endpoints =
        FindEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(endpoints.size(), 1u);
    const Endpoint& ep = endpoints[0];
    EXPECT_EQ(ep.method, c.method);
    EXPECT_LE(std::fabs(ep.volumeMl - centreMl), ep.uncertaintyMl);
    EXPECT_GT(ep.uncertaintyMl, 0.0);
    const bool rising = c.steepnessPerMl < 0.0;
    EXPECT_EQ(ep.slopeMvPerMl > 0.0, rising);
    EXPECT_EQ(ep.jumpMv > 0.0, rising);
    EXPECT_GT(std::fabs(ep.jumpMv), 100.0);
    if (c.method == EndpointMethod::kJumpFit) {
        // The curve is the fit's own shape, and the potential the model's at the centre.
        EXPECT_NEAR(ep.volumeMl, centreMl, 1e-4);
        EXPECT_NEAR(ep.potentialMv, 100.0, 0.01);
    } else {
        // Interpolated inside the steepest interval: between the potentials of its ends.
        const double before = 100.0 + JumpMv(ep.volumeMl - kStepMl, centreMl, c.steepnessPerMl);
        const double after = 100.0 + JumpMv(ep.volumeMl + kStepMl, centreMl, c.steepnessPerMl);
        EXPECT_GT(ep.potentialMv, std::min(before, after));
        EXPECT_LT(ep.potentialMv, std::max(before, after));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleJumpTest,
    ::testing::Values(SingleJumpCase{40.0, EndpointMethod::kJumpFit},
                      SingleJumpCase{-40.0, EndpointMethod::kJumpFit},
                      SingleJumpCase{400.0, EndpointMethod::kJumpFit},  // between two points
                      SingleJumpCase{-400.0, EndpointMethod::kJumpFit},
                      SingleJumpCase{40.0, EndpointMethod::kDerivativeParabola},
                      SingleJumpCase{-40.0, EndpointMethod::kDerivativeParabola},
                      SingleJumpCase{400.0, EndpointMethod::kDerivativeParabola}));

// The fixed-step claim: wherever the jump falls between two points, the reported interval
// holds it. The parabola can only vouch for the steepest interval (and a neighbour the noise
// makes as steep); the fit for far less.
class StepPhaseTest : public ::testing::TestWithParam<EndpointMethod> {};

TEST_P(StepPhaseTest, UncertaintyCoversTheTrueVolumeAtEveryPhase) {
    EndpointOptions options;
    options.method = GetParam();
    for (int phase = 0; phase < 20; ++phase) {
        const double centreMl = 10.0 + kStepMl * phase / 20.0;
        const SampledCurve curve = SampleCurve([&](double v) { return JumpMv(v, centreMl, 300.0); },
                                               0.0, 20.0, kStepMl, 0.2, 7);
        const std::vector<Endpoint> endpoints =
            FindEndpoints(curve.volumeMl, curve.potentialMv, options);
        ASSERT_EQ(endpoints.size(), 1u) << centreMl;
        EXPECT_LE(std::fabs(endpoints[0].volumeMl - centreMl), endpoints[0].uncertaintyMl)
            << centreMl;
        EXPECT_LE(endpoints[0].uncertaintyMl, 1.5 * kStepMl) << centreMl;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, StepPhaseTest,
                         ::testing::Values(EndpointMethod::kJumpFit,
                                           EndpointMethod::kDerivativeParabola));

// ---- Several jumps, uneven steps, untidy input ----

double TwoJumpsMv(double v) {
    return 300.0 + JumpMv(v, 8.02, 30.0) + JumpMv(v, 16.55, 15.0);
}

TEST(EndpointsTest, FindsEveryJumpInRisingVolume) {
    const SampledCurve curve = SampleCurve(TwoJumpsMv, 0.0, 25.0, kStepMl, 0.2, 3);
    const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_NEAR(endpoints[0].volumeMl, 8.02, 0.01);
    EXPECT_NEAR(endpoints[1].volumeMl, 16.55, 0.01);
}

TEST(EndpointsTest, UnevenStepsAreLocatedAsWell) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> stepMl(0.03, 0.2);
    std::normal_distribution<double> noiseMv(0.0, 0.2);
    SampledCurve curve;
    for (double v = 0.0; v < 25.0; v += stepMl(random)) {
        curve.volumeMl.push_back(v);
        curve.potentialMv.push_back(TwoJumpsMv(v) + noiseMv(random));
    }
    const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_NEAR(endpoints[0].volumeMl, 8.02, 0.01);
    EXPECT_NEAR(endpoints[1].volumeMl, 16.55, 0.01);
}

// Thousands of points a few microlitres apart: the secant between neighbours is mostly noise,
// so neighbours are averaged for the recognition, and the claim widens to match.
TEST(EndpointsTest, DenseNoisyRunIsAveragedNotLost) {
    const SampledCurve curve = SampleCurve(TwoJumpsMv, 0.0, 25.0, 25.0 / 20000, 0.5, 17);
    const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_LE(std::fabs(endpoints[0].volumeMl - 8.02), endpoints[0].uncertaintyMl);
    EXPECT_LE(std::fabs(endpoints[1].volumeMl - 16.55), endpoints[1].uncertaintyMl);
    EXPECT_LT(endpoints[1].uncertaintyMl, 0.02);
}

// A jump far sharper than the averaged groups: the group holding it mixes both sides, so the
// claim is half a group, wherever in the group the jump falls.
TEST(EndpointsTest, DenseSharpJumpClaimCoversItsGroup) {
    for (int phase = 0; phase < 8; ++phase) {
        const double centreMl = 30.0 + 0.0009 * phase;
        const SampledCurve curve = SampleCurve(
            [&](double v) { return JumpMv(v, centreMl, 5000.0); }, 0.0, 60.0, 0.001, 0.2, 19);
        const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
        ASSERT_EQ(endpoints.size(), 1u) << phase;
        EXPECT_LE(std::fabs(endpoints[0].volumeMl - centreMl), endpoints[0].uncertaintyMl) << phase;
        EXPECT_LT(endpoints[0].uncertaintyMl, 0.01) << phase;
    }
}

// A reading repeated at one volume and readings that failed change nothing.
TEST(EndpointsTest, RepeatedVolumesAndNaNChangeNothing) {
    const SampledCurve clean = SampleCurve(TwoJumpsMv, 0.0, 25.0, kStepMl, 0.2, 5);
    SampledCurve untidy;
    for (std::size_t i = 0; i < clean.volumeMl.size(); ++i) {
        untidy.volumeMl.push_back(clean.volumeMl[i]);
        untidy.potentialMv.push_back(clean.potentialMv[i]);
        if (i % 7 == 0) {  // the same reading twice, as a dose of zero gives
            untidy.volumeMl.push_back(clean.volumeMl[i]);
            untidy.potentialMv.push_back(clean.potentialMv[i]);
        }
        if (i % 11 == 0) {
            untidy.volumeMl.push_back(i % 2 ? kNaN : clean.volumeMl[i] + 0.05);
            untidy.potentialMv.push_back(i % 2 ? clean.potentialMv[i] : kNaN);
        }
    }
    const std::vector<Endpoint> expected = FindEndpoints(clean.volumeMl, clean.potentialMv);
    const std::vector<Endpoint> actual = FindEndpoints(untidy.volumeMl, untidy.potentialMv);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual[i].volumeMl, expected[i].volumeMl);
        EXPECT_DOUBLE_EQ(actual[i].uncertaintyMl, expected[i].uncertaintyMl);
    }
}

// A jump centred on a measured point gives two equally steep intervals: one EP, on the point.
class EqualSteepestTest : public ::testing::TestWithParam<EndpointMethod> {};

TEST_P(EqualSteepestTest, GiveOneEndpoint) {
    const std::vector<double> volumeMl = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<double> potentialMv = {0, 5, 10, 15, 115, 215, 220, 225, 230};
    EndpointOptions options;
    options.method = GetParam();
    const std::vector<Endpoint> endpoints = FindEndpoints(volumeMl, potentialMv, options);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_NEAR(endpoints[0].volumeMl, 4.0, 1e-6);
    EXPECT_NEAR(endpoints[0].potentialMv, 115.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Methods, EqualSteepestTest,
                         ::testing::Values(EndpointMethod::kJumpFit,
                                           EndpointMethod::kDerivativeParabola));

// ---- What must not count, and the options that decide it ----

struct NoJumpCase {
    const char* name;
    double (*potentialMvAt)(double);
    double noiseMv;
};

class NoJumpTest : public ::testing::TestWithParam<NoJumpCase> {};

TEST_P(NoJumpTest, FindsNothing) {
    const NoJumpCase& c = GetParam();
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const SampledCurve curve =
            SampleCurve(c.potentialMvAt, 0.0, 30.0, kStepMl, c.noiseMv, seed);
        const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
        EXPECT_TRUE(endpoints.empty()) << "seed " << seed << " at " << endpoints[0].volumeMl;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoJumpTest,
    ::testing::Values(
        NoJumpCase{"FlatQuiet", [](double) { return 120.0; }, 0.2},
        NoJumpCase{"FlatNoisy", [](double) { return 120.0; }, 1.0},
        NoJumpCase{"Sloped", [](double v) { return 300.0 - 20.0 * v; }, 0.5},
        // A buffer: the log curve of a weak acid's middle stretch, steep at its start.
        NoJumpCase{"Buffer",
                   [](double v) { return 250.0 - 59.16 * std::log10((v + 0.5) / (31.0 - v)); },
                   0.2},
        // A wiggle: steep enough, but under 20 mV from end to end.
        NoJumpCase{"Wiggle", [](double v) { return 100.0 + JumpMv(v, 15.05, 50.0, 2.0); }, 0.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(EndpointOptionsTest, ThresholdsDecideTheWiggleAndTheGentleJump) {
    const SampledCurve wiggle = SampleCurve(
        [](double v) { return 100.0 + JumpMv(v, 15.05, 50.0, 2.0); }, 0.0, 30.0, kStepMl);
    EndpointOptions smallJump;
    smallJump.minJumpMv = 10.0;
    ASSERT_EQ(FindEndpoints(wiggle.volumeMl, wiggle.potentialMv, smallJump).size(), 1u);

    // A gentle jump, 26 mV/ml at its steepest, out of a flat curve: a weak EP that the
    // defaults find, and a minimum slope above it keeps out.
    const SampledCurve gentle = SampleCurve([](double v) { return 100.0 + JumpMv(v, 15.0, 1.0); },
                                            0.0, 30.0, kStepMl, 0.2, 5);
    const std::vector<Endpoint> endpoints = FindEndpoints(gentle.volumeMl, gentle.potentialMv);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_NEAR(endpoints[0].volumeMl, 15.0, 0.02);
    EndpointOptions highSlope;
    highSlope.minSlopeMvPerMl = 40.0;
    EXPECT_TRUE(FindEndpoints(gentle.volumeMl, gentle.potentialMv, highSlope).empty());
}

TEST(EndpointOptionsTest, WindowKeepsOnlyItsEndpointsAndLocatesThemAsWithout) {
    const SampledCurve curve = SampleCurve(TwoJumpsMv, 0.0, 25.0, kStepMl, 0.2, 9);
    const std::vector<Endpoint> all = FindEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(all.size(), 2u);
    EndpointOptions options;
    options.window = VolumeWindow{12.0, 30.0};
    const std::vector<Endpoint> second = FindEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_DOUBLE_EQ(second[0].volumeMl, all[1].volumeMl);
    options.window = VolumeWindow{0.0, 8.0};
    EXPECT_TRUE(FindEndpoints(curve.volumeMl, curve.potentialMv, options).empty());
}

struct BadOptionsCase {
    const char* name;
    EndpointOptions options;
};

class BadOptionsTest : public ::testing::TestWithParam<BadOptionsCase> {};

TEST_P(BadOptionsTest, AreRefusedWithAReasonAndFindNothing) {
    const EndpointOptions& options = GetParam().options;
    EXPECT_FALSE(EndpointOptionsError(options).empty());
    const SampledCurve curve = SampleCurve(TwoJumpsMv, 0.0, 25.0, kStepMl);
    EXPECT_TRUE(FindEndpoints(curve.volumeMl, curve.potentialMv, options).empty());
}

EndpointOptions With(void (*change)(EndpointOptions&)) {
    EndpointOptions options;
    change(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionsTest,
    ::testing::Values(
        BadOptionsCase{"NegativeSlope", With([](EndpointOptions& o) { o.minSlopeMvPerMl = -1; })},
        BadOptionsCase{"NaNSlope", With([](EndpointOptions& o) { o.minSlopeMvPerMl = kNaN; })},
        BadOptionsCase{"NegativeJump", With([](EndpointOptions& o) { o.minJumpMv = -5; })},
        BadOptionsCase{"InfiniteJump", With([](EndpointOptions& o) { o.minJumpMv = kInf; })},
        BadOptionsCase{"WindowBackwards", With([](EndpointOptions& o) {
                           o.window = VolumeWindow{10, 5};
                       })},
        BadOptionsCase{"WindowNaN", With([](EndpointOptions& o) {
                           o.window = VolumeWindow{kNaN, 5};
                       })}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(EndpointOptionsTest, DefaultsAreUsable) {
    EXPECT_EQ(EndpointOptionsError(EndpointOptions{}), "");
}

// ---- A run in progress ----

// Point by point, as the live overlay sees a run: EPs appear once their jump is over, stay,
// and are never reported while the jump is still under way.
TEST(RunInProgressTest, EndpointsAppearOnceTheirJumpIsOverAndStay) {
    const SampledCurve curve = SampleCurve(TwoJumpsMv, 0.0, 25.0, kStepMl, 0.2, 13);
    std::vector<Endpoint> previous;
    for (std::size_t n = 0; n <= curve.volumeMl.size(); ++n) {
        const std::span<const double> volumeMl(curve.volumeMl.data(), n);
        const std::span<const double> potentialMv(curve.potentialMv.data(), n);
        const std::vector<Endpoint> endpoints = FindEndpoints(volumeMl, potentialMv);
        ASSERT_GE(endpoints.size(), previous.size()) << n << " points";
        for (std::size_t i = 0; i < previous.size(); ++i) {
            EXPECT_NEAR(endpoints[i].volumeMl, previous[i].volumeMl, 0.01) << n << " points";
        }
        const double lastMl = n ? curve.volumeMl[n - 1] : 0.0;
        // Past a jump once its slope has surely fallen below a tenth of the sampled extreme
        // (asinh's slope is a tenth of its true extreme at 10 / k from the centre).
        const std::size_t over =
            (lastMl > 8.02 + 20.0 / 30.0 ? 1 : 0) + (lastMl > 16.55 + 20.0 / 15.0 ? 1 : 0);
        EXPECT_GE(endpoints.size(), over) << n << " points";
        for (const Endpoint& ep : endpoints) {
            EXPECT_LT(ep.volumeMl + 0.1, lastMl) << n << " points";
        }
        previous = endpoints;
    }
    EXPECT_EQ(previous.size(), 2u);
}

// Only a handful of points: too few for the fit, so the derivative's parabola answers.
TEST(RunInProgressTest, FewPointsFallBackToTheParabola) {
    const std::vector<double> volumeMl = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
    const std::vector<double> potentialMv = {300, 290, 270, 50, 20, 10};
    const std::vector<Endpoint> endpoints = FindEndpoints(volumeMl, potentialMv);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].method, EndpointMethod::kDerivativeParabola);
    EXPECT_GT(endpoints[0].volumeMl, 2.0);
    EXPECT_LT(endpoints[0].volumeMl, 3.0);
    EXPECT_LT(endpoints[0].slopeMvPerMl, -220.0);
}

TEST(RunInProgressTest, EmptyAndTinyRunsFindNothing) {
    EXPECT_TRUE(FindEndpoints(std::span<const double>(), std::span<const double>()).empty());
    const std::vector<double> two = {0.0, 1.0};
    EXPECT_TRUE(FindEndpoints(two, std::vector<double>{0.0, 500.0}).empty());
}

}  // namespace
