/*
 * Checks the titration model from several independent sides: pH values worked out by hand, exact
 * equivalence volumes, the shape of the curve, and a charge balance written out here without the
 * solver. A TitrationChemistry describes the sample, the titrant and the electrode; the pH tests
 * pass it to EquilibriumPh with a titrant volume, and the electrode tests turn pH into millivolts.
 * The curve tests share one table of chemistries, so a row added there runs through all of them.
 */
#include "sim/titration_chemistry.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Acetic acid, Ka = 1.8e-5, as the textbooks take it.
const double kAceticPka = -std::log10(1.8e-5);

const TitrationChemistry kStrong{};
// Volume and concentrations stay at their defaults, which put the equivalence at 50 ml and the
// half equivalence at 25 ml.
const TitrationChemistry kAcetic{.kind = SampleKind::Weak, .pKa1 = kAceticPka};
// Steps far apart, so that both equivalence points show; 25 ml of 0.1 M against 0.1 M base.
const TitrationChemistry kDiprotic{
    .sampleVolumeMl = 25.0, .kind = SampleKind::Diprotic, .pKa1 = 3.0, .pKa2 = 8.0};
// Phosphoric acid's first two steps, titrated as a diprotic acid.
const TitrationChemistry kPhosphoric{
    .sampleVolumeMl = 25.0, .kind = SampleKind::Diprotic, .pKa1 = 2.15, .pKa2 = 7.20};
// Sample and base are diluted alike, so the equivalence stays at 50 ml although the curve is
// flatter.
const TitrationChemistry kDiluteWeak{
    .acidMolPerL = 0.01, .baseMolPerL = 0.01, .kind = SampleKind::Weak, .pKa1 = 6.0};

// The tolerance belongs to the case: 1e-6 where the worked formula is practically exact, up to
// 0.01 where it is a rounded or approximate textbook value.
struct PhCase {
    const char* name;
    TitrationChemistry chemistry;
    double titrantMl;
    double ph;
    double tolerance;
};

class WorkedPhTest : public ::testing::TestWithParam<PhCase> {};

TEST_P(WorkedPhTest, MatchesTheWorkedValue) {
    EXPECT_NEAR(EquilibriumPh(GetParam().chemistry, GetParam().titrantMl), GetParam().ph,
                GetParam().tolerance);
}

