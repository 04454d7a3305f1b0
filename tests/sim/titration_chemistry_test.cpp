#include "sim/titration_chemistry.h"

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Acetic acid, Ka = 1.8e-5, as the textbooks take it.
const double kAceticPka = -std::log10(1.8e-5);

const TitrationChemistry kStrong{};
const TitrationChemistry kAcetic{.kind = SampleKind::Weak, .pKa1 = kAceticPka};
// Steps far apart, so that both equivalence points show; 25 ml of 0.1 M against 0.1 M base.
const TitrationChemistry kDiprotic{
    .sampleVolumeMl = 25.0, .kind = SampleKind::Diprotic, .pKa1 = 3.0, .pKa2 = 8.0};
// Phosphoric acid's first two steps, titrated as a diprotic acid.
const TitrationChemistry kPhosphoric{
    .sampleVolumeMl = 25.0, .kind = SampleKind::Diprotic, .pKa1 = 2.15, .pKa2 = 7.20};
const TitrationChemistry kDiluteWeak{
    .acidMolPerL = 0.01, .baseMolPerL = 0.01, .kind = SampleKind::Weak, .pKa1 = 6.0};
// Carbonic acid, 25 ml of 0.1 M against 0.1 M sodium hydroxide, and the other way round:
// 50 ml of 0.1 M sodium carbonate against 0.1 M hydrochloric acid.
constexpr double kCarbonicPka1 = 6.35;
constexpr double kCarbonicPka2 = 10.33;
const TitrationChemistry kCarbonic{.sampleVolumeMl = 25.0,
                                   .kind = SampleKind::Diprotic,
                                   .pKa1 = kCarbonicPka1,
                                   .pKa2 = kCarbonicPka2};
const TitrationChemistry kCarbonate{.kind = SampleKind::Carbonate};

// A 1:1 buffer of HA- and A2-, c mol/l of each, holds its pKa2 less the shift that the
// hydrolysis's [OH-] (at pH about pKa2) makes in the ratio.
double BufferPhWithHydroxide(double pKa2, double eachMolPerL) {
    const double hydroxide = std::pow(10.0, pKa2 - 14.0);
    return pKa2 + std::log10((eachMolPerL - hydroxide) / (eachMolPerL + hydroxide));
}

// Sodium carbonate at the start: the first hydrolysis alone, CO3 2- + H2O = HCO3- + OH-,
// solved as the quadratic x^2 / (c - x) = Kw / Ka2.
double CarbonateStartPh(double molPerL) {
    const double kb = std::pow(10.0, kCarbonicPka2 - 14.0);
    const double hydroxide = (-kb + std::sqrt(kb * kb + 4.0 * kb * molPerL)) / 2.0;
    return 14.0 + std::log10(hydroxide);
}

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
               0.0, 1.0, 1e-6},
        // Carbonic acid with base. Halfway to the first: [H+] 4.5e-7 M is nothing beside the
        // 0.027 M of each form.
        PhCase{"CarbonicAcidHalfwayToTheFirst", kCarbonic, 12.5, kCarbonicPka1, 0.001},
        // The mean of the two pKa leaves out K1 beside the 0.05 M of bicarbonate and Kw: both
        // move it by about 0.001 here.
        PhCase{"CarbonicAcidAtTheFirstEquivalence", kCarbonic, 25.0,
               (kCarbonicPka1 + kCarbonicPka2) / 2.0, 0.005},
        // 0.02 M of each form at 62.5 ml.
        PhCase{"CarbonicAcidHalfwayToTheSecond", kCarbonic, 37.5,
               BufferPhWithHydroxide(kCarbonicPka2, 0.02), 0.001},
        // Sodium carbonate with hydrochloric acid; the second hydrolysis takes 5e-6 of the
        // bicarbonate, nothing the quadratic misses.
        PhCase{"CarbonateAtTheStart", kCarbonate, 0.0, CarbonateStartPh(0.1), 1e-4},
        // 2.5 mmol of each form in 75 ml. Without the hydroxide's shift it would be pKa2
        // itself, 0.006 higher.
        PhCase{"CarbonateHalfwayToTheFirst", kCarbonate, 25.0,
               BufferPhWithHydroxide(kCarbonicPka2, 2.5 / 75.0), 0.001},
        PhCase{"CarbonateHalfwayToTheFirstIsAboutPka2", kCarbonate, 25.0, kCarbonicPka2, 0.01},
        // Bicarbonate, 0.05 M: the mean of the pKa, as for the acid.
        PhCase{"CarbonateAtTheFirstEquivalence", kCarbonate, 50.0,
               (kCarbonicPka1 + kCarbonicPka2) / 2.0, 0.005},
        PhCase{"CarbonateHalfwayToTheSecond", kCarbonate, 75.0, kCarbonicPka1, 0.001},
        // Carbonic acid, 5 mmol in 150 ml, as a weak acid: pH = (pKa1 - log c) / 2, which
        // takes its undissociated part as all of it (off by 0.4%, 0.002 pH).
        PhCase{"CarbonateAtTheSecondEquivalence", kCarbonate, 100.0,
               (kCarbonicPka1 - std::log10(5.0 / 150.0)) / 2.0, 0.004},
        // 5 mmol of hydrochloric acid left over in 200 ml.
        PhCase{"CarbonateFarPastTheSecond", kCarbonate, 150.0, -std::log10(5.0 / 200.0), 1e-4},
        // The chemistry's own pKa values, not the acids'.
        PhCase{"CarbonateTakesTheCarbonicPka",
               TitrationChemistry{.kind = SampleKind::Carbonate, .carbonicPka2 = 10.0}, 25.0,
               BufferPhWithHydroxide(10.0, 2.5 / 75.0), 0.001}),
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

