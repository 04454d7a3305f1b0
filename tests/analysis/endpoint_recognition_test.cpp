// What the recognition must never do (a false EP first, an EP from a spike, a renumbered EP)
// and the jumps it must find (weak, lopsided, finished a few points before the run ended), on
// curves whose EPs are known exactly: the simulated chemistry's equivalence volumes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/endpoints.h"
#include "sim/titration_chemistry.h"
#include "tests/analysis/sampled_curve.h"

namespace {

constexpr double kStepMl = 0.1;

TitrationChemistry Kind(SampleKind kind) {
    TitrationChemistry chemistry;
    chemistry.kind = kind;
    return chemistry;
}

TitrationChemistry Weak(double pKa, double acidMolPerL) {
    TitrationChemistry chemistry = Kind(SampleKind::Weak);
    chemistry.pKa1 = pKa;
    chemistry.acidMolPerL = acidMolPerL;
    return chemistry;
}

SampledCurve Sample(const TitrationChemistry& chemistry, double startMl, double endMl,
                    double stepMl, double noiseMv, std::uint32_t seed) {
    return SampleCurve([&](double v) { return EquilibriumPotentialMv(chemistry, v); }, startMl,
                       endMl, stepMl, noiseMv, seed);
}

// Doses as a dynamic run gives them: each sized for a 10 mV step at the last slope, from
// 0.01 to 0.5 ml, never more than twice the last; volumes rounded to the burette's 0.001 ml.
SampledCurve DynamicRun(const TitrationChemistry& chemistry, double endMl, double noiseMv,
                        std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseMv);
    SampledCurve curve;
    const auto read = [&](double v) {
        curve.volumeMl.push_back(v);
        curve.potentialMv.push_back(EquilibriumPotentialMv(chemistry, v) + noise(random));
    };
    read(0.0);
    double dose = 0.07;
    while (curve.volumeMl.back() < endMl) {
        const std::size_t n = curve.volumeMl.size();
        if (n >= 2) {
            const double slope = std::fabs((curve.potentialMv[n - 1] - curve.potentialMv[n - 2]) /
                                           (curve.volumeMl[n - 1] - curve.volumeMl[n - 2]));
            dose = std::clamp(std::min(10.0 / std::max(slope, 1e-9), 2.0 * dose), 0.01, 0.5);
        }
        read(std::round((curve.volumeMl.back() + dose) * 1000.0) / 1000.0);
    }
    return curve;
}

// ---- No false EP first: a bump, a spike, a spike after the jump ----

struct FalseShapeCase {
    const char* name;
    SampledCurve (*make)();
    std::vector<double> trueMl;  // the EPs there are; empty: none
    std::size_t outliers;        // readings the recognition must leave out
};

class FalseShapeTest : public ::testing::TestWithParam<FalseShapeCase> {};