// Acetic acid at equivalence, traced: 0.05 M acetate with base constant 1e-14 / 1.8e-5 = 5.6e-10
// gives a hydroxide concentration of 5.3e-6 and so pH 8.72. Far past it, 450 ml of excess 0.1 M
// base is 0.045 mol in 0.55 l. The first diprotic equivalence is (3 + 8) / 2 = 5.5, and 37.5 ml
// lies midway between 25 and 50, where pH equals the second pKa.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedPhTest,
    ::testing::Values(
        PhCase{"AceticAcidAtTheStart", kAcetic, 0.0, 2.88, 0.01},
        PhCase{"AceticAcidAtHalfEquivalenceIsItsPka", kAcetic, 25.0, kAceticPka, 0.005},
        PhCase{"AceticAcidAtEquivalence", kAcetic, 50.0, 8.72, 0.01},
        // Far past equivalence only the excess base counts, as for a strong acid.
        PhCase{"AceticAcidFarPastEquivalence", kAcetic, 500.0, 14.0 + std::log10(0.045 / 0.55),
               1e-6},
        PhCase{"WeakAcidAtHalfEquivalence", kDiluteWeak, 25.0, 6.0, 0.01},
        // The amphiprotic salt: the mean of the two pKa.
        PhCase{"DiproticAtTheFirstEquivalence", kDiprotic, 25.0, 5.5, 0.01},
        PhCase{"DiproticHalfwayToTheSecond", kDiprotic, 37.5, 8.0, 0.005},
        // The second equivalence: 0.1 * 25 / 75 M of A2-, whose base constant is 1e-6.
        PhCase{"DiproticAtTheSecondEquivalence", kDiprotic, 50.0,
               14.0 + std::log10(std::sqrt(1e-6 * 0.1 * 25.0 / 75.0)), 0.01},
        // The strong kind ignores the pKa.
        PhCase{"StrongIgnoresThePka", TitrationChemistry{.kind = SampleKind::Strong, .pKa1 = 9.0},
               0.0, 1.0, 1e-6}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The charge balance's positive surplus at a pH, written out independently of the solver.
double PositiveSurplus(const TitrationChemistry& c, double titrantMl, double ph) {
    // The volumes are taken as additive, and the total dilutes the acid and the sodium alike.
    const double totalMl = c.sampleVolumeMl + titrantMl;
    const double acid = c.acidMolPerL * c.sampleVolumeMl / totalMl;
    const double sodium = c.baseMolPerL * titrantMl / totalMl;
    const double h = std::pow(10.0, -ph);
    const double k1 = std::pow(10.0, -c.pKa1);
    const double k2 = std::pow(10.0, -c.pKa2);
    // A strong acid is fully dissociated, so its anions equal its whole concentration; the other
    // kinds replace this value.
    double anions = acid;
    if (c.kind == SampleKind::Weak) {
        // The dissociated share is k1 / (h + k1), which is one half when h equals k1, that is at
        // pH = pKa.
        anions = acid * k1 / (h + k1);
    } else if (c.kind == SampleKind::Diprotic) {
        // The doubly charged anion counts twice, hence the factor 2. At h * h = k1 * k2 the mean
        // charge is exactly one per acid molecule, which is the state near the first equivalence.
        anions = acid * (k1 * h + 2.0 * k1 * k2) / (h * h + k1 * h + k1 * k2);
    }
    // Positive charges, hydrogen and sodium ions, minus hydroxide and acid anions. It is zero at
    // the true pH and positive below it.
    return h + sodium - 1e-14 / h - anions;
}

// The equivalence volumes must be in ascending order and not empty, because the tests take the
// first and last with front() and back().
struct CurveCase {
    const char* name;
    TitrationChemistry chemistry;
    std::vector<double> equivalencesMl;
};

class TitrationCurveKindTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(TitrationCurveKindTest, GivesTheExactEquivalenceVolumes) {
    const std::vector<double> volumesMl = EquivalenceVolumesMl(GetParam().chemistry);
    // Exact comparison of whole vectors, so the number of equivalences counts too: one for strong
    // and weak, two for diprotic.
    EXPECT_EQ(volumesMl, GetParam().equivalencesMl);
    EXPECT_EQ(EquivalenceVolumeMl(GetParam().chemistry), volumesMl.front());
}

TEST_P(TitrationCurveKindTest, RisesWithEveryDropFromTheStartToFarPastTheLastEquivalence) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double lastMl = GetParam().equivalencesMl.back();
    // With the last equivalence at 50 ml the step is 0.1 ml, and the loop takes about 1500 of them
    // up to 150 ml.
    const double stepMl = lastMl / 500.0;
    double previousPh = EquilibriumPh(chemistry, 0.0);
    EXPECT_LT(previousPh, 7.0);
    for (double ml = stepMl; ml <= 3.0 * lastMl; ml += stepMl) {
        const double ph = EquilibriumPh(chemistry, ml);
        // Strictly greater, so a flat stretch fails as well as a dip.
        ASSERT_GT(ph, previousPh) << ml << " ml";
        previousPh = ph;
    }
    // The weakest base in the table still clears this: DiluteStrong at 15 ml has 10 ml of 2e-3 M
    // in excess in 25 ml, about pH 10.9.
    EXPECT_GT(previousPh, 10.0);  // the excess base shows
}

TEST_P(TitrationCurveKindTest, IsSteepestAtEachEquivalenceVolume) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double firstMl = GetParam().equivalencesMl.front();
    const double stepMl = firstMl / 2000.0;
    for (const double equivalenceMl : GetParam().equivalencesMl) {
        double steepestRise = 0.0;
        double steepestAtMl = 0.0;
        // The window reaches half the first volume to either side and so holds a single
        // equivalence: for 25 and 50 ml it spans 12.5 to 37.5 and then 37.5 to 62.5. The steps are
        // equal, so comparing rises compares slopes.
        for (double ml = equivalenceMl - firstMl / 2.0; ml < equivalenceMl + firstMl / 2.0;
             ml += stepMl) {
            const double rise =
                EquilibriumPh(chemistry, ml + stepMl) - EquilibriumPh(chemistry, ml);
            if (rise > steepestRise) {
                steepestRise = rise;
                // The rise belongs to the middle of its step. With a first volume of 25 ml the
                // step is 0.0125 ml, and the tolerance of 0.025 ml below allows two steps.
                steepestAtMl = ml + stepMl / 2.0;
            }
        }
        EXPECT_NEAR(steepestAtMl, equivalenceMl, 1e-3 * firstMl) << equivalenceMl << " ml";
    }
}

TEST_P(TitrationCurveKindTest, SolvesTheChargeBalanceToWellBelowANanoPh) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double lastMl = GetParam().equivalencesMl.back();
    constexpr double kPh = 1e-10;
    // The points 1e-6 ml to either side of the last equivalence probe the steepest part, where a
    // tiny change in volume moves the pH most. For a diprotic acid, half the last volume is the
    // first equivalence.
    for (const double ml : {0.0, 0.25 * lastMl, 0.5 * lastMl, lastMl - 1e-6, lastMl, lastMl + 1e-6,
                            1.5 * lastMl, 20.0 * lastMl}) {
        const double ph = EquilibriumPh(chemistry, ml);
        // The surplus falls as the pH rises: the root lies between the two.
        EXPECT_GT(PositiveSurplus(chemistry, ml, ph - kPh), 0.0) << ml << " ml";
        EXPECT_LT(PositiveSurplus(chemistry, ml, ph + kPh), 0.0) << ml << " ml";
    }
}