// Carbonic acid is a diprotic acid like any other, but its second step is too weak for a sharp
// jump: the curve is steepest a little before the second equivalence volume, not at it.
TEST(CarbonicAcidTest, TitratesAsADiproticAcidWithASharpFirstStepOnly) {
    EXPECT_EQ(EquivalenceVolumesMl(kCarbonic), (std::vector<double>{25.0, 50.0}));
    const auto steepestMl = [](double fromMl, double toMl) {
        constexpr double kStepMl = 0.0125;
        double steepestRise = 0.0;
        double atMl = fromMl;
        for (double ml = fromMl; ml < toMl; ml += kStepMl) {
            const double rise =
                EquilibriumPh(kCarbonic, ml + kStepMl) - EquilibriumPh(kCarbonic, ml);
            EXPECT_GT(rise, 0.0) << ml << " ml";
            if (rise > steepestRise) {
                steepestRise = rise;
                atMl = ml + kStepMl / 2.0;
            }
        }
        return atMl;
    };
    EXPECT_NEAR(steepestMl(12.5, 37.5), 25.0, 0.025);
    const double secondMl = steepestMl(37.5, 62.5);
    EXPECT_LT(secondMl, 50.0 - 0.1);
    EXPECT_GT(secondMl, 45.0);
    constexpr double kPh = 1e-10;
    for (const double ml : {0.0, 10.0, 25.0, 40.0, 50.0, 75.0}) {
        const double ph = EquilibriumPh(kCarbonic, ml);
        EXPECT_GT(PositiveSurplus(kCarbonic, ml, ph - kPh), 0.0) << ml << " ml";
        EXPECT_LT(PositiveSurplus(kCarbonic, ml, ph + kPh), 0.0) << ml << " ml";
    }
}

// The silver, platinum and carbonate curves: their equivalence volumes and potentials worked
// by hand, from the textbooks' formulas.
constexpr double kNernstMv = 59.16;  // at 25 C
// Ag+/Ag against Ag/AgCl in saturated KCl, the defaults: 799.6 - 197 mV.
constexpr double kSilverMv = 602.6;
constexpr double kReferenceMv = 197.0;
constexpr double kIronMv = 680.0;
constexpr double kCeriumMv = 1440.0;
constexpr double kPermanganateMv = 1510.0;

struct WorkedMv {
    double titrantMl;
    double mv;
    double tolerance;
};

struct KindCase {
    const char* name;
    TitrationChemistry chemistry;
    std::vector<double> equivalencesMl;
    WorkedMv equivalence;  // at the first equivalence volume
    std::vector<WorkedMv> worked;
};