TEST_P(FalseShapeTest, OnlyTheTrueEndpointsAreFound) {
    const FalseShapeCase& c = GetParam();
    const SampledCurve curve = c.make();
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(analysis.endpoints.size(), c.trueMl.size());
    for (std::size_t i = 0; i < c.trueMl.size(); ++i) {
        EXPECT_NEAR(analysis.endpoints[i].volumeMl, c.trueMl[i], 0.02) << i;
        EXPECT_EQ(analysis.endpoints[i].number, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(analysis.notes.outliers.size(), c.outliers);
}

SampledCurve WobbleOnADynamicStart() {
    // Acetic acid's steep start, dosed in small steps, with a 3 mV wobble on two readings.
    SampledCurve curve = DynamicRun(Weak(4.76, 0.1), 60.0, 0.5, 3);
    curve.potentialMv[3] += 3.0;
    curve.potentialMv[5] -= 3.0;
    return curve;
}

SampledCurve SpikeOnAFlatStretch() {
    SampledCurve curve = SampleCurve([](double) { return 120.0; }, 0.0, 20.0, kStepMl, 0.5, 4);
    curve.potentialMv[87] += 1000.0;
    return curve;
}

SampledCurve SpikeAfterTheJump() {
    SampledCurve curve = Sample(Kind(SampleKind::Strong), 0.0, 60.0, kStepMl, 0.2, 5);
    curve.potentialMv[530] += 300.0;  // at 53 ml, 3 ml past the EP
    return curve;
}

SampledCurve SpikeBeforeTheJump() {
    SampledCurve curve = Sample(Kind(SampleKind::Chloride), 0.0, 60.0, kStepMl, 0.2, 6);
    curve.potentialMv[412] -= 200.0;
    return curve;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FalseShapeTest,
    ::testing::Values(FalseShapeCase{"WobbleOnADynamicStart", WobbleOnADynamicStart, {50.0}, 0},
                      FalseShapeCase{"SpikeOnAFlatStretch", SpikeOnAFlatStretch, {}, 1},
                      FalseShapeCase{"SpikeAfterTheJump", SpikeAfterTheJump, {50.0}, 1},
                      FalseShapeCase{
                          "SpikeBeforeAPrecipitationJump", SpikeBeforeTheJump, {50.0}, 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(OutlierTest, NamesTheReadingItLeftOut) {
    const SampledCurve curve = SpikeOnAFlatStretch();
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(analysis.notes.outliers.size(), 1u);
    EXPECT_NEAR(analysis.notes.outliers[0].volumeMl, 8.7, 1e-9);
    EXPECT_GT(analysis.notes.outliers[0].potentialMv, 1000.0);
    // Kept when asked: the spike is then a jump up and one down, neither an EP.
    EndpointOptions keep;
    keep.rejectOutliers = false;
    const EndpointAnalysis kept = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv, keep);
    EXPECT_TRUE(kept.notes.outliers.empty());
}

TEST(OutlierTest, APointOnASharpJumpIsNeverOne) {
    // Every point between its neighbours, however far off their line: 0.5 ml steps over a
    // strong acid's jump.
    const SampledCurve curve = Sample(Kind(SampleKind::Strong), 0.25, 60.0, 0.5, 0.0, 1);
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
    EXPECT_TRUE(analysis.notes.outliers.empty());
    ASSERT_EQ(analysis.endpoints.size(), 1u);
}

// ---- Numbering: a missing EP is reported missing, never renumbered ----

TEST(EndpointNumberingTest, AWindowPerEndpointKeepsTheNumbers) {
    // Carbonate titrated with acid: EPs at 50 and 100 ml of 0.1 M HCl for 50 ml of 0.1 M.
    const TitrationChemistry carbonate = Kind(SampleKind::Carbonate);
    const std::vector<double> trueMl = EquivalenceVolumesMl(carbonate);
    ASSERT_EQ(trueMl.size(), 2u);
    const SampledCurve curve = Sample(carbonate, 0.0, 110.0, kStepMl, 0.2, 7);
    EndpointOptions options;
    options.endpointWindows = {{45.0, 55.0}, {95.0, 105.0}};
    const EndpointAnalysis both = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(both.endpoints.size(), 2u);
    EXPECT_EQ(both.endpoints[1].number, 2);
    EXPECT_NEAR(both.endpoints[1].volumeMl, trueMl[1], 0.02);
    EXPECT_TRUE(both.notes.missing.empty());

    // The first window misses the first EP: it is reported missing, and the second keeps
    // its number (a result from EP1 cannot silently take the bicarbonate EP).
    options.endpointWindows = {{30.0, 40.0}, {95.0, 105.0}};
    const EndpointAnalysis one = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(one.endpoints.size(), 1u);
    EXPECT_EQ(one.endpoints[0].number, 2);
    EXPECT_NEAR(one.endpoints[0].volumeMl, trueMl[1], 0.02);
    ASSERT_EQ(one.notes.missing.size(), 1u);
    EXPECT_EQ(one.notes.missing[0].number, 1);
    ASSERT_TRUE(one.notes.missing[0].window);
    EXPECT_EQ(*one.notes.missing[0].window, (VolumeWindow{30.0, 40.0}));
    ASSERT_EQ(one.notes.unused.size(), 1u);  // the carbonate EP, outside every window
    EXPECT_NEAR(one.notes.unused[0].volumeMl, trueMl[0], 0.02);
    EXPECT_EQ(EndpointNumbered(one.endpoints, 1), nullptr);
}

TEST(EndpointNumberingTest, AnExpectedCountReportsTheEndpointsNotFound) {
    const SampledCurve curve = Sample(Kind(SampleKind::Strong), 0.0, 60.0, kStepMl, 0.2, 8);
    EndpointOptions options;
    options.expectedCount = 2;
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(analysis.endpoints.size(), 1u);
    ASSERT_EQ(analysis.notes.missing.size(), 1u);
    EXPECT_EQ(analysis.notes.missing[0].number, 2);
    EXPECT_FALSE(analysis.notes.missing[0].window);
}

TEST(EndpointNumberingTest, AnExpectedCountKeepsTheLargestJumps) {
    // A small jump (about 40 mV) before a big one: with one EP expected, the big one is EP1.
    const SampledCurve curve = SampleCurve(
        [](double v) { return 300.0 + JumpMv(v, 5.03, 30.0, 8.0) + JumpMv(v, 15.07, 60.0); }, 0.0,
        25.0, kStepMl, 0.1, 9);
    EndpointOptions options;
    options.minJumpMv = 10.0;
    ASSERT_EQ(FindEndpoints(curve.volumeMl, curve.potentialMv, options).size(), 2u);
    options.expectedCount = 1;
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(analysis.endpoints.size(), 1u);
    EXPECT_NEAR(analysis.endpoints[0].volumeMl, 15.07, 0.01);
    EXPECT_EQ(analysis.endpoints[0].number, 1);
    ASSERT_EQ(analysis.notes.unused.size(), 1u);
    EXPECT_NEAR(analysis.notes.unused[0].volumeMl, 5.03, 0.02);
}

TEST(EndpointDirectionTest, OnlyTheJumpsOfTheChosenDirection) {
    // Up at 8 ml, down at 16 ml.
    const SampledCurve curve = SampleCurve(
        [](double v) { return 300.0 + JumpMv(v, 8.04, -30.0) + JumpMv(v, 16.02, 30.0); }, 0.0, 25.0,
        kStepMl, 0.2, 10);
    EndpointOptions options;
    ASSERT_EQ(FindEndpoints(curve.volumeMl, curve.potentialMv, options).size(), 2u);
    options.direction = JumpDirection::kRising;
    std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_NEAR(endpoints[0].volumeMl, 8.04, 0.01);
    options.direction = JumpDirection::kFalling;
    endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv, options);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_NEAR(endpoints[0].volumeMl, 16.02, 0.01);
}

// ---- Jumps that must be found, and where ----

struct FoundCase {
    const char* name;
    TitrationChemistry chemistry;
    double stepMl;
    double noiseMv;
    double toleranceMl;
    // Whether the fit must find the jump lopsided; empty where the points cannot always tell,
    // and the EP must then be within the tolerance or its claim must hold it.
    std::optional<bool> lopsided;
};

class FoundEndpointTest : public ::testing::TestWithParam<FoundCase> {};

// Every phase of the grid against the jump, four seeds each.
TEST_P(FoundEndpointTest, EveryEndpointAtEveryPhase) {
    const FoundCase& c = GetParam();
    const std::vector<double> trueMl = EquivalenceVolumesMl(c.chemistry);
    double worstMl = 0.0;
    for (int phase = 0; phase < 8; ++phase) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const SampledCurve curve =
                Sample(c.chemistry, c.stepMl * phase / 8.0, trueMl.back() + 10.0, c.stepMl,
                       c.noiseMv, seed * 31 + static_cast<std::uint32_t>(phase));
            const std::vector<Endpoint> endpoints =
                FindEndpoints(curve.volumeMl, curve.potentialMv);
            ASSERT_EQ(endpoints.size(), trueMl.size()) << "phase " << phase << " seed " << seed;
            for (std::size_t i = 0; i < trueMl.size(); ++i) {
                const double errorMl = std::fabs(endpoints[i].volumeMl - trueMl[i]);
                worstMl = std::max(worstMl, errorMl);
                if (c.lopsided) {
                    EXPECT_LE(errorMl, c.toleranceMl) << "EP " << i << " phase " << phase;
                    EXPECT_EQ(endpoints[i].lopsided, *c.lopsided)
                        << "EP " << i << " phase " << phase;
                } else {
                    EXPECT_LE(errorMl, std::max(c.toleranceMl, endpoints[i].uncertaintyMl))
                        << "EP " << i << " phase " << phase << " seed " << seed
                        << (endpoints[i].lopsided ? " lopsided" : " even");
                    // A fitted EP that only its wide claim holds says why: the points could
                    // not tell the shapes apart, so the volume may be the inflection.
                    if (errorMl > c.toleranceMl &&
                        endpoints[i].method == EndpointMethod::kJumpFit) {
                        EXPECT_TRUE(endpoints[i].lopsided || endpoints[i].shapeUndecided)
                            << "EP " << i << " phase " << phase << " seed " << seed;
                    }
                }
            }
        }
    }
    RecordProperty("worst_error_nl", static_cast<int>(std::lround(worstMl * 1e6)));
}

TitrationChemistry Diluted(TitrationChemistry chemistry, double share) {
    chemistry.sampleMolPerL *= share;
    return chemistry;
}

INSTANTIATE_TEST_SUITE_P(
    Chemistry, FoundEndpointTest,
    ::testing::Values(
        // A weak EP out of a sloping buffer: about 40 mV/ml at its steepest. Found always; its
        // place carries the even shape's bias on so broad a jump (see docs/endpoints.md).
        FoundCase{"WeakAcidPka925", Weak(9.25, 0.05), kStepMl, 0.2, 0.1, false},
        // Five iron per permanganate: a lopsided jump, its EP where the excess is zero.
        FoundCase{"IronByPermanganate", Kind(SampleKind::IronPermanganate), kStepMl, 0.2, 0.02,
                  true},
        // Two points or fewer on the jump's steep part: a tenth of a step.
        FoundCase{"IronByPermanganateHalfMlSteps", Kind(SampleKind::IronPermanganate), 0.5, 0.1,
                  0.1, std::nullopt},
        // At a millivolt of noise a few points on a side may not tell the two shapes apart:
        // an EP placed at the even shape's centre must then claim the lopsided one's interval.
        FoundCase{"IronByPermanganateNoisy", Kind(SampleKind::IronPermanganate), kStepMl, 1.0, 0.02,
                  std::nullopt},
        FoundCase{"IronByCerium", Kind(SampleKind::IronCerium), kStepMl, 0.2, 0.02, false},
        FoundCase{"ChlorideBySilver", Diluted(Kind(SampleKind::Chloride), 0.2), kStepMl, 0.5, 0.02,
                  false},
        // The carbonate's own EP is a weak one beside the bicarbonate's.
        FoundCase{"CarbonateByAcid", Kind(SampleKind::Carbonate), kStepMl, 0.2, 0.05, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LopsidedJumpTest, ThePotentialIsTheEquivalencePointsNotTheSteepestPoints) {
    const TitrationChemistry chemistry = Kind(SampleKind::IronPermanganate);
    const SampledCurve curve = Sample(chemistry, 0.03, 60.0, kStepMl, 0.0, 1);
    const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_TRUE(endpoints[0].lopsided);
    // (E Fe + 5 E Mn) / 6, less the reference: five sixths of the way up, far above the
    // middle of the jump.
    EXPECT_NEAR(endpoints[0].potentialMv, EquivalencePotentialMv(chemistry), 10.0);
}

TEST(RoundedVolumeTest, ADynamicRunOfAnEvenJumpIsCentredOnIt) {
    // An even jump dosed by a dynamic run: 0.01 ml steps near the EP, every volume rounded to
    // 0.001 ml. The steep readings carry the rounding's error, which must not pull the fit.
    double worstMl = 0.0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const TitrationChemistry chemistry = Kind(SampleKind::Strong);
        const SampledCurve curve = DynamicRun(chemistry, 60.0, 0.2, seed);
        const std::vector<Endpoint> endpoints = FindEndpoints(curve.volumeMl, curve.potentialMv);
        ASSERT_EQ(endpoints.size(), 1u) << seed;
        const double errorMl = std::fabs(endpoints[0].volumeMl - 50.0);
        worstMl = std::max(worstMl, errorMl);
        EXPECT_LE(errorMl, 0.005) << seed;
        EXPECT_LE(errorMl, endpoints[0].uncertaintyMl) << seed;
    }
    RecordProperty("worst_error_nl", static_cast<int>(std::lround(worstMl * 1e6)));
}

// ---- The end of the run ----

TEST(RunEndTest, ThreePointsPastAClearJumpGiveItsEndpoint) {
    const SampledCurve full = Sample(Kind(SampleKind::Strong), 0.04, 60.0, kStepMl, 0.2, 11);
    const auto past =
        std::find_if(full.volumeMl.begin(), full.volumeMl.end(), [](double v) { return v > 50.0; });
    const auto keep = static_cast<std::size_t>(past - full.volumeMl.begin()) + 3;
    const std::vector<double> volumeMl(full.volumeMl.begin(), full.volumeMl.begin() + keep);
    const std::vector<double> potentialMv(full.potentialMv.begin(),
                                          full.potentialMv.begin() + keep);
    const EndpointAnalysis analysis = AnalyzeEndpoints(volumeMl, potentialMv);
    ASSERT_EQ(analysis.endpoints.size(), 1u);
    EXPECT_NEAR(analysis.endpoints[0].volumeMl, 50.0, 0.02);
    EXPECT_FALSE(analysis.notes.unfinished);
}

// A broad weak EP, the run stopped three points past it: the slope has hardly begun to fall,
// but the points behind the EP pin it, and it is an EP, not a jump under way.
struct StoppedCase {
    const char* name;
    TitrationChemistry chemistry;
    double noiseMv;
};

class StoppedPastTest : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedPastTest, ThreePointsPastABroadEndpointGiveIt) {
    const StoppedCase& c = GetParam();
    const double trueMl = EquivalenceVolumesMl(c.chemistry).back();
    for (int phase = 0; phase < 4; ++phase) {
        const SampledCurve full = Sample(c.chemistry, kStepMl * phase / 4.0, trueMl + 1.0, kStepMl,
                                         c.noiseMv, 5 + static_cast<std::uint32_t>(phase));
        const auto past = std::find_if(full.volumeMl.begin(), full.volumeMl.end(),
                                       [&](double v) { return v > trueMl; });
        const auto keep = static_cast<std::size_t>(past - full.volumeMl.begin()) + 3;
        const std::vector<double> volumeMl(full.volumeMl.begin(), full.volumeMl.begin() + keep);
        const std::vector<double> potentialMv(full.potentialMv.begin(),
                                              full.potentialMv.begin() + keep);
        const EndpointAnalysis analysis = AnalyzeEndpoints(volumeMl, potentialMv);
        ASSERT_FALSE(analysis.endpoints.empty()) << "phase " << phase;
        EXPECT_NEAR(analysis.endpoints.back().volumeMl, trueMl, 0.05) << "phase " << phase;
        EXPECT_FALSE(analysis.notes.unfinished) << "phase " << phase;
    }
}

INSTANTIATE_TEST_SUITE_P(BroadJumps, StoppedPastTest,
                         ::testing::Values(StoppedCase{"Pka85", Weak(8.5, 0.05), 0.1},
                                           StoppedCase{"Pka85Dilute", Weak(8.5, 0.025), 0.1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RunEndTest, AJumpUnderWayIsReportedAndNotAnEndpoint) {
    // The run stops on the jump's rising side, 0.2 ml before a Fe/Ce EP at 50 ml.
    const SampledCurve curve = Sample(Kind(SampleKind::IronCerium), 0.0, 49.8, kStepMl, 0.2, 12);
    const EndpointAnalysis analysis = AnalyzeEndpoints(curve.volumeMl, curve.potentialMv);
    EXPECT_TRUE(analysis.endpoints.empty());
    ASSERT_TRUE(analysis.notes.unfinished);
    EXPECT_DOUBLE_EQ(analysis.notes.unfinished->lastVolumeMl, curve.volumeMl.back());
    EXPECT_GT(analysis.notes.unfinished->slopeMvPerMl, 0.0);
    EXPECT_FALSE(analysis.notes.unfinished->estimateMl);  // still steepening: no estimate
}

TEST(BackwardVolumeTest, VolumesThatGoBackAreNamedByTheirPoint) {
    const std::vector<double> volumeMl = {0.0, 1.0, 2.0, 1.5, 3.0, 2.999, 4.0};
    const std::vector<double> potentialMv = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<BackwardStep> steps = BackwardSteps(volumeMl, potentialMv);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].index, 3u);
    EXPECT_DOUBLE_EQ(steps[0].volumeMl, 1.5);
    EXPECT_DOUBLE_EQ(steps[0].previousMl, 2.0);
    EXPECT_EQ(steps[1].index, 5u);
    EXPECT_EQ(AnalyzeEndpoints(volumeMl, potentialMv).notes.backwardSteps.size(), 2u);
}

}  // namespace