// The volumes follow from sample volume times acid concentration over base concentration: 10 *
// 1e-3 / 2e-3 = 5 ml for DiluteStrong, and 20 * 1 / 2 = 10 ml for ConcentratedDiprotic, doubled
// for its second step.
INSTANTIATE_TEST_SUITE_P(Kinds, TitrationCurveKindTest,
                         ::testing::Values(CurveCase{"Strong", kStrong, {50.0}},
                                           CurveCase{"DiluteStrong",
                                                     TitrationChemistry{.sampleVolumeMl = 10.0,
                                                                        .acidMolPerL = 1e-3,
                                                                        .baseMolPerL = 2e-3},
                                                     {5.0}},
                                           CurveCase{"AceticAcid", kAcetic, {50.0}},
                                           CurveCase{"DiluteWeakAcid", kDiluteWeak, {50.0}},
                                           CurveCase{"Diprotic", kDiprotic, {25.0, 50.0}},
                                           CurveCase{"Phosphoric", kPhosphoric, {25.0, 50.0}},
                                           CurveCase{
                                               "ConcentratedDiprotic",
                                               TitrationChemistry{.sampleVolumeMl = 20.0,
                                                                  .acidMolPerL = 1.0,
                                                                  .baseMolPerL = 2.0,
                                                                  .kind = SampleKind::Diprotic,
                                                                  .pKa1 = 1.5,
                                                                  .pKa2 = 6.0},
                                               {10.0, 20.0}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct SlopeCase {
    const char* name;
    double slopePercent;
    double temperatureC;
    double slopeMvPerPh;
};

class ElectrodeSlopeTest : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(ElectrodeSlopeTest, ScalesThePotentialAroundTheOffset) {
    TitrationChemistry chemistry = kAcetic;
    chemistry.e0Mv = 380.0;
    chemistry.slopePercent = GetParam().slopePercent;
    chemistry.temperatureC = GetParam().temperatureC;
    const double slopeMvPerPh = GetParam().slopeMvPerPh;
    EXPECT_NEAR(ElectrodeSlopeMvPerPh(chemistry), slopeMvPerPh, 0.01);
    // At pH 0 the slope has no influence, so the potential is the offset whatever the electrode's
    // state.
    EXPECT_DOUBLE_EQ(PotentialMvAtPh(chemistry, 0.0), 380.0);
    // The potential falls as the pH rises, so pH 4 lies three slopes above pH 7. The tolerance is
    // three times the 0.01 allowed for the slope.
    EXPECT_NEAR(PotentialMvAtPh(chemistry, 4.0) - PotentialMvAtPh(chemistry, 7.0),
                3.0 * slopeMvPerPh, 0.03);
    for (const double ml : {0.0, 25.0, 50.0, 75.0}) {
        // A slope error of 0.01 grows with the pH, to about 0.12 mV at pH 12.3 for 75 ml, which
        // the 0.15 covers.
        EXPECT_NEAR(EquilibriumPotentialMv(chemistry, ml),
                    380.0 - slopeMvPerPh * EquilibriumPh(chemistry, ml), 0.15)
            << ml << " ml";
    }
}

// Wear and warmth can offset each other: TiredAndWarm gives 0.95 * 0.19841 * 323.15 = 60.91, more
// than the ideal electrode at 25 degrees.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElectrodeSlopeTest,
    // The Nernst slope is 0.19841 mV/K times the absolute temperature.
    ::testing::Values(SlopeCase{"Ideal", 100.0, 25.0, 59.16},
                      SlopeCase{"TiredElectrode", 92.0, 25.0, 0.92 * 59.16},
                      SlopeCase{"Cold", 100.0, 0.0, 0.19841 * 273.15},
                      SlopeCase{"BodyTemperature", 100.0, 37.0, 0.19841 * 310.15},
                      SlopeCase{"TiredAndWarm", 95.0, 50.0, 0.95 * 0.19841 * 323.15}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ElectrodeSlopeTest, IsExactlyTheUsualNernstSlopeAtTheDefaults) {
    // Exact on purpose: 0.19841 * 298.15 gives 59.156, so a slope computed from that rounded
    // factor would fail here.
    EXPECT_EQ(NernstSlopeMvPerPh(25.0), 59.16);
    EXPECT_EQ(ElectrodeSlopeMvPerPh(TitrationChemistry{}), 59.16);
}

}  // namespace