// The balance each kind's potential has to meet, written out afresh from the chemistry; it
// grows with the potential, so the solution lies where it changes sign.
double Imbalance(const TitrationChemistry& c, double titrantMl, double mv) {
    const double totalMl = c.sampleVolumeMl + titrantMl;
    const double sample = c.sampleMolPerL * c.sampleVolumeMl / totalMl;
    const double titrant = c.titrantMolPerL * titrantMl / totalMl;
    const double nernstMv = kNernstMv * (273.15 + c.temperatureC) / 298.15;
    const double electrodeMv = nernstMv * c.slopePercent / 100.0;
    switch (c.kind) {
        case SampleKind::Carbonate: {
            // [H+] + [Na+] - [OH-] - [Cl-] - [HCO3-] - 2 [CO3 2-]
            const double h = std::pow(10.0, -(c.e0Mv - mv) / electrodeMv);
            const double k1 = std::pow(10.0, -c.carbonicPka1);
            const double k2 = std::pow(10.0, -c.carbonicPka2);
            return h + 2.0 * sample - 1e-14 / h - titrant -
                   sample * (k1 * h + 2.0 * k1 * k2) / (h * h + k1 * h + k1 * k2);
        }
        case SampleKind::Chloride: {
            // The precipitate counted from the chloride's side less from the silver's.
            const double silver = std::pow(10.0, (mv - c.silverE0Mv + c.referenceMv) / electrodeMv);
            const double chloride = c.silverChlorideKsp / silver;
            return (sample - chloride) - (titrant - silver);
        }
        case SampleKind::IronPermanganate:
        case SampleKind::IronCerium: {
            // Electrons the iron gave less those the titrant took, per litre.
            const bool permanganate = c.kind == SampleKind::IronPermanganate;
            const double electrons = permanganate ? 5.0 : 1.0;
            const double titrantFormalMv = permanganate ? c.permanganateFormalMv : c.ceriumFormalMv;
            const double vsHydrogenMv = mv + c.referenceMv;
            const double ironOxidised =
                1.0 / (1.0 + std::pow(10.0, (c.ironFormalMv - vsHydrogenMv) / nernstMv));
            const double titrantReduced =
                1.0 /
                (1.0 + std::pow(10.0, electrons * (vsHydrogenMv - titrantFormalMv) / nernstMv));
            return ironOxidised * sample - electrons * titrantReduced * titrant;
        }
        case SampleKind::Strong:
        case SampleKind::Weak:
        case SampleKind::Diprotic:
            break;
    }
    return std::nan("");
}

class SampleKindCurveTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(SampleKindCurveTest, GivesTheExactEquivalenceVolumes) {
    EXPECT_EQ(EquivalenceVolumesMl(GetParam().chemistry), GetParam().equivalencesMl);
}

// Each of these raises the potential: the carbonate's pH falls, [Ag+] rises, and so does the
// part of each couple that is oxidised.
TEST_P(SampleKindCurveTest, RisesWithEveryDropFromTheStartToFarPastTheLastEquivalence) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double lastMl = GetParam().equivalencesMl.back();
    const double stepMl = lastMl / 500.0;
    double previousMv = EquilibriumPotentialMv(chemistry, 0.0);
    for (double ml = stepMl; ml <= 3.0 * lastMl; ml += stepMl) {
        const double mv = EquilibriumPotentialMv(chemistry, ml);
        ASSERT_GT(mv, previousMv) << ml << " ml";
        previousMv = mv;
    }
}

TEST_P(SampleKindCurveTest, IsSteepestAtEachEquivalenceVolume) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const double firstMl = GetParam().equivalencesMl.front();
    const double stepMl = firstMl / 2000.0;
    for (const double equivalenceMl : GetParam().equivalencesMl) {
        double steepestChange = 0.0;
        double steepestAtMl = 0.0;
        for (double ml = equivalenceMl - firstMl / 2.0; ml < equivalenceMl + firstMl / 2.0;
             ml += stepMl) {
            const double change = std::fabs(EquilibriumPotentialMv(chemistry, ml + stepMl) -
                                            EquilibriumPotentialMv(chemistry, ml));
            if (change > steepestChange) {
                steepestChange = change;
                steepestAtMl = ml + stepMl / 2.0;
            }
        }
        EXPECT_NEAR(steepestAtMl, equivalenceMl, 1e-3 * firstMl) << equivalenceMl << " ml";
    }
}

