// How close the EPs come to the true equivalence volumes on simulated titrations: 0.1 ml
// steps, 0.2 mV of Gaussian noise, the jump at every phase between two points.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/endpoints.h"
#include "sim/titration_chemistry.h"
#include "tests/analysis/sampled_curve.h"

namespace {

constexpr double kStepMl = 0.1;
constexpr double kNoiseMv = 0.2;
constexpr double kGoalMl = 0.02;
// Starts of the 0.1 ml grid, so the equivalence volume falls at each eighth of a step.
constexpr int kPhases = 8;
constexpr std::uint32_t kSeedsPerPhase = 4;

struct AccuracyCase {
    const char* name;
    TitrationChemistry chemistry;
};

TitrationChemistry Weak(double pKa) {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Weak;
    chemistry.pKa1 = pKa;
    return chemistry;
}

// Diprotic acids need a wide enough gap between their pKas for the first jump to stand
// out: 3.0 and 8.0 gives about 150 mV/ml at the first and 80 mV/ml at the second EP.
TitrationChemistry Diprotic(double pKa1, double pKa2) {
    TitrationChemistry chemistry;
    chemistry.kind = SampleKind::Diprotic;
    chemistry.acidMolPerL = 0.05;  // both EPs inside 60 ml of 0.1 M base
    chemistry.pKa1 = pKa1;
    chemistry.pKa2 = pKa2;
    return chemistry;
}

TitrationChemistry WarmAndTired() {
    TitrationChemistry chemistry = Weak(4.76);
    chemistry.temperatureC = 35.0;
    chemistry.slopePercent = 94.0;
    return chemistry;
}

TitrationChemistry Dilute() {
    TitrationChemistry chemistry;
    chemistry.acidMolPerL = 0.01;  // 5 ml of 0.1 M base: a steep but shorter jump
    return chemistry;
}

class EndpointAccuracyTest : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(EndpointAccuracyTest, EveryEndpointWithinTheGoalAndItsUncertainty) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const std::vector<double> trueMl = EquivalenceVolumesMl(chemistry);
    const double endMl = trueMl.back() + 10.0;
    double worstMl = 0.0;
    double worstShareOfUncertainty = 0.0;
    for (int phase = 0; phase < kPhases; ++phase) {
        for (std::uint32_t seed = 1; seed <= kSeedsPerPhase; ++seed) {
            const SampledCurve curve = SampleCurve(
                [&](double v) { return EquilibriumPotentialMv(chemistry, v); },
                kStepMl * phase / kPhases, endMl, kStepMl, kNoiseMv, seed * 100 + phase);
            const std::vector<Endpoint> endpoints =
                FindEndpoints(curve.volumeMl, curve.potentialMv);
            ASSERT_EQ(endpoints.size(), trueMl.size()) << "phase " << phase << " seed " << seed;
            for (std::size_t i = 0; i < trueMl.size(); ++i) {
                const double errorMl = std::fabs(endpoints[i].volumeMl - trueMl[i]);
                worstMl = std::max(worstMl, errorMl);
                worstShareOfUncertainty =
                    std::max(worstShareOfUncertainty, errorMl / endpoints[i].uncertaintyMl);
                EXPECT_LE(errorMl, kGoalMl) << "EP " << i << " phase " << phase;
                EXPECT_LE(errorMl, endpoints[i].uncertaintyMl) << "EP " << i << " phase " << phase;
                EXPECT_EQ(endpoints[i].method, EndpointMethod::kJumpFit);
            }
        }
    }
    // In the XML report (--gtest_output=xml): the figures docs/endpoints.md quotes.
    RecordProperty("worst_error_nl", static_cast<int>(std::lround(worstMl * 1e6)));
    RecordProperty("worst_error_percent_of_uncertainty",
                   static_cast<int>(std::lround(worstShareOfUncertainty * 100.0)));
}

INSTANTIATE_TEST_SUITE_P(Chemistry, EndpointAccuracyTest,
                         ::testing::Values(AccuracyCase{"StrongAcid", TitrationChemistry{}},
                                           AccuracyCase{"DiluteStrongAcid", Dilute()},
                                           AccuracyCase{"AceticAcid", Weak(4.76)},
                                           AccuracyCase{"AceticAcidWarmWeakElectrode",
                                                        WarmAndTired()},
                                           AccuracyCase{"Diprotic3And8", Diprotic(3.0, 8.0)},
                                           AccuracyCase{"Diprotic2And7", Diprotic(2.15, 7.2)}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The derivative's parabola, noise-free: it places a sharp jump by no better than its
// steepest interval, which is what it reports, and it misses the goal the fit meets.
TEST(ParabolaAccuracyTest, SharpJumpKnownOnlyToItsInterval) {
    const TitrationChemistry chemistry;
    const double trueMl = EquivalenceVolumeMl(chemistry);
    EndpointOptions options;
    options.method = EndpointMethod::kDerivativeParabola;
    double worstMl = 0.0;
    for (int phase = 0; phase < kPhases; ++phase) {
        const SampledCurve curve =
            SampleCurve([&](double v) { return EquilibriumPotentialMv(chemistry, v); },
                        kStepMl * phase / kPhases, 60.0, kStepMl);
        const std::vector<Endpoint> endpoints =
            FindEndpoints(curve.volumeMl, curve.potentialMv, options);
        ASSERT_EQ(endpoints.size(), 1u);
        const double errorMl = std::fabs(endpoints[0].volumeMl - trueMl);
        EXPECT_LE(errorMl, endpoints[0].uncertaintyMl) << "phase " << phase;
        worstMl = std::max(worstMl, errorMl);
    }
    EXPECT_GT(worstMl, kGoalMl);
}

}  // namespace

namespace {

// On a broad noisy jump the steepest interval is a matter of chance among its neighbours;
// the parabola's claim takes in every neighbour the noise could have made the steepest.
TEST(ParabolaAccuracyTest, BroadNoisyJumpWidensTheClaim) {
    const TitrationChemistry chemistry = Diprotic(3.0, 8.0);
    const std::vector<double> trueMl = EquivalenceVolumesMl(chemistry);
    EndpointOptions options;
    options.method = EndpointMethod::kDerivativeParabola;
    for (int phase = 0; phase < kPhases; ++phase) {
        for (std::uint32_t seed = 1; seed <= 2 * kSeedsPerPhase; ++seed) {
            const SampledCurve curve =
                SampleCurve([&](double v) { return EquilibriumPotentialMv(chemistry, v); },
                            kStepMl * phase / kPhases, 60.0, kStepMl, kNoiseMv, seed * 7 + phase);
            const std::vector<Endpoint> endpoints =
                FindEndpoints(curve.volumeMl, curve.potentialMv, options);
            ASSERT_EQ(endpoints.size(), 2u);
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_LE(std::fabs(endpoints[i].volumeMl - trueMl[i]), endpoints[i].uncertaintyMl)
                    << "EP " << i << " phase " << phase << " seed " << seed;
            }
        }
    }
}

}  // namespace