TEST_P(SampleKindCurveTest, MatchesTheWorkedPotentials) {
    const WorkedMv& equivalence = GetParam().equivalence;
    EXPECT_EQ(equivalence.titrantMl, GetParam().equivalencesMl.front());
    EXPECT_NEAR(EquivalencePotentialMv(GetParam().chemistry), equivalence.mv,
                equivalence.tolerance);
    for (const WorkedMv& worked : GetParam().worked) {
        EXPECT_NEAR(EquilibriumPotentialMv(GetParam().chemistry, worked.titrantMl), worked.mv,
                    worked.tolerance)
            << worked.titrantMl << " ml";
    }
}

TEST_P(SampleKindCurveTest, HoldsItsBalanceAtRandomVolumes) {
    const TitrationChemistry& chemistry = GetParam().chemistry;
    const std::vector<double>& equivalencesMl = GetParam().equivalencesMl;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> fraction(0.01, 3.0);
    constexpr double kMv = 1e-6;
    for (int checked = 0; checked < 40;) {
        const double ml = fraction(random) * equivalencesMl.back();
        // Within 2% of an equivalence volume the balance written out plainly loses its
        // digits (both couples near all one way); the worked potential checks it there.
        bool nearEquivalence = false;
        for (const double equivalenceMl : equivalencesMl) {
            nearEquivalence = nearEquivalence || std::fabs(ml / equivalenceMl - 1.0) < 0.02;
        }
        if (nearEquivalence) {
            continue;
        }
        ++checked;
        const double mv = EquilibriumPotentialMv(chemistry, ml);
        EXPECT_LT(Imbalance(chemistry, ml, mv - kMv), 0.0) << ml << " ml";
        EXPECT_GT(Imbalance(chemistry, ml, mv + kMv), 0.0) << ml << " ml";
    }
}

// The equivalence potentials. Silver: [Ag+] = [Cl-] = sqrt(Ksp). Iron against a titrant that
// takes n electrons: (E_Fe + n E_T) / (1 + n), whatever the temperature and the amounts.
// Halfway to it the iron is half oxidised, at E_Fe; at twice the volume the titrant is half
// reduced, at E_T.
double GlassMv(double ph) {
    return 400.0 - kNernstMv * ph;
}
double SilverMv(double silverMolPerL) {
    return kSilverMv + kNernstMv * std::log10(silverMolPerL);
}
// A couple's potential at 25 C against the default reference, from its ratio of oxidised to
// reduced form.
double CoupleMv(double formalMv, int electrons, double oxidisedPerReduced) {
    return formalMv - kReferenceMv + kNernstMv / electrons * std::log10(oxidisedPerReduced);
}
const double kChlorideEquivalenceMv = SilverMv(std::sqrt(1.77e-10));
const double kCarbonateEquivalenceMv = GlassMv((kCarbonicPka1 + kCarbonicPka2) / 2.0);
// 37 C, 98% of the Nernst slope.
const double kWarmSilverSlopeMv = 0.98 * kNernstMv * 310.15 / 298.15;

INSTANTIATE_TEST_SUITE_P(
    Kinds, SampleKindCurveTest,
    ::testing::Values(
        // The glass electrode reads the falling pH as a rising potential. Its potentials: the
        // worked pH values above at 59.16 mV per pH.
        KindCase{"Carbonate",
                 kCarbonate,
                 {50.0, 100.0},
                 WorkedMv{50.0, kCarbonateEquivalenceMv, 0.3},
                 {WorkedMv{75.0, GlassMv(kCarbonicPka1), 0.06},
                  WorkedMv{150.0, GlassMv(-std::log10(5.0 / 200.0)), 0.01}}},
        KindCase{"DiluteCarbonate",
                 TitrationChemistry{
                     .kind = SampleKind::Carbonate, .sampleMolPerL = 0.02, .titrantMolPerL = 0.05},
                 {20.0, 40.0},
                 WorkedMv{20.0, kCarbonateEquivalenceMv, 0.6},
                 {}},
        // 5 mmol of chloride. Halfway: 2.5 mmol of it left in 75 ml; twice the volume: 5 mmol
        // of silver left over in 150 ml. The precipitate leaves [Ag+] of 5e-9 M beside the
        // chloride, and the other way round, hence the tolerance.
        KindCase{"Chloride",
                 TitrationChemistry{.kind = SampleKind::Chloride},
                 {50.0},
                 WorkedMv{50.0, kChlorideEquivalenceMv, 1e-6},
                 {WorkedMv{0.0, SilverMv(1.77e-10 / 0.1), 1e-9},
                  WorkedMv{25.0, SilverMv(1.77e-10 / (2.5 / 75.0)), 1e-4},
                  WorkedMv{100.0, SilverMv(5.0 / 150.0), 1e-4}}},
        // 1 mmol in 20 ml against 0.02 M silver, read against a calomel electrode (241 mV).
        KindCase{
            "WarmDiluteChloride",
            TitrationChemistry{.sampleVolumeMl = 20.0,
                               .kind = SampleKind::Chloride,
                               .slopePercent = 98.0,
                               .temperatureC = 37.0,
                               .sampleMolPerL = 0.05,
                               .titrantMolPerL = 0.02,
                               .silverChlorideKsp = 1e-10,
                               .referenceMv = 241.0},
            {50.0},
            WorkedMv{50.0, 799.6 - 241.0 - 5.0 * kWarmSilverSlopeMv, 1e-6},
            {WorkedMv{25.0, 799.6 - 241.0 + std::log10(1e-10 / (0.5 / 45.0)) * kWarmSilverSlopeMv,
                      1e-3}}},
        // 5 mmol of iron(II); at 12.5 ml a quarter of it is oxidised.
        KindCase{"IronCerium",
                 TitrationChemistry{.kind = SampleKind::IronCerium},
                 {50.0},
                 WorkedMv{50.0, (kIronMv + kCeriumMv) / 2.0 - kReferenceMv, 1e-6},
                 {WorkedMv{12.5, CoupleMv(kIronMv, 1, 1.0 / 3.0), 1e-6},
                  WorkedMv{25.0, kIronMv - kReferenceMv, 1e-6},
                  WorkedMv{100.0, kCeriumMv - kReferenceMv, 1e-6}}},
        // In 1 M perchloric acid (textbook formal potentials: 732 and 1700 mV); 1 mmol of
        // iron against 0.05 M cerium.
        KindCase{"IronCeriumInPerchloricAcid",
                 TitrationChemistry{.sampleVolumeMl = 100.0,
                                    .kind = SampleKind::IronCerium,
                                    .sampleMolPerL = 0.01,
                                    .titrantMolPerL = 0.05,
                                    .ironFormalMv = 732.0,
                                    .ceriumFormalMv = 1700.0},
                 {20.0},
                 WorkedMv{20.0, (732.0 + 1700.0) / 2.0 - kReferenceMv, 1e-6},
                 {WorkedMv{10.0, 732.0 - kReferenceMv, 1e-6},
                  WorkedMv{40.0, 1700.0 - kReferenceMv, 1e-6}}},
        // Five iron per permanganate: 5 mmol of iron, 0.02 M permanganate. At 75 ml a third of
        // the 1.5 mmol of manganese is still permanganate.
        KindCase{"IronPermanganate",
                 TitrationChemistry{.kind = SampleKind::IronPermanganate, .titrantMolPerL = 0.02},
                 {50.0},
                 WorkedMv{50.0, (kIronMv + 5.0 * kPermanganateMv) / 6.0 - kReferenceMv, 1e-6},
                 {WorkedMv{25.0, kIronMv - kReferenceMv, 1e-6},
                  WorkedMv{75.0, CoupleMv(kPermanganateMv, 5, 0.5), 1e-6},
                  WorkedMv{100.0, kPermanganateMv - kReferenceMv, 1e-6}}},
        // 37 C moves the curve but not the equivalence potential.
        KindCase{
            "WarmIronPermanganate",
            TitrationChemistry{.sampleVolumeMl = 25.0,
                               .kind = SampleKind::IronPermanganate,
                               .temperatureC = 37.0,
                               .sampleMolPerL = 0.05,
                               .titrantMolPerL = 0.01,
                               .ironFormalMv = 700.0,
                               .referenceMv = 241.0},
            {25.0},
            WorkedMv{25.0, (700.0 + 5.0 * kPermanganateMv) / 6.0 - 241.0, 1e-6},
            {WorkedMv{12.5, 700.0 - 241.0, 1e-6}, WorkedMv{50.0, kPermanganateMv - 241.0, 1e-6}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The permanganate's equivalence potential sits five sixths of the way from the iron's
// formal potential to its own; the cerium's halfway.
TEST(RedoxEquivalenceTest, LiesNearerTheCoupleThatTakesMoreElectrons) {
    const TitrationChemistry cerium{.kind = SampleKind::IronCerium};
    const TitrationChemistry permanganate{.kind = SampleKind::IronPermanganate,
                                          .ceriumFormalMv = kPermanganateMv};
    const double ironMv = kIronMv - kReferenceMv;
    const double titrantMv = kPermanganateMv - kReferenceMv;
    EXPECT_NEAR((EquivalencePotentialMv(permanganate) - ironMv) / (titrantMv - ironMv), 5.0 / 6.0,
                1e-9);
    // The same two potentials with one electron: halfway.
    const TitrationChemistry oneElectron{.kind = SampleKind::IronCerium,
                                         .ceriumFormalMv = kPermanganateMv};
    EXPECT_NEAR((EquivalencePotentialMv(oneElectron) - ironMv) / (titrantMv - ironMv), 0.5, 1e-9);
    EXPECT_NEAR(EquivalencePotentialMv(cerium), (kIronMv + kCeriumMv) / 2.0 - kReferenceMv, 1e-6);
}

// Before the first drop there is no iron(III): the potential sits at the floor of its search,
// below anything a drop gives, and is a number.
TEST(RedoxEquivalenceTest, StartsBelowTheFirstDrop) {
    // A microlitre of 0.1 M titrant oxidises 1e-4 mmol of the 5 mmol of iron per electron.
    for (const auto& [kind, oxidised] :
         {std::pair{SampleKind::IronCerium, 2e-5}, std::pair{SampleKind::IronPermanganate, 1e-4}}) {
        const TitrationChemistry chemistry{.kind = kind};
        const double startMv = EquilibriumPotentialMv(chemistry, 0.0);
        EXPECT_TRUE(std::isfinite(startMv));
        EXPECT_LT(startMv, EquilibriumPotentialMv(chemistry, 1e-3));
        EXPECT_NEAR(EquilibriumPotentialMv(chemistry, 1e-3),
                    CoupleMv(kIronMv, 1, oxidised / (1.0 - oxidised)), 1e-6);
    }
}

TEST(SampleKindTest, NamesTheElectrodeAndTheTitrantsElectrons) {
    EXPECT_EQ(IndicatorElectrodeOf(SampleKind::Diprotic), IndicatorElectrode::Glass);
    EXPECT_EQ(IndicatorElectrodeOf(SampleKind::Carbonate), IndicatorElectrode::Glass);
    EXPECT_EQ(IndicatorElectrodeOf(SampleKind::Chloride), IndicatorElectrode::Silver);
    EXPECT_EQ(IndicatorElectrodeOf(SampleKind::IronCerium), IndicatorElectrode::Platinum);
    EXPECT_EQ(IndicatorElectrodeOf(SampleKind::IronPermanganate), IndicatorElectrode::Platinum);
    EXPECT_EQ(TitrantElectrons(SampleKind::IronPermanganate), 5);
    EXPECT_EQ(TitrantElectrons(SampleKind::IronCerium), 1);
    EXPECT_EQ(TitrantElectrons(SampleKind::Chloride), 0);
    // No pH to read in a silver or platinum titration.
    EXPECT_TRUE(std::isnan(EquilibriumPh(TitrationChemistry{.kind = SampleKind::Chloride}, 1.0)));
}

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
